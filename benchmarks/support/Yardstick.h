// What every benchmark of the instrument measures against, in the same run: the framework's reverb, fully wet,
// on one stereo sample of noise per call, as the instrument itself must run it on every sample. Machines here
// are shared and noisy, so costs are read as multiples of this, never as absolute times.
//
// A benchmark that renders samples reports them with countSamples; runBenchmarks repeats and interleaves the
// benchmarks, keeps each one's fastest repetition (the one least disturbed by other work) and ends with every
// per-sample cost as a multiple of the reverb sample, and the one that has a target as a row of ./vesk bench's
// closing table.
#pragma once

#include "TableRow.h"

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace vesk::bench
{
/** Reports samplesPerIteration rendered samples per iteration: items per second and CPU time per sample. */
inline void countSamples (benchmark::State& state, int64_t samplesPerIteration)
{
    const auto samples = (double) state.iterations() * (double) samplesPerIteration;
    state.SetItemsProcessed ((int64_t) samples);
    state.counters["ns_per_sample"] =
        benchmark::Counter (samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                            benchmark::Counter::OneK::kIs1000);
}

/** The yardstick: samplesPerIteration stereo samples through the reverb per iteration, one call each. Register
    it under the name "reverbSample". */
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

    countSamples (state, samplesPerIteration);
}

/** Prints the usual table and keeps, for each benchmark that counts samples, its fastest CPU time per sample. */
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);

        for (const auto& run : runs)
        {
            const auto counter = run.counters.find ("ns_per_sample");
            if (run.run_type != Run::RT_Iteration || run.iterations == 0 || counter == run.counters.end())
                continue;

            const double nanoseconds = counter->second.value * 1.0e9;
            auto name = run.run_name.function_name;
            if (! run.run_name.args.empty())
                name += "/" + run.run_name.args;

            const auto [entry, added] = perSample.emplace (name, nanoseconds);
            if (! added)
                entry->second = std::min (entry->second, nanoseconds);
        }
    }

    std::map<std::string, double> perSample;
};

/** Hands the command line to the benchmark library, with the benchmarks repeated `repetitions` times and
    interleaved unless it says otherwise. Returns what the library did not take: the program's name, then any
    argument it does not know. Called once, by main. */
inline std::vector<char*> initialise (int argc, char** argv, int repetitions)
{
    // Kept for the program's life, since what the library leaves may point into them.
    static std::string repeat, interleave;
    repeat = "--benchmark_repetitions=" + std::to_string (repetitions);
    interleave = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> arguments (argv, argv + argc);
    const auto given = [&] (const char* flag)
    {
        return std::any_of (argv + 1, argv + argc, [flag] (const char* a) { return std::string (a).rfind (flag, 0) == 0; });
    };
    if (! given ("--benchmark_repetitions"))
        arguments.push_back (repeat.data());
    if (! given ("--benchmark_enable_random_interleaving"))
        arguments.push_back (interleave.data());

    auto count = (int) arguments.size();
    benchmark::Initialize (&count, arguments.data());
    arguments.resize ((size_t) count);
    return arguments;
}

/** A benchmark executable's main: runs the benchmarks (repeated `repetitions` times and interleaved unless the
    command line says otherwise), then prints each per-sample cost as a multiple of "reverbSample" and the
    target: `headline` at most `most` times the reverb, with `note` after it in words. */
inline int runBenchmarks (int argc, char** argv, int repetitions, const char* headline, double most, const char* note)
{
    auto unknown = initialise (argc, argv, repetitions);
    if (benchmark::ReportUnrecognizedArguments ((int) unknown.size(), unknown.data()))
        return 1;

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();

    const auto reverb = reporter.perSample.find ("reverbSample");
    if (reverb == reporter.perSample.end() || reverb->second <= 0.0)
        return 0;

    std::printf ("\nFastest repetition, CPU time per sample; the reverb alone: %.2f ns\n", reverb->second);
    for (const auto& [name, nanoseconds] : reporter.perSample)
        if (name != "reverbSample")
            std::printf ("%-24s %8.2f ns = %5.2f x the reverb\n", name.c_str(), nanoseconds,
                         nanoseconds / reverb->second);
    std::printf ("Target: %s at most %g x the reverb%s\n", headline, most, note);
    if (const auto figure = reporter.perSample.find (headline); figure != reporter.perSample.end())
        tableRow ("%-17s %8.2f ns a sample  %6.2f x the reverb        (target: at most %g x)", headline,
                  figure->second, figure->second / reverb->second, most);
    return 0;
}
} // namespace vesk::bench
