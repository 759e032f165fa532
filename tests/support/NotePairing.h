// What Vesk MIDI sends, read as a receiving synthesiser takes it, block after block: only note-ons at velocity 100
// and note-offs at velocity 0, on channel 1, each inside its block, strictly paired (a note-on only while nothing
// sounds, a note-off only for the note that sounds). Anything else is a fault, kept with the sample where it
// happened. It also keeps the notes it read. Only the framework's MIDI buffer, no test framework, so that the
// fuzzer uses it too.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <string>
#include <vector>

namespace vesk::testing
{
/** One note as sent: its number and the samples of its note-on and note-off from the start of the run (the
    note-off -1 while it sounds). */
struct SentNote
{
    int number = 0;
    juce::int64 on = 0;
    juce::int64 off = -1;

    bool operator== (const SentNote& other) const noexcept
    {
        return number == other.number && on == other.on && off == other.off;
    }
};

class NotePairing
{
public:
    /** Reads the MIDI that one block of `numSamples` samples, starting at `blockStart` in the run, returned. */
    void read (const juce::MidiBuffer& midi, juce::int64 blockStart, int numSamples)
    {
        soundingAtStart = sounding();
        for (const auto event : midi)
        {
            const auto at = blockStart + event.samplePosition;
            // A block of no samples may still end the note, at its start.
            if (event.samplePosition < 0 || event.samplePosition >= std::max (numSamples, 1))
                fault ("an event outside its block", at);

            if (event.numBytes != 3)
            {
                fault ("a message of " + std::to_string (event.numBytes) + " bytes", at);
                continue;
            }

            const int status = event.data[0], number = event.data[1], velocity = event.data[2];
            if (status == 0x90 && velocity == 100)
            {
                if (sounding())
                    fault ("a note-on while note " + std::to_string (notes.back().number) + " sounds", at);
                notes.push_back ({ number, at, -1 });
            }
            else if (status == 0x80 && velocity == 0)
            {
                if (! sounding() || notes.back().number != number)
                    fault ("a note-off for note " + std::to_string (number) + ", which does not sound", at);
                else
                    notes.back().off = at;
            }
            else
            {
                fault ("a message that is not a note-on or note-off as sent: status " + std::to_string (status)
                           + ", velocity " + std::to_string (velocity),
                       at);
            }

            if (event.samplePosition == 0)
                soundingAtStart = sounding();
        }
    }

    bool sounding() const noexcept { return ! notes.empty() && notes.back().off < 0; }

    /** The host replaced the instance at `sample` (the framework's LV2 host does at every preparation): a note
        still sounding ended with the old instance, which could not send its note-off. */
    void instanceReplaced (juce::int64 sample) noexcept
    {
        if (sounding())
            notes.back().off = sample;
    }

    /** Whether a note still sounded after the events at the first sample of the last block read. */
    bool soundedAfterTheStart() const noexcept { return soundingAtStart; }

    /** The faults found, the first few described. */
    long faultCount() const noexcept { return faults; }
    std::string firstFaults() const { return described; }

    std::vector<SentNote> notes;

private:
    void fault (const std::string& what, juce::int64 at)
    {
        if (++faults <= 5)
            described += what + " at sample " + std::to_string (at) + "; ";
    }

    long faults = 0;
    std::string described;
    bool soundingAtStart = false;
};
} // namespace vesk::testing
