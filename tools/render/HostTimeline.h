// The host's transport over a render, as the instrument's play head reports it: a tempo, a position on the
// host's timeline in samples and a playing flag, as a DAW's play head gives them. It plays from 0 at the tempo
// the render starts with, unless the --host options change it: tempo changes, stops, plays and jumps of the
// timeline. Like a DAW's, it changes only between blocks: an event takes effect at the first block that starts
// at or after its time, and the position advances by a block's length after each block it played.
#pragma once

#include "RenderOptions.h"

#include <vector>

namespace vesk::render
{
class HostTimeline final : public juce::AudioPlayHead
{
public:
    /** One event and the sample of the render at which it took effect. */
    struct Applied
    {
        HostEvent event;
        juce::int64 sample = 0;
    };

    /** `events` in time order; `bpm` is the tempo before the first tempo change. */
    HostTimeline (std::vector<HostEvent> events, double bpm, double sampleRate);

    /** Applies every event due by `sample`, where the next block starts. Call it for the blocks in order. */
    void startBlock (juce::int64 sample);

    /** Moves the position on by a block of `samples` just rendered, if the transport played it. */
    void endBlock (int samples) noexcept;

    juce::Optional<PositionInfo> getPosition() const override;

    /** The events applied so far, in order. */
    const std::vector<Applied>& applied() const noexcept { return done; }

    /** The events not applied: those at the very end of the render, after its last block started. */
    size_t pending() const noexcept { return events.size() - next; }

    double tempo() const noexcept { return bpm; }
    bool isPlaying() const noexcept { return playing; }
    juce::int64 position() const noexcept { return timeInSamples; }

private:
    const std::vector<HostEvent> events;
    const double sampleRate;
    size_t next = 0;
    std::vector<Applied> done;

    double bpm;
    bool playing = true;
    juce::int64 timeInSamples = 0;
};
} // namespace vesk::render
