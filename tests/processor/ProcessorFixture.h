// Helpers for tests that drive the real VeskProcessor as a host does: parameter changes, a scripted play head,
// blocks with MIDI at chosen samples, and state documents with a chosen bank.
#pragma once

#include "processor/Processor.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace vesk::testing
{
inline void setParameter (VeskProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

/** A host transport whose answers the test sets block by block. */
class ScriptedPlayHead final : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! hasPosition)
            return {};

        PositionInfo info;
        info.setIsPlaying (playing);
        if (bpm.has_value())
            info.setBpm (*bpm);
        if (timeInSamples.has_value())
            info.setTimeInSamples (*timeInSamples);
        return info;
    }

    bool hasPosition = true;
    bool playing = true;
    std::optional<double> bpm = 120.0;
    std::optional<juce::int64> timeInSamples = 0;
};

/** The seed every rig starts from unless a test chooses another. A new instance picks a random seed, as it
    should for a musician; a test must not, or a failure could not be reproduced. */
inline constexpr uint32_t testSeed = 20261213u;

/** Starts the note memory over from `seed`, and checks that it did. */
inline void useSeed (VeskProcessor& processor, uint32_t seed)
{
    processor.startFromSeed (seed);
    ASSERT_EQ (processor.simulation().engine.seed, seed);
}

/** A prepared processor (Vesk unless told) with a stereo output, started from a known seed, and helpers to run
    blocks. */
struct Rig
{
    explicit Rig (double rate = 48000.0, int block = 512, uint32_t seed = testSeed,
                  VeskProcessor::Product product = VeskProcessor::Product::vesk)
        : processor (product), sampleRate (rate), blockSize (block)
    {
        useSeed (processor, seed);
        processor.setPlayConfigDetails (0, 2, sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
        buffer.setSize (2, blockSize);
    }

    /** One block of `samples` samples with the given MIDI events. Returns the MIDI the processor left. */
    juce::MidiBuffer block (int samples, const juce::MidiBuffer& events = {})
    {
        buffer.setSize (2, samples, false, false, true);
        juce::MidiBuffer midi (events);
        processor.processBlock (buffer, midi);
        return midi;
    }

    /** `total` samples in blocks of blockSize. */
    void run (juce::int64 total)
    {
        while (total > 0)
        {
            const int n = (int) std::min<juce::int64> (blockSize, total);
            block (n);
            total -= n;
        }
    }

    double tankTime() const { return processor.simulation().tank.time; }

    VeskProcessor processor;
    double sampleRate;
    int blockSize;
    juce::AudioBuffer<float> buffer;
};

/** The state the processor saves, as a host receives it. */
inline juce::MemoryBlock savedState (VeskProcessor& processor)
{
    juce::MemoryBlock data;
    processor.getStateInformation (data);
    return data;
}

/** The processor's state document as XML, for tests that edit and reload it. */
inline std::unique_ptr<juce::XmlElement> stateXml (VeskProcessor& processor)
{
    const auto data = savedState (processor);
    return juce::AudioProcessor::getXmlFromBinary (data.getData(), (int) data.getSize());
}

inline void loadXml (VeskProcessor& processor, const juce::XmlElement& xml)
{
    juce::MemoryBlock data;
    juce::AudioProcessor::copyXmlToBinary (xml, data);
    processor.setStateInformation (data.getData(), (int) data.getSize());
}

/** Replaces the bank with entries of one weight (pitches 60, 62, ...), so every note has known ticks. */
inline void loadBankOfWeight (VeskProcessor& processor, int weight)
{
    auto xml = stateXml (processor);
    ASSERT_NE (xml, nullptr);
    auto* bank = xml->getChildByName ("Bank");
    ASSERT_NE (bank, nullptr);
    int k = 0;
    for (auto* grain : bank->getChildIterator())
    {
        grain->setAttribute ("midi", 60 + 2 * k++);
        grain->setAttribute ("weight", weight);
    }
    loadXml (processor, *xml);
}

/** Every grain in play, bouncing long on rubber in a stirred tank, with a random clock and the delay on: many
    notes, most of them replaced by the next impact before their gate ends. */
inline void busy (VeskProcessor& processor)
{
    setParameter (processor, "run", 1.0f);
    setParameter (processor, "grains", 16.0f);
    setParameter (processor, "bounce", 1.0f);
    setParameter (processor, "material", 3.0f);
    setParameter (processor, "bounceTime", 1.0f);
    setParameter (processor, "agitation", 1.0f);
    setParameter (processor, "random", 1.0f);
    setParameter (processor, "delayMix", 0.5f);
}

inline bool anyGrainMoving (const VeskProcessor& processor)
{
    for (const auto& voice : processor.simulation().voicesNow())
        if (voice.state != 0)
            return true;
    return false;
}
} // namespace vesk::testing
