// libFuzzer target for the MIDI input path: arbitrary bytes as MIDI events (truncated, system-exclusive or
// meaningless), at arbitrary sample positions including before and past the block, into processBlock with block
// sizes that change every block, in every clock mode (MidiLayout.h says how an input is read), played by Vesk and
// by Vesk MIDI side by side. After every block the output must be finite and within the instrument's bound, the
// same from both, Vesk's MIDI buffer must come back empty, Vesk MIDI's must hold its notes (paired, a note-on for
// every impact and a note-off at every cut both record, at its sample), and neither block may have touched the heap.
#include "MidiLayout.h"

#include "processor/Processor.h"
#include "support/AllocationCounter.h"
#include "support/NotePairing.h"
#include "support/OutputBound.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace
{
constexpr double rate = 48000.0;

// Two seconds of audio per input at most: enough for grains to land and for a clock to start and stop.
constexpr int maximumSamples = 96000;

juce::MemoryBlock seedDocument;
double bound = 0.0;

void check (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "MIDI fuzzer: %s\n", what);
        std::abort();
    }
}

void set (VeskProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

/** Reads the input front to back; past its end every read gives 0. */
struct Reader
{
    const uint8_t* data;
    size_t size;
    size_t position = 0;

    bool atEnd() const { return position >= size; }
    int byte() { return position < size ? data[position++] : 0; }
    int word() { return byte() | (byte() << 8); }
};
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Never shut down: the fuzzer exits from wherever it likes (see the state fuzzer).
    juce::initialiseJuce_GUI();

    // A fixed seed, so that an input plays the same notes on every run and a finding can be repeated.
    juce::XmlElement document ("VeskState");
    document.setAttribute ("seed", 4242);
    juce::AudioProcessor::copyXmlToBinary (document, seedDocument);

    // The sound controls stay at their defaults here: output level 0.6, reverb mix 0.2.
    bound = vesk::testing::outputBound (vesk::testing::reverbWorstGain, 0.6, 0.2);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0 || size > 1 << 16)
        return -1;

    Reader input { data, size };
    const int switches = input.byte();
    const int channels = (switches & vesk::fuzz::monoOutput) != 0 ? 1 : 2;

    VeskProcessor processor;
    VeskProcessor sender (VeskProcessor::Product::veskMidi);
    for (auto* each : { &processor, &sender })
    {
        each->setStateInformation (seedDocument.getData(), (int) seedDocument.getSize());
        set (*each, "run", (switches & vesk::fuzz::runOn) != 0 ? 1.0f : 0.0f);
        set (*each, "midiClock", (switches & vesk::fuzz::midiClockOn) != 0 ? 1.0f : 0.0f);
        set (*each, "sync", (switches & vesk::fuzz::followDawOn) != 0 ? 1.0f : 0.0f);
        set (*each, "decay", (switches & vesk::fuzz::decayOn) != 0 ? 1.0f : 0.0f);
        set (*each, "grains", (float) (1 + (switches >> vesk::fuzz::grainsShift)));
        set (*each, "tempo", 240.0f);

        each->setPlayConfigDetails (0, channels, rate, vesk::fuzz::maximumBlock);
        each->prepareToPlay (rate, vesk::fuzz::maximumBlock);
    }

    juce::AudioBuffer<float> buffer (channels, vesk::fuzz::maximumBlock), sent (channels, vesk::fuzz::maximumBlock);
    juce::MidiBuffer midi, senderMidi;
    midi.ensureSize (1 << 16);
    senderMidi.ensureSize (1 << 16);
    vesk::testing::NotePairing pairing;

    for (int played = 0; played < maximumSamples && ! input.atEnd();)
    {
        const int samples = input.word() % vesk::fuzz::maximumBlock;
        midi.clear();
        for (int events = input.byte(); events > 0 && ! input.atEnd(); --events)
        {
            const auto position = (int16_t) input.word();
            const int wanted = input.byte();
            const int length = std::min (wanted, (int) (size - std::min (size, input.position)));
            // The framework's buffer reads the first byte of an event whatever its length: a host never hands
            // it an empty one.
            if (length > 0)
                midi.addEvent (data + input.position, length, position);
            input.position += (size_t) length;
        }

        buffer.setSize (channels, samples, false, false, true);
        sent.setSize (channels, samples, false, false, true);
        senderMidi.clear();
        for (const auto event : midi)
            senderMidi.addEvent (event.data, event.numBytes, event.samplePosition);

        vesk::testing::AllocationCounter counter;
        processor.processBlock (buffer, midi);
        sender.processBlock (sent, senderMidi);
        counter.pause();

        check (counter.allocated() == 0 && counter.released() == 0, "the block touched the heap");
        check (midi.isEmpty(), "Vesk returned MIDI");
        for (int channel = 0; channel < channels; ++channel)
            for (int i = 0; i < samples; ++i)
            {
                const float x = buffer.getSample (channel, i);
                check (std::isfinite (x), "the instrument played a NaN or infinity");
                check (std::abs (x) <= bound, "the instrument played louder than it can");
                check (x == sent.getSample (channel, i), "Vesk MIDI sounded other than Vesk");
            }

        // Every impact of the block is a note-on at its sample, in order.
        const auto notesBefore = pairing.notes.size();
        pairing.read (senderMidi, played, samples);
        check (pairing.faultCount() == 0, "Vesk MIDI sent notes that are not paired, or other messages");
        const auto& sentRecord = sender.lastBlockNotes();
        check (pairing.notes.size() - notesBefore == (size_t) sentRecord.count, "Vesk MIDI sent a note for no impact");
        for (int k = 0; k < sentRecord.count; ++k)
        {
            const auto& note = pairing.notes[notesBefore + (size_t) k];
            const auto& impact = sentRecord.events[(size_t) k];
            check (note.number == impact.midi && note.on == played + impact.sample,
                   "Vesk MIDI's note-on is not the impact's note at its sample");
        }

        // Both cut the same notes short, where Vesk MIDI sends their note-offs: the note that sounded into the
        // block or one of its own.
        const auto& playedRecord = processor.lastBlockNotes();
        check (playedRecord.cutCount == sentRecord.cutCount
                   && std::equal (playedRecord.cuts.begin(), playedRecord.cuts.begin() + playedRecord.cutCount,
                                  sentRecord.cuts.begin()),
               "Vesk and Vesk MIDI cut different notes short");
        for (int k = 0; k < sentRecord.cutCount; ++k)
        {
            const auto at = played + sentRecord.cuts[(size_t) k];
            check (std::any_of (pairing.notes.begin() + (std::ptrdiff_t) std::max<size_t> (notesBefore, 1) - 1,
                                pairing.notes.end(), [at] (const auto& note) { return note.off == at; }),
                   "Vesk MIDI sent no note-off where a note was cut short");
        }

        played += std::max (samples, 1);
    }
    return 0;
}
