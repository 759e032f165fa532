// The MIDI a render plays the instrument from: a standard MIDI file (format 0 or 1, any number of tracks, its
// tempo changes honoured), a generated 24-pulse clock, or both. Every message is placed at its sample from the
// start of the render, so that the render can hand it to processBlock in the block and at the offset where it
// falls, as a host does.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace vesk::render
{
/** One message and the sample, counted from the start of the render, at which it reaches the instrument. */
struct TimedMessage
{
    juce::int64 sample = 0;
    juce::MidiMessage message;
};

/** A tempo that holds from `seconds` on. */
struct TempoChange
{
    double seconds = 0.0;
    double bpm = 120.0;
};

class MidiInput
{
public:
    /** Reads a standard MIDI file and adds every message in it except the meta events (tempo, names, end of
        track), placed by the file's own tempo map. Clock bytes stored as escaped 0xF7 packets become the
        real-time messages they are. The file's timing-clock pulses are left out when a clock is generated
        (see addClock), which replaces them. Returns an error message naming the file, empty on success; a
        file that is refused adds nothing. */
    juce::String read (const juce::File& file, double sampleRate);

    /** Adds a clock as a sequencer sends it: a start at sample 0, then 24 timing-clock pulses per quarter
        note at `bpm` from sample 0 on, for as long as the render lasts. Its tempo becomes the song's tempo,
        and it replaces any pulses of a file. */
    void addClock (double bpm, double sampleRate);

    /** Replaces the contents of `messages` with every message not yet handed out whose sample lies before
        `end`, in delivery order: by sample, and where several share a sample, a generated start first, then
        the file's messages in the file's order, then a generated pulse (so a start precedes the pulse that
        goes with it). Ask for the blocks of a render in order, from its start. */
    void due (juce::int64 end, std::vector<TimedMessage>& messages);

    /** Whether any clock message (see isClockMessage) falls before `end`, handed out or not. */
    bool hasClockBefore (juce::int64 end) const;

    /** The messages of the file not handed out yet. */
    size_t remaining() const noexcept { return fromFile.size() - nextFromFile; }

    /** The song's tempo over time: the generated clock's, else the file's tempo events (from 120 BPM, the
        standard's default, until the first). Empty when neither says: no clock, or a file timed in SMPTE
        frames. */
    const std::vector<TempoChange>& tempo() const noexcept { return tempi; }

private:
    juce::int64 pulseSample (juce::int64 pulse) const noexcept;

    std::vector<TimedMessage> fromFile; // by sample, in the file's order
    size_t nextFromFile = 0;

    // The generated clock, when there is one: pulses are worked out as they fall due, so that a long render
    // holds no list of them.
    double pulseSeconds = 0.0;
    double clockSampleRate = 0.0;
    bool startSent = false;
    juce::int64 nextPulse = 0;

    std::vector<TempoChange> tempi;
};

/** True for the messages that make up a clock: timing-clock pulses and controller 24, whose rising edges are
    sixteenth-note steps. */
bool isClockMessage (const juce::MidiMessage& message) noexcept;
} // namespace vesk::render
