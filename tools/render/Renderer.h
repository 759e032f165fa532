// One render: the real VeskProcessor driven block by block exactly as a host drives it. The transport always
// plays, at the internal tempo, from sample 0 (what "Follow DAW" sees here); the MIDI input reaches
// processBlock in the block and at the offset where each message falls. It records what the instrument
// played: the notes, the samples at which a stop or a restart ended the sounding note, how much MIDI it
// delivered, and the tempo the instrument measured from an external clock.
#pragma once

#include "MidiInput.h"
#include "NotesFile.h"

#include "processor/Processor.h"

#include <optional>
#include <vector>

namespace vesk::render
{
class Renderer
{
public:
    /** Prepares `processor`, set up as the render wants it, to play `length` samples in blocks of
        `blockSize`, fed from `input`. Both must outlive the renderer. */
    Renderer (VeskProcessor& processor, MidiInput& input, double sampleRate, int blockSize, juce::int64 length);

    /** Releases the processor's resources and its play head. */
    ~Renderer();

    bool finished() const noexcept { return done >= length; }

    /** Samples rendered so far. */
    juce::int64 position() const noexcept { return done; }

    /** Renders the next block (blockSize samples, fewer at the end) and returns it, valid until the next call. */
    const juce::AudioBuffer<float>& next();

    /** Every note the instrument started, in order. */
    const std::vector<PlayedNote>& notes() const noexcept { return played; }

    /** The samples, in order, of the messages that ended the sounding note early: stops, starts, and the
        restarts of controllers 22, 23 and 25 (see endsTheNote). */
    const std::vector<juce::int64>& cuts() const noexcept { return cutSamples; }

    /** Notes started in blocks too long for the processor's per-block record; missing from notes(). */
    long unrecordedNotes() const noexcept { return unrecorded; }

    /** MIDI messages handed to processBlock, and the timing-clock pulses among them. */
    juce::int64 delivered() const noexcept { return messagesDelivered; }

    /** Note-ons the instrument returned to the render (Vesk MIDI's notes; none from Vesk). */
    juce::int64 notesSent() const noexcept { return noteOnsSent; }
    juce::int64 pulsesDelivered() const noexcept { return pulses; }

    /** Whether the instrument follows a MIDI clock ("midiClock" on) in this render. */
    bool followsMidiClock() const noexcept { return midiClock; }

    /** The lowest and highest tempo the instrument measured from the MIDI clock, in BPM; none before it
        measured one, or when it does not follow a MIDI clock. */
    std::optional<juce::Range<double>> measuredTempo() const noexcept { return tempoRange; }

private:
    /** Whether the instrument ends its sounding note on this message, as its block loop does: a rising edge of
        controller 22 (restart) or 23 (new bank) always; following a MIDI clock, also start, continue, stop and
        controller 25 below 64. Tracks the controllers' edges, so call it once per message, in order. */
    bool endsTheNote (const juce::MidiMessage& message) noexcept;

    /** A transport that is always playing, at the internal tempo, from sample 0. */
    class PlayHead final : public juce::AudioPlayHead
    {
    public:
        juce::Optional<PositionInfo> getPosition() const override;

        double bpm = 120.0;
        double sampleRate = 48000.0;
        juce::int64 samplePosition = 0;
    };

    VeskProcessor& processor;
    MidiInput& input;
    const double sampleRate;
    const int blockSize;
    const juce::int64 length;
    const bool midiClock;

    PlayHead playHead;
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
    bool cc22High = false;
    bool cc23High = false;
};
} // namespace vesk::render
