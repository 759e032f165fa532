// The yardstick every benchmark of the instrument reports against, in the same run: the framework's reverb,
// fully wet, on one stereo sample of noise per call, as the instrument itself must run it on every sample.
// Machines here are shared and noisy, so costs are read as multiples of this, never as absolute times.
#pragma once

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace vesk::bench
{
/** Runs samplesPerIteration stereo samples through the reverb per benchmark iteration, one call each. */
inline void reverbStereoSample (benchmark::State& state, int samplesPerIteration)
{
    juce::Reverb reverb;
    reverb.setSampleRate (48000.0);
    juce::Reverb::Parameters parameters;
    parameters.roomSize = 0.6f;
    parameters.damping = 0.5f;
    parameters.wetLevel = 1.0f;
    parameters.dryLevel = 0.0f;
    parameters.width = 1.0f;
    reverb.setParameters (parameters);
    const juce::ScopedNoDenormals noDenormals;

    std::vector<float> noise ((size_t) samplesPerIteration);
    auto seed = 0x2545F491u;
    for (auto& n : noise)
    {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        n = (float) seed / 4294967295.0f * 2.0f - 1.0f;
    }

    for (auto _ : state)
    {
        for (int i = 0; i < samplesPerIteration; ++i)
        {
            auto left = noise[(size_t) i];
            auto right = noise[(size_t) (samplesPerIteration - 1 - i)];
            reverb.processStereo (&left, &right, 1);
            benchmark::DoNotOptimize (left);
            benchmark::DoNotOptimize (right);
        }
    }

    const auto samples = (double) state.iterations() * samplesPerIteration;
    state.SetItemsProcessed ((int64_t) samples);
    state.counters["ns_per_sample"] =
        benchmark::Counter (samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace vesk::bench
