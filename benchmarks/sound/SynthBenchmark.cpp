// What one sample of the synthesiser costs: the voice (sample) plus the output effects (finish), measured per
// sample over blocks of 128 at 48 kHz with a note sounding and both the delay and the reverb in the mix. The
// framework's reverb alone, one stereo sample at a time, runs in the same process as the yardstick; at the end
// the run prints the synthesiser's cost as a multiple of that reverb sample.
#include "sound/Synth.h"

#include "support/Yardstick.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 128;

// Every benchmark here renders blockSize samples per iteration.
void countSamples (benchmark::State& state)
{
    vesk::bench::countSamples (state, blockSize);
}

void setBusyControls (vesk::Synth& synth, float cutoff)
{
    synth.controls (2, 0, cutoff, 1.2f, 0.7f, 0.3f, 0.6f, 0.5f, 0.6f, 375.0f, 0.4f, 0.35f);
}

// A held note rendered block by block, the controls set before each block to the cutoff cutoffOfBlock gives.
template <typename CutoffOfBlock>
void renderHeldNote (benchmark::State& state, CutoffOfBlock cutoffOfBlock)
{
    vesk::Synth synth;
    synth.prepare (rate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::ScopedNoDenormals noDenormals;
    auto block = 0;

    for (auto _ : state)
    {
        setBusyControls (synth, cutoffOfBlock (block++));

        for (int i = 0; i < blockSize; ++i)
        {
            const auto voice = synth.sample (57, 1.0f);
            buffer.setSample (0, i, voice);
            buffer.setSample (1, i, voice);
        }

        synth.finish (buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    countSamples (state);
}

// Steady controls: the cost of a held note once every ramp has finished.
void synthSample (benchmark::State& state)
{
    renderHeldNote (state, [] (int) { return 2500.0f; });
}

// The worst case: a cutoff that never settles, so the filters recompute their coefficients on every sample.
void synthSampleSweeping (benchmark::State& state)
{
    renderHeldNote (state, [] (int block) { return block % 2 == 0 ? 500.0f : 5000.0f; });
}

// The two halves on their own, to see where the time goes: the voice alone, and the effects alone over a block
// of voice rendered beforehand.
void voiceOnly (benchmark::State& state)
{
    vesk::Synth synth;
    synth.prepare (rate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::ScopedNoDenormals noDenormals;

    for (auto _ : state)
    {
        setBusyControls (synth, 2500.0f);

        for (int i = 0; i < blockSize; ++i)
        {
            const auto voice = synth.sample (57, 1.0f);
            buffer.setSample (0, i, voice);
            buffer.setSample (1, i, voice);
        }

        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    countSamples (state);
}

void effectsOnly (benchmark::State& state)
{
    vesk::Synth synth;
    synth.prepare (rate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize), voice (1, blockSize);

    for (int i = 0; i < blockSize; ++i)
        voice.setSample (0, i, synth.sample (57, 1.0f));

    juce::ScopedNoDenormals noDenormals;

    for (auto _ : state)
    {
        setBusyControls (synth, 2500.0f);
        buffer.copyFrom (0, 0, voice, 0, 0, blockSize);
        buffer.copyFrom (1, 0, voice, 0, 0, blockSize);
        synth.finish (buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    countSamples (state);
}

// The yardstick, in the same run.
void reverbSample (benchmark::State& state)
{
    vesk::bench::reverbStereoSample (state, blockSize);
}

BENCHMARK (reverbSample);
BENCHMARK (synthSample);
BENCHMARK (synthSampleSweeping);
BENCHMARK (voiceOnly);
BENCHMARK (effectsOnly);

} // namespace

int main (int argc, char** argv)
{
    return vesk::bench::runBenchmarks (argc, argv, 9, "synthSample", 3.0, "");
}
