// The audio thread never touches the heap. This executable replaces the global allocation functions with
// counting ones and counts every allocation made inside processBlock and processBlockBypassed over minutes of
// busy audio: MIDI storms, every parameter moving, all three clock modes, restarts and state loads in between.
// Both products: Vesk MIDI also writes its notes into the host's buffer, paired and only its own.
#include "ProcessorFixture.h"
#include "support/AllocationCounter.h"
#include "support/NotePairing.h"

#include <iostream>

using vesk::testing::setParameter;

namespace
{
/** A host's view of the playing transport, moving with the blocks and jumping now and then. */
class MovingPlayHead final : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setBpm (bpm);
        info.setTimeInSamples (position);
        return info;
    }

    bool playing = true;
    double bpm = 128.0;
    juce::int64 position = 0;
};
using Product = VeskProcessor::Product;

class RealTime : public ::testing::TestWithParam<Product>
{
};
} // namespace

TEST_P (RealTime, NoHeapAllocationInTheAudioCallbacksOverMinutesOfBusyAudio)
{
    // The counter must see an allocation made while it counts, or a zero below would prove nothing: a new, and
    // a plain malloc such as library code makes (a volatile pointer, so the pair is not optimised away).
    {
        const vesk::testing::AllocationCounter probeCounter;
        auto* probe = new juce::String ("probe");
        delete probe;
        ASSERT_GE (probeCounter.allocated(), 1);
    }
    {
        const vesk::testing::AllocationCounter probeCounter;
        void* volatile probe = std::malloc (64);
        std::free (probe);
        ASSERT_EQ (probeCounter.allocated(), 1) << "malloc is not counted";
        ASSERT_EQ (probeCounter.released(), 1) << "free is not counted";
    }

    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    constexpr int minutes = 3;

    const bool sendsMidi = GetParam() == Product::veskMidi;
    VeskProcessor processor (GetParam());
    vesk::testing::useSeed (processor, vesk::testing::testSeed);
    processor.setPlayConfigDetails (0, 2, rate, blockSize);
    processor.prepareToPlay (rate, blockSize);
    MovingPlayHead host;
    processor.setPlayHead (&host);

    // Busy, with a drifting bank and a phrase repeated.
    vesk::testing::busy (processor);
    setParameter (processor, "drift", 0.5f);
    setParameter (processor, "repeat", 1.0f);

    juce::MemoryBlock savedState;
    processor.getStateInformation (savedState);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (8192); // as hosts size their buffers
    vesk::testing::NotePairing sent;
    juce::Random random (1234);
    auto& all = processor.getParameters();
    const std::vector<juce::uint8> sysex { 0xF0, 0x7D, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0xF7 };
    const juce::uint8 shortController[] = { 0xB0, 24 };

    const long blocks = (long) (minutes * 60 * rate / blockSize);
    vesk::testing::AllocationCounter counter;
    counter.pause();
    long notes = 0;
    long nonEmptyMidiOutputs = 0;

    for (long block = 0; block < blocks; ++block)
    {
        // Outside the callback, as a host or the editor would: move parameters, switch modes, load a state.
        // The sound and motion controls move on every block; any of the 38 now and then (the bank settings
        // restart the simulation, so moving them on every block would keep the grains from ever landing).
        for (const char* id : { "cutoff", "resonance", "vca", "delayTime", "delayFeedback", "reverbSize",
                                "reverbDamping", "reverbMix", "master", "agitationCV", "directionCV", "gravity" })
            processor.parameters.getParameter (id)->setValueNotifyingHost (random.nextFloat());
        if (block % 40 == 0)
        {
            setParameter (processor, "oscillator", (float) random.nextInt (5));
            setParameter (processor, "filterType", (float) random.nextInt (3));
        }
        if (block % 250 == 0)
            all[random.nextInt (all.size())]->setValueNotifyingHost (random.nextFloat());
        if (block % 3100 == 0)
            setParameter (processor, "midiClock", (float) (block / 3100 % 3 == 2));
        if (block % 2900 == 0)
            setParameter (processor, "sync", (float) (block / 2900 % 2));
        if (block % 53 == 0)
        {
            setParameter (processor, "run", 1.0f);
            setParameter (processor, "tempo", 240.0f);
        }
        if (block % 4100 == 0)
            processor.setStateInformation (savedState.getData(), (int) savedState.getSize());
        if (block % 1700 == 0)
            processor.resetRequested = true;
        if (block % 2300 == 0)
            processor.reseedRequested = true;

        host.position += block % 1300 == 0 ? 100000 : blockSize;
        host.playing = block % 2000 < 1900;

        midi.clear();
        for (int k = 0; k < 12; ++k)
            midi.addEvent (juce::MidiMessage::midiClock(), random.nextInt (blockSize));
        for (int number : { 20, 21, 24, 25 })
            midi.addEvent (juce::MidiMessage::controllerEvent (1 + random.nextInt (16), number, random.nextInt (128)),
                           random.nextInt (blockSize));
        // Controllers 22 and 23 restart on every rising edge: now and then, so the grains still land.
        for (int number : { 22, 23 })
            midi.addEvent (juce::MidiMessage::controllerEvent (1, number, block % 600 == 300 ? 127 : 0),
                           random.nextInt (blockSize));
        if (block % 37 == 0)
            midi.addEvent (juce::MidiMessage::midiStart(), random.nextInt (blockSize));
        if (block % 41 == 0)
            midi.addEvent (juce::MidiMessage::midiStop(), random.nextInt (blockSize));
        if (block % 43 == 0)
            midi.addEvent (juce::MidiMessage::midiContinue(), random.nextInt (blockSize));
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), random.nextInt (blockSize));
        midi.addEvent (juce::MidiMessage::pitchWheel (1, 9000), random.nextInt (blockSize));
        // Messages the instrument does not use, some longer than a MIDI message keeps without the heap, and
        // controllers cut short: read in place, never copied.
        midi.addEvent (sysex.data(), (int) sysex.size(), random.nextInt (blockSize));
        midi.addEvent (shortController, 2, random.nextInt (blockSize));

        counter.resume();
        if (block % 1000 == 999)
            processor.processBlockBypassed (buffer, midi);
        else
            processor.processBlock (buffer, midi);
        counter.pause();

        notes += processor.lastBlockNotes().count;
        nonEmptyMidiOutputs += midi.isEmpty() ? 0 : 1;
        sent.read (midi, block * blockSize, blockSize);
        ASSERT_TRUE (std::isfinite (buffer.getSample (0, blockSize - 1)));
    }

    processor.setPlayHead (nullptr);
    EXPECT_EQ (counter.allocated(), 0) << "heap allocations inside the audio callbacks";
    EXPECT_EQ (counter.released(), 0) << "heap releases inside the audio callbacks";
    if (sendsMidi)
    {
        EXPECT_GT (nonEmptyMidiOutputs, 500) << "Vesk MIDI sent no notes";
        EXPECT_EQ (sent.faultCount(), 0) << sent.firstFaults();
    }
    else
    {
        EXPECT_EQ (nonEmptyMidiOutputs, 0) << "Vesk produces no MIDI";
    }
    EXPECT_GT (notes, 500) << "the run was not busy";
    std::cout << notes << " notes in " << minutes << " minutes" << std::endl;
}

INSTANTIATE_TEST_SUITE_P (Products, RealTime, ::testing::Values (Product::vesk, Product::veskMidi),
                          [] (const ::testing::TestParamInfo<Product>& product)
                          { return product.param == Product::vesk ? "Vesk" : "VeskMidi"; });
