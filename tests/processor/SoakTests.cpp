// The soak: the real processor played for a long session under everything a host, a controller and a careless
// user can throw at it. Random parameter changes on every block, a random MIDI stream (timing clock, start, stop,
// continue, controllers 20 to 25, notes, system-exclusive and other junk, events past the end of the block),
// blocks of changing size, a moving and jumping host transport, state loads, bypassed blocks and the editor's
// requests. Throughout: every sample finite and within the instrument's bound, no note sounding past its gate,
// no heap traffic in the audio callbacks, and resident memory as flat at the end as after the first minute.
// Vesk MIDI plays the same session beside Vesk: the same sound to the bit, and its notes always paired, ended
// at every bypass, state load and restart request; Vesk sends nothing.
//
// CTest runs a few minutes of audio; VESK_SOAK_SECONDS sets the length (scripts/soak.sh runs the full hour).
// It prints the audio seconds soaked and the render speed as a multiple of real time.
#include "ProcessorFixture.h"
#include "support/AllocationCounter.h"
#include "support/NotePairing.h"
#include "support/OutputBound.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <unistd.h>

using vesk::testing::ScriptedPlayHead;
using vesk::testing::setParameter;

namespace
{
double soakSeconds()
{
    const char* text = std::getenv ("VESK_SOAK_SECONDS");
    const double seconds = text != nullptr ? std::atof (text) : 0.0;
    return seconds > 0.0 ? seconds : 300.0;
}

/** Resident set size in bytes, from /proc. */
long residentBytes()
{
    std::ifstream statm ("/proc/self/statm");
    long total = 0, resident = 0;
    statm >> total >> resident;
    return resident * sysconf (_SC_PAGESIZE);
}

/** Adds what a hostile MIDI source sends during one block: a steady timing clock (so that MIDI clock mode has
    a tempo to follow) and, at random sample positions including some past the end, transport messages,
    controllers 20 to 25 on any channel, notes, pitch bends, system-exclusive messages and bytes that form no
    message at all. */
void addHostileMidi (juce::MidiBuffer& midi, juce::Random& random, int samples, juce::int64 blockStart)
{
    // 24 pulses per quarter note at 125 BPM, 48000 Hz: one every 960 samples.
    for (auto pulse = (blockStart + 959) / 960 * 960; pulse < blockStart + samples; pulse += 960)
        midi.addEvent (juce::MidiMessage::midiClock(), (int) (pulse - blockStart));

    const auto anywhere = [&] { return random.nextInt (samples + samples / 8 + 1); };

    for (int k = random.nextInt (4); k > 0; --k)
    {
        // Controllers 22 and 23 restart on a rising edge and 25 stops the transport: keep them rarer than the
        // others, or no grain would ever land.
        const int number = random.nextInt (100) < 90 ? 20 + random.nextInt (2) : 22 + random.nextInt (4);
        const bool low = number >= 22 && random.nextInt (100) < 70;
        midi.addEvent (juce::MidiMessage::controllerEvent (1 + random.nextInt (16), number,
                                                           low ? random.nextInt (64) : random.nextInt (128)),
                       anywhere());
    }

    if (random.nextInt (200) == 0)
        midi.addEvent (juce::MidiMessage::midiStart(), anywhere());
    if (random.nextInt (300) == 0)
        midi.addEvent (juce::MidiMessage::midiStop(), anywhere());
    if (random.nextInt (200) == 0)
        midi.addEvent (juce::MidiMessage::midiContinue(), anywhere());
    if (random.nextInt (4) == 0)
        midi.addEvent (juce::MidiMessage::noteOn (1 + random.nextInt (16), random.nextInt (128), (juce::uint8) 100),
                       anywhere());
    if (random.nextInt (6) == 0)
        midi.addEvent (juce::MidiMessage::pitchWheel (1, random.nextInt (16384)), anywhere());

    // Junk: system-exclusive messages of any length, and raw bytes that may be cut short or mean nothing.
    if (random.nextInt (8) == 0)
    {
        juce::uint8 sysex[300];
        const int length = 2 + random.nextInt ((int) sizeof (sysex) - 2);
        sysex[0] = 0xf0;
        for (int i = 1; i < length - 1; ++i)
            sysex[i] = (juce::uint8) random.nextInt (128);
        sysex[length - 1] = 0xf7;
        midi.addEvent (sysex, length, anywhere());
    }
    if (random.nextInt (4) == 0)
    {
        juce::uint8 bytes[4];
        const int length = 1 + random.nextInt (4);
        for (auto& byte : bytes)
            byte = (juce::uint8) random.nextInt (256);
        midi.addEvent (bytes, length, anywhere());
    }
}

// Parameters whose change restarts the simulation or stops it: moved now and then, so that notes still land.
const juce::StringArray rareIds { "grains", "root", "scale", "range", "run", "sync", "midiClock" };
} // namespace

