// One render: the real VeskProcessor driven block by block exactly as a host drives it. Before each block the
// automation lanes set their parameters and the host's transport moves on (what "Follow DAW" follows: it plays
// from sample 0 at the internal tempo unless the score says otherwise); the MIDI input reaches processBlock in
// the block and at the offset where each message falls. It records what the instrument played: the notes, the
// samples at which a stop, a jump or a restart ended the sounding note, the tempo it played at, how much MIDI
// it delivered, and the tempo it measured from an external clock.
#pragma once

#include "Automation.h"
#include "HostTimeline.h"
#include "MidiInput.h"
#include "NotesFile.h"

#include "processor/Processor.h"

#include <optional>
#include <vector>

namespace vesk::render
{
/** What a render plays besides its MIDI input: the automation lanes and the host's transport. */
struct Score
{
    Automation automation;
    std::vector<HostEvent> host; // by time
};

class Renderer
{
public:
    /** Prepares `processor`, set up as the render wants it, to play `length` samples in blocks of
        `blockSize`, fed from `input` and following `score`, whose lanes must belong to `processor`. Both
        must outlive the renderer. The host's tempo before its first change is the processor's `tempo` now. */
    Renderer (VeskProcessor& processor, MidiInput& input, double sampleRate, int blockSize, juce::int64 length,
              Score score = {});

    /** Releases the processor's resources and its play head. */
    ~Renderer();

    bool finished() const noexcept { return done >= length; }

    /** Samples rendered so far. */
    juce::int64 position() const noexcept { return done; }

    /** Renders the next block (blockSize samples, fewer at the end) and returns it, valid until the next call. */
    const juce::AudioBuffer<float>& next();

    /** Every note the instrument started, in order. */
    const std::vector<PlayedNote>& notes() const noexcept { return played; }

    /** The samples, in order, at which something cut the sounding note short, as the instrument recorded them
        (see VeskProcessor::NoteRecord): the clock's stop or start, controller 22, 23 or 25, the host's stop or
        jump, a lane that restarts the grains. */
    const std::vector<juce::int64>& cuts() const noexcept { return cutSamples; }

    /** Notes started in blocks too long for the processor's per-block record; missing from notes(). */
    long unrecordedNotes() const noexcept { return unrecorded; }

    /** MIDI messages handed to processBlock, and the timing-clock pulses among them. */
    juce::int64 delivered() const noexcept { return messagesDelivered; }

    /** Note-ons the instrument returned to the render (Vesk MIDI's notes; none from Vesk). */
    juce::int64 notesSent() const noexcept { return noteOnsSent; }
    juce::int64 pulsesDelivered() const noexcept { return pulses; }

    /** Whether the instrument followed a MIDI clock ("midiClock" on) in every block so far. */
    bool followsMidiClock() const noexcept { return midiClockThroughout; }

    /** Whether it followed the host's transport ("sync" on, "midiClock" off) in some block. */
    bool followedHost() const noexcept { return hostFollowed; }

    /** The tempo the instrument played at: the tempo of the first block, then one change at the start of
        each block whose tempo differed from the block before (the internal tempo, the host's, or the one
        measured from a MIDI clock). */
    const std::vector<TempoChange>& tempoMap() const noexcept { return tempi; }

    /** The host's transport, with the events applied so far. */
    const HostTimeline& host() const noexcept { return timeline; }

    /** The lanes the render plays. */
    const Automation& automation() const noexcept { return score.automation; }

    /** The lowest and highest tempo the instrument measured from the MIDI clock, in BPM; none before it
        measured one, or when it does not follow a MIDI clock. */
    std::optional<juce::Range<double>> measuredTempo() const noexcept { return tempoRange; }

private:
    VeskProcessor& processor;
    MidiInput& input;
    const double sampleRate;
    const int blockSize;
    const juce::int64 length;
    Score score;

    HostTimeline timeline;

    // The switches that say which clock the instrument follows, looked up once: finding a parameter by its name
    // searches the parameter tree's map, hundreds of instructions that every block would pay.
    const std::atomic<float>& midiClockValue;
    const std::atomic<float>& syncValue;

    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    std::vector<TimedMessage> due;
    juce::int64 done = 0;

    std::vector<PlayedNote> played;
    std::vector<juce::int64> cutSamples;
    long unrecorded = 0;
    juce::int64 messagesDelivered = 0;
    juce::int64 noteOnsSent = 0;
    juce::int64 pulses = 0;
    juce::int64 clockMessages = 0;
    std::optional<juce::Range<double>> tempoRange;
    std::vector<TempoChange> tempi;
    bool midiClockThroughout = true;
    bool hostFollowed = false;
};
} // namespace vesk::render
