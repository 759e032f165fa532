// What one Runtime::step costs at 48 kHz with 1, 8 and 16 busy grains: bounce 1 on rubber with "Long x4",
// full agitation and clock randomness, so grains keep bouncing, collide in the air, and every 200th step
// also runs a tank tick. A run with the default settings (8 grains that fall once and rest in the tank)
// shows the cost of a mostly idle simulation. The runtime is warmed up for 20 simulated seconds first so
// the air is full, then keeps running across iterations. The framework's reverb, one stereo sample at a
// time, runs in the same process as the yardstick; at the end the run prints each case's cost as a
// multiple of it.
#include "simulation/Runtime.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include "support/Yardstick.h"

#include <array>
#include <cstdio>
#include <map>
#include <string>

namespace
{
constexpr double rate = 48000.0;
constexpr int stepsPerIteration = 480; // 10 ms of audio

vesk::Settings busySettings (int grains)
{
    vesk::Settings s;
    s.grains = grains;
    s.bounce = 1.0f;
    s.material = 3; // rubber
    s.longBounce = true;
    s.agitation = 1.0f;
    s.random = 1.0f;
    s.tempo = 240.0f;
    return s;
}

void stepRuntime (benchmark::State& state, const vesk::Settings& settings)
{
    vesk::Runtime runtime;
    runtime.configure (settings);

    const double dt = 1.0 / rate;
    for (int i = 0; i < static_cast<int> (20.0 * rate); ++i)
        runtime.step (dt, settings, false, false);

    long airborne = 0, impacts = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < stepsPerIteration; ++i)
            impacts += runtime.step (dt, settings, false, false) ? 1 : 0;

        for (const auto& v : runtime.voices)
            airborne += (v.state == vesk::Runtime::Voice::Flying && v.flight.airborne) ? 1 : 0;

        benchmark::DoNotOptimize (runtime.gateLength);
    }

    vesk::bench::countSamples (state, stepsPerIteration);
    state.counters["airborne"] = benchmark::Counter ((double) airborne / (double) state.iterations());
    state.counters["impacts_per_s"] =
        benchmark::Counter ((double) impacts * rate / ((double) state.iterations() * stepsPerIteration));
}

void runtimeStep (benchmark::State& state)
{
    stepRuntime (state, busySettings (static_cast<int> (state.range (0))));
}

void runtimeStepDefaults (benchmark::State& state)
{
    stepRuntime (state, vesk::Settings());
}

// The yardstick, in the same run.
void reverbSample (benchmark::State& state)
{
    vesk::bench::reverbStereoSample (state, stepsPerIteration);
}

BENCHMARK (reverbSample);
BENCHMARK (runtimeStep)->Arg (1)->Arg (8)->Arg (16);
BENCHMARK (runtimeStepDefaults);

} // namespace

int main (int argc, char** argv)
{
    return vesk::bench::runBenchmarks (argc, argv, 5, "runtimeStep/16", 1.0, " (sixteen busy grains)");
}