TEST (Soak, ALongHostileSessionStaysFiniteBoundedGatedAndAllocationFree)
{
    constexpr double rate = 48000.0;
    constexpr int maximumBlock = 1024;
    const double seconds = soakSeconds();
    const auto total = (juce::int64) (seconds * rate);

    VeskProcessor processor;
    VeskProcessor sender (VeskProcessor::Product::veskMidi);
    ScriptedPlayHead host;
    for (auto* each : { &processor, &sender })
    {
        each->setPlayConfigDetails (0, 2, rate, maximumBlock);
        each->prepareToPlay (rate, maximumBlock);
        each->setPlayHead (&host);
    }

    // A known seed, so that a failing run can be repeated exactly.
    {
        auto xml = vesk::testing::stateXml (processor);
        ASSERT_NE (xml, nullptr);
        xml->setAttribute ("seed", 8128);
        vesk::testing::loadXml (processor, *xml);
        vesk::testing::loadXml (sender, *xml);
    }
    for (auto* each : { &processor, &sender })
    {
        setParameter (*each, "run", 1.0f);
        setParameter (*each, "tempo", 200.0f);
        setParameter (*each, "repeat", 1.0f);
    }

    juce::MemoryBlock savedState;
    processor.getStateInformation (savedState);

    const double reverbGain = vesk::testing::reverbWorstGain;
    auto& all = processor.getParameters();
    auto* master = processor.parameters.getParameter ("master");
    auto* reverbMix = processor.parameters.getParameter ("reverbMix");
    float loudestMaster = master->convertFrom0to1 (master->getValue());
    float mostReverb = reverbMix->convertFrom0to1 (reverbMix->getValue());

    juce::AudioBuffer<float> buffer (2, maximumBlock), sent (2, maximumBlock);
    juce::MidiBuffer midi, senderMidi;
    midi.ensureSize (16384);
    senderMidi.ensureSize (16384);
    juce::Random random (20240);
    vesk::testing::NotePairing pairing;
    long differentSamples = 0, midiFromVesk = 0, soundingAfterAnEnd = 0;

    vesk::testing::AllocationCounter counter;
    counter.pause();

    long notes = 0, nonFinite = 0, overBound = 0, lateNotes = 0, badGates = 0;
    float peak = 0.0f;
    juce::int64 noteStart = -1; // absolute sample of the last note's start
    double noteGate = 0.0;
    long residentAfterAMinute = 0;

    const auto started = std::chrono::steady_clock::now();

    for (juce::int64 done = 0, block = 0; done < total; ++block)
    {
        // Between blocks, as a host, a controller surface or the editor would.
        for (int k = 0; k < 3; ++k)
        {
            const int index = random.nextInt (all.size());
            const auto id = dynamic_cast<juce::RangedAudioParameter*> (all[index])->getParameterID();
            if (! rareIds.contains (id) || random.nextInt (400) == 0)
            {
                const float value = random.nextFloat();
                all[index]->setValueNotifyingHost (value);
                sender.getParameters()[index]->setValueNotifyingHost (value);
            }
        }
        if (random.nextInt (50) == 0)
        {
            setParameter (processor, "run", 1.0f);
            setParameter (sender, "run", 1.0f);
        }
        loudestMaster = std::max (loudestMaster, master->convertFrom0to1 (master->getValue()));
        mostReverb = std::max (mostReverb, reverbMix->convertFrom0to1 (reverbMix->getValue()));

        // Each of these ends the sounding note at the start of the next block.
        bool endsTheNote = false;
        if (random.nextInt (3000) == 0)
        {
            processor.setStateInformation (savedState.getData(), (int) savedState.getSize());
            sender.setStateInformation (savedState.getData(), (int) savedState.getSize());
            endsTheNote = true;
        }
        if (random.nextInt (2000) == 0)
        {
            processor.resetRequested = sender.resetRequested = true;
            endsTheNote = true;
        }
        if (random.nextInt (3000) == 0)
        {
            processor.reseedRequested = sender.reseedRequested = true;
            endsTheNote = true;
        }

        const int samples = random.nextInt (10) == 0 ? 1 + random.nextInt (16) : 1 + random.nextInt (maximumBlock);
        host.timeInSamples = *host.timeInSamples + (random.nextInt (1500) == 0 ? 100000 : 0);
        host.playing = random.nextInt (1000) != 0 || ! host.playing;
        host.bpm = random.nextInt (500) == 0 ? 30.0 + random.nextInt (400) : *host.bpm;

        buffer.setSize (2, samples, false, false, true);
        sent.setSize (2, samples, false, false, true);
        midi.clear();
        addHostileMidi (midi, random, samples, done);
        senderMidi.clear();
        senderMidi.addEvents (midi, 0, -1, 0);

        const bool bypassed = random.nextInt (2500) == 0;
        counter.resume();
        if (bypassed)
        {
            processor.processBlockBypassed (buffer, midi);
            sender.processBlockBypassed (sent, senderMidi);
        }
        else
        {
            processor.processBlock (buffer, midi);
            sender.processBlock (sent, senderMidi);
        }
        counter.pause();

        midiFromVesk += midi.isEmpty() ? 0 : 1;
        pairing.read (senderMidi, done, samples);
        soundingAfterAnEnd += (bypassed && pairing.sounding()) || (endsTheNote && pairing.soundedAfterTheStart());
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < samples; ++i)
                differentSamples += buffer.getSample (channel, i) == sent.getSample (channel, i) ? 0 : 1;

        const float bound = (float) vesk::testing::outputBound (reverbGain, loudestMaster, mostReverb);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < samples; ++i)
            {
                const float x = buffer.getSample (channel, i);
                nonFinite += std::isfinite (x) ? 0 : 1;
                overBound += std::abs (x) <= bound ? 0 : 1;
                peak = std::max (peak, std::abs (x));
            }

        // The gate: a note sounding at the block's last sample must have started less than its gate ago.
        const auto& record = processor.lastBlockNotes();
        for (int k = 0; k < record.count; ++k)
            badGates += std::isfinite (record.events[(size_t) k].gate) && record.events[(size_t) k].gate >= 0.002 ? 0 : 1;
        if (record.count > 0)
        {
            noteStart = done + record.events[(size_t) record.count - 1].sample;
            noteGate = record.events[(size_t) record.count - 1].gate;
        }
        notes += record.count;

        const auto lastSample = done + samples - 1;
        if (processor.gateLevel.load() > 0.0f
            && (noteStart < 0 || (double) (lastSample - noteStart) > noteGate * rate + 1.0))
            ++lateNotes;

        host.timeInSamples = *host.timeInSamples + samples;
        done += samples;

        if (residentAfterAMinute == 0 && done >= (juce::int64) (60.0 * rate))
            residentAfterAMinute = residentBytes();
    }

    const double elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    const long residentAtTheEnd = residentBytes();
    processor.setPlayHead (nullptr);
    sender.setPlayHead (nullptr);

    EXPECT_EQ (nonFinite, 0) << "NaN or infinite samples";
    EXPECT_EQ (overBound, 0) << "samples above the bound; peak " << peak;
    EXPECT_EQ (lateNotes, 0) << "blocks that ended with a note sounding past its gate";
    EXPECT_EQ (badGates, 0) << "notes with a gate below 2 ms or not finite";
    EXPECT_EQ (counter.allocated(), 0) << "heap allocations inside the audio callbacks";
    EXPECT_EQ (counter.released(), 0) << "heap releases inside the audio callbacks";
    EXPECT_GT (notes, (long) seconds) << "the session was not busy";
    EXPECT_EQ (midiFromVesk, 0) << "blocks in which Vesk returned MIDI";
    EXPECT_EQ (differentSamples, 0) << "samples in which Vesk MIDI's sound differs from Vesk's";
    EXPECT_EQ (pairing.faultCount(), 0) << "Vesk MIDI sent " << pairing.firstFaults();
    EXPECT_EQ (soundingAfterAnEnd, 0) << "Vesk MIDI's note sounded on after a bypass, a state load or a restart";
    EXPECT_EQ ((long) pairing.notes.size(), notes) << "Vesk MIDI sent another number of notes than Vesk played";

    // Flat: the heap may settle during the first minute, never grow after it. The slack covers the allocator
    // keeping a few freed pages of the state documents saved and loaded between blocks.
    if (residentAfterAMinute > 0)
    {
        EXPECT_LE (residentAtTheEnd - residentAfterAMinute, 2L << 20)
            << "resident memory grew from " << residentAfterAMinute << " to " << residentAtTheEnd << " bytes";
    }

    std::cout << "soaked " << seconds << " s of audio in " << elapsed << " s (" << seconds / elapsed
              << "x real time): " << notes << " notes, peak " << peak << " (bound "
              << vesk::testing::outputBound (reverbGain, loudestMaster, mostReverb) << "), resident "
              << residentAfterAMinute / 1024 << " KiB after a minute, " << residentAtTheEnd / 1024
              << " KiB at the end" << std::endl;
}
