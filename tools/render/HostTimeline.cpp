// The host's transport, moved block by block.
#include "HostTimeline.h"

namespace vesk::render
{
HostTimeline::HostTimeline (std::vector<HostEvent> list, double startBpm, double rate)
    : events (std::move (list)), sampleRate (rate), bpm (startBpm)
{
}

void HostTimeline::startBlock (juce::int64 sample)
{
    // Each event's time is rounded to the nearest sample, so 0.5 s at 48000 Hz is sample 24000. It
    // applies in the first block starting at or after that sample. `next` persists, so each event
    // applies once. Several events due in one block all apply in list order, and the later ones
    // win.
    for (; next < events.size() && (juce::int64) std::llround (events[next].seconds * sampleRate) <= sample; ++next)
    {
        const auto& event = events[next];
        switch (event.kind)
        {
            case HostEvent::Kind::tempo:
                bpm = event.value;
                break;
            case HostEvent::Kind::stop:
                playing = false;
                break;
            case HostEvent::Kind::play:
                playing = true;
                break;
            case HostEvent::Kind::locate:
                // A jump sets the position outright; endBlock then advances it from there if
                // playing.
                timeInSamples = (juce::int64) std::llround (event.value * sampleRate);
                break;
        }
        // This records the block's start sample, not the event's own time.
        done.push_back ({ event, sample });
    }
}

void HostTimeline::endBlock (int samples) noexcept
{
    // A stopped transport holds its position.
    if (playing)
        timeInSamples += samples;
}

juce::Optional<juce::AudioPlayHead::PositionInfo> HostTimeline::getPosition() const
{
    PositionInfo position;
    position.setIsPlaying (playing);
    position.setBpm (bpm);
    position.setTimeInSamples (timeInSamples);
    // Seconds are derived from the sample position at this rate.
    position.setTimeInSeconds ((double) timeInSamples / sampleRate);
    return position;
}
} // namespace vesk::render
