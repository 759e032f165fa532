// The render's block loop, and what it learns from each block.
#include "Renderer.h"

#include "processor/Parameters.h"

namespace vesk::render
{
namespace
{
bool isOn (VeskProcessor& processor, const char* id)
{
    return processor.parameters.getRawParameterValue (id)->load() > 0.5f;
}

// The instrument measures the tempo between two clock messages, and not between the first two when the first
// falls on the render's very first sample; after three it has measured one.
constexpr juce::int64 clockMessagesBeforeATempo = 3;
} // namespace

juce::Optional<juce::AudioPlayHead::PositionInfo> Renderer::PlayHead::getPosition() const
{
    PositionInfo position;
    position.setIsPlaying (true);
    position.setBpm (bpm);
    position.setTimeInSamples (samplePosition);
    position.setTimeInSeconds ((double) samplePosition / sampleRate);
    return position;
}

Renderer::Renderer (VeskProcessor& p, MidiInput& in, double rate, int block, juce::int64 samples)
    : processor (p)
    , input (in)
    , sampleRate (rate)
    , blockSize (block)
    , length (samples)
    , midiClock (isOn (p, vesk::ids::midiClock))
    , buffer (2, block)
{
    playHead.bpm = processor.parameters.getRawParameterValue (vesk::ids::tempo)->load();
    playHead.sampleRate = sampleRate;
    processor.setPlayHead (&playHead);
    processor.setNonRealtime (true);
    processor.setPlayConfigDetails (0, 2, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}

Renderer::~Renderer()
{
    processor.releaseResources();
    processor.setPlayHead (nullptr);
}

const juce::AudioBuffer<float>& Renderer::next()
{
    jassert (! finished());
    const int count = (int) std::min<juce::int64> (blockSize, length - done);
    buffer.setSize (2, count, false, false, true);

    midi.clear();
    input.due (done + count, due);
    for (const auto& timed : due)
    {
        midi.addEvent (timed.message, (int) (timed.sample - done));
        if (endsTheNote (timed.message))
            cutSamples.push_back (timed.sample);
        pulses += timed.message.isMidiClock() ? 1 : 0;
        clockMessages += isClockMessage (timed.message) ? 1 : 0;
    }
    messagesDelivered += (juce::int64) due.size();

    playHead.samplePosition = done;
    processor.processBlock (buffer, midi);
    for (const auto event : midi)
        noteOnsSent += event.getMessage().isNoteOn() ? 1 : 0;

    const auto& record = processor.lastBlockNotes();
    for (int k = 0; k < record.count; ++k)
    {
        const auto& event = record.events[(size_t) k];
        played.push_back ({ done + event.sample, event.midi, event.gate });
    }
    unrecorded += record.dropped;

    if (midiClock && clockMessages >= clockMessagesBeforeATempo)
    {
        const double tempo = processor.shownTempo.load();
        tempoRange = tempoRange.has_value() ? tempoRange->getUnionWith (tempo) : juce::Range<double> (tempo, tempo);
    }

    done += count;
    return buffer;
}

bool Renderer::endsTheNote (const juce::MidiMessage& message) noexcept
{
    if (message.isController())
    {
        const bool high = message.getControllerValue() >= 64;
        switch (message.getControllerNumber())
        {
            case 22:
            case 23:
            {
                auto& wasHigh = message.getControllerNumber() == 22 ? cc22High : cc23High;
                const bool risingEdge = high && ! wasHigh;
                wasHigh = high;
                return risingEdge;
            }
            case 25:
                return midiClock && ! high;
            default:
                return false;
        }
    }

    return midiClock && (message.isMidiStart() || message.isMidiContinue() || message.isMidiStop());
}
} // namespace vesk::render
