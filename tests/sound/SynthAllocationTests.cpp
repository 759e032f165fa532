// Proves that the synthesiser never touches the heap after prepare(): this binary replaces the global operator
// new and delete with counting versions, arms them around a long render in which every control keeps moving, and
// expects to have counted nothing. It is built on its own so the counting allocator stays out of other tests.
#include "SynthTestSupport.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <iterator>
#include <vector>

namespace
{
using vesk::Synth;
using vesk::testing::AllocationCounter;
using vesk::test::apply;
using vesk::test::Controls;

TEST (SynthAllocation, CounterSeesHeapTraffic)
{
    // Guards the proof below: if the replacement were not in effect, zero would prove nothing.
    AllocationCounter counter;
    auto* block = new std::vector<float> (100);
    delete block;
    counter.pause();

    EXPECT_GE (counter.allocated(), 2);
    EXPECT_GE (counter.released(), 2);
}

TEST (SynthAllocation, NothingAllocatesOutsidePrepare)
{
    constexpr auto rate = 48000.0;
    constexpr auto maxBlock = 1024;

    Synth synth;
    synth.prepare (rate, maxBlock);

    // Every buffer the run needs exists before counting starts; setSize within its capacity does not allocate.
    // The buffers are sized by setSize, not by the constructor: the constructor reserves a few bytes less than
    // setSize asks for the same size, so the first full-size block would reallocate the test's own buffer.
    juce::AudioBuffer<float> stereo, mono;
    stereo.setSize (2, maxBlock);
    mono.setSize (1, maxBlock);
    const int blockSizes[] = {1, 7, 64, 0, 333, 1024, 128, 512, 2};

    AllocationCounter counter;
    auto sampleCount = 0L;
    auto state = 0x1234567u;

    const auto next = [&state]
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (float) state / 4294967295.0f;
    };

    for (int block = 0; block < 3000; ++block)
    {
        // Every control moves on every block, choices included, some of them beyond their ranges.
        Controls controls;
        controls.oscillator = block % 7 - 1;
        controls.filterType = block % 5 - 1;
        controls.cutoff = 10.0f + 30000.0f * next();
        controls.resonance = 0.5f + 3.5f * next();
        controls.vca = next();
        controls.reverbMix = next();
        controls.reverbSize = next();
        controls.reverbDamping = next();
        controls.master = next();
        controls.delayTime = 3000.0f * next();
        controls.delayFeedback = 1.2f * next();
        controls.delayMix = next();
        apply (synth, controls);

        auto& buffer = block % 3 == 0 ? mono : stereo;
        const auto n = blockSizes[block % (int) std::size (blockSizes)];
        buffer.setSize (buffer.getNumChannels(), n, false, false, true);

        const auto note = block % 11 == 0 ? -1 : 20 + block % 100;
        const auto level = block % 11 == 0 ? 0.0f : next();
        vesk::test::renderBlock (synth, buffer, note, level);
        sampleCount += n;

        // The processor's bypassed block.
        if (block % 500 == 499)
            synth.reset();
    }

    counter.pause();

    EXPECT_GT (sampleCount, 48000L * 10); // more than ten seconds of sound
    EXPECT_EQ (counter.allocated(), 0);
    EXPECT_EQ (counter.released(), 0);
}
} // namespace
