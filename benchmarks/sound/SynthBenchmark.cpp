// What one sample of the synthesiser costs: the voice (sample) plus the output effects (finish), measured per
// sample over blocks of 128 at 48 kHz with a note sounding and both the delay and the reverb in the mix. The
// framework's reverb alone, one stereo sample at a time, runs in the same process as the yardstick; at the end
// the run prints the synthesiser's cost as a multiple of that reverb sample.
#include "sound/Synth.h"

#include <benchmark/benchmark.h>
#include "support/ReverbYardstick.h"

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

// Every benchmark here renders blockSize samples per iteration; this reports the time per sample.
void countSamples (benchmark::State& state)
{
    state.SetItemsProcessed (state.iterations() * blockSize);
    state.counters["ns_per_sample"] = benchmark::Counter ((double) state.iterations() * blockSize,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                          benchmark::Counter::OneK::kIs1000);
}

void setBusyControls (vesk::Synth& synth, float cutoff)
{
    synth.controls (2, 0, cutoff, 1.2f, 0.7f, 0.3f, 0.6f, 0.5f, 0.6f, 375.0f, 0.4f, 0.35f);
}

// Steady controls: the cost of a held note once every ramp has finished.
void synthSample (benchmark::State& state)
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

        synth.finish (buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    countSamples (state);
}

// The worst case: a cutoff that never settles, so every filter recomputes its coefficients on every sample.
void synthSampleSweeping (benchmark::State& state)
{
    vesk::Synth synth;
    synth.prepare (rate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::ScopedNoDenormals noDenormals;
    auto block = 0;

    for (auto _ : state)
    {
        setBusyControls (synth, (block++ % 2) == 0 ? 500.0f : 5000.0f);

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

// Prints the usual table and keeps, for each benchmark, the fastest time per sample among its repetitions: on a
// shared machine the fastest run is the one least disturbed by other work.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);

        for (const auto& run : runs)
        {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0)
                continue;

            const auto time = nanosecondsPerSample (run);
            const auto found = perSample.find (run.run_name.function_name);

            if (found == perSample.end())
                perSample[run.run_name.function_name] = time;
            else
                found->second = std::min (found->second, time);
        }
    }

    std::map<std::string, double> perSample;

private:
    static double nanosecondsPerSample (const Run& run)
    {
        // Processor time per iteration (steadier than wall time on a shared machine) over the samples it renders.
        const auto perIteration = run.GetAdjustedCPUTime() * multiplierToNanoseconds (run.time_unit);
        return perIteration / blockSize;
    }

    static double multiplierToNanoseconds (benchmark::TimeUnit unit)
    {
        switch (unit)
        {
            case benchmark::kSecond:
                return 1.0e9;
            case benchmark::kMillisecond:
                return 1.0e6;
            case benchmark::kMicrosecond:
                return 1.0e3;
            case benchmark::kNanosecond:
            default:
                return 1.0;
        }
    }
};
} // namespace

int main (int argc, char** argv)
{
    // Unless told otherwise, repeat every benchmark and interleave the repetitions at random, so that a burst of
    // load from elsewhere on the machine does not fall on one benchmark alone.
    std::vector<char*> arguments (argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=9", interleave = "--benchmark_enable_random_interleaving=true";
    const auto given = [&] (const char* flag)
    {
        for (int i = 1; i < argc; ++i)
            if (std::string (argv[i]).rfind (flag, 0) == 0)
                return true;

        return false;
    };

    if (!given ("--benchmark_repetitions"))
        arguments.push_back (repetitions.data());

    if (!given ("--benchmark_enable_random_interleaving"))
        arguments.push_back (interleave.data());

    auto count = (int) arguments.size();
    benchmark::Initialize (&count, arguments.data());

    if (benchmark::ReportUnrecognizedArguments (count, arguments.data()))
        return 1;

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();

    const auto reverb = reporter.perSample.find ("reverbSample");

    if (reverb != reporter.perSample.end() && reverb->second > 0.0)
    {
        std::printf ("\nFastest repetition, per sample: the reverb alone %.2f ns\n", reverb->second);

        for (const auto& [name, nanoseconds] : reporter.perSample)
            if (name != "reverbSample")
                std::printf ("%-20s %7.2f ns = %.2f x the reverb\n", name.c_str(), nanoseconds,
                             nanoseconds / reverb->second);

        std::printf ("Target: synthSample at most 3 x the reverb\n");
    }

    return 0;
}
