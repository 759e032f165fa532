// The render's block loop, and what it learns from each block.
#include "Renderer.h"

#include "processor/Parameters.h"

namespace vesk::render
{
namespace
{
// Switch parameters are floats; anything above one half counts as on, so 1.0 is on and 0.0 or
// exactly 0.5 is off.
bool isOn (const std::atomic<float>& value)
{
    return value.load() > 0.5f;
}

// The instrument measures the tempo between two clock messages, and not between the first two when the first
// falls on the render's very first sample; after three it has measured one.
constexpr juce::int64 clockMessagesBeforeATempo = 3;
} // namespace

Renderer::Renderer (VeskProcessor& p, MidiInput& in, double rate, int block, juce::int64 samples, Score toPlay)
    : processor (p)
    , input (in)
    , sampleRate (rate)
    , blockSize (block)
    , length (samples)
    , score (std::move (toPlay))
    , timeline (score.host, processor.parameters.getRawParameterValue (vesk::ids::tempo)->load(), rate)
    , midiClockValue (*processor.parameters.getRawParameterValue (vesk::ids::midiClock))
    , syncValue (*processor.parameters.getRawParameterValue (vesk::ids::sync))
    , buffer (2, block)
    , midiClockThroughout (isOn (midiClockValue))
{
    processor.setPlayHead (&timeline);
    processor.setNonRealtime (true);
    processor.setPlayConfigDetails (0, 2, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}

Renderer::~Renderer()
{
    // The play head is cleared because `timeline` is a member and dies with the renderer, while
    // the processor outlives it.
    processor.releaseResources();
    processor.setPlayHead (nullptr);
}

const juce::AudioBuffer<float>& Renderer::next()
{
    jassert (! finished());
    // The last block takes what remains: length 1000, blockSize 256 and done 768 give 232; it is
    // never above blockSize, so the cast to int holds.
    const int count = (int) std::min<juce::int64> (blockSize, length - done);
    buffer.setSize (2, count, false, false, true);

    // What a host changes between blocks: the automated parameters, then its transport.
    score.automation.apply ((double) done / sampleRate);
    timeline.startBlock (done);
    const bool midiClock = isOn (midiClockValue);
    // Once a block runs without the MIDI clock, midiClockThroughout stays false; once a block
    // follows the host, hostFollowed stays true.
    midiClockThroughout = midiClockThroughout && midiClock;
    hostFollowed = hostFollowed || (! midiClock && isOn (syncValue));

    midi.clear();
    input.due (done + count, due);
    for (const auto& timed : due)
    {
        // Messages carry render-wide sample positions; subtracting done gives the offset within
        // this block.
        midi.addEvent (timed.message, (int) (timed.sample - done));
        pulses += timed.message.isMidiClock() ? 1 : 0;
        clockMessages += isClockMessage (timed.message) ? 1 : 0;
    }
    messagesDelivered += (juce::int64) due.size();

    processor.processBlock (buffer, midi);
    timeline.endBlock (count);
    for (const auto event : midi)
        noteOnsSent += event.getMessage().isNoteOn() ? 1 : 0;

    const auto& record = processor.lastBlockNotes();
    for (int k = 0; k < record.count; ++k)
    {
        const auto& event = record.events[(size_t) k];
        // Recorded samples are block offsets; adding done places them in the whole render.
        played.push_back ({ done + event.sample, event.midi, event.gate });
    }
    unrecorded += record.dropped;
    for (int k = 0; k < record.cutCount; ++k)
        cutSamples.push_back (done + record.cuts[(size_t) k]);

    const double tempo = processor.shownTempo.load();
    // A new entry only when the tempo differs exactly from the last one, each stamped with its
    // block's start in seconds.
    if (tempi.empty() || tempi.back().bpm != tempo)
        tempi.push_back ({ (double) done / sampleRate, tempo });

    // Blocks before the third clock message, or without the clock, leave tempoRange untouched;
    // later ones widen it to include this block's tempo.
    if (midiClock && clockMessages >= clockMessagesBeforeATempo)
        tempoRange = tempoRange.has_value() ? tempoRange->getUnionWith (tempo) : juce::Range<double> (tempo, tempo);

    done += count;
    return buffer;
}
} // namespace vesk::render
