// The synthesiser's inline curves against the C library: tanh within a unit in the last place of the library's
// double-precision tanh rounded to a float, everywhere (saturation, tiny values, the exact zero, infinities and NaN),
// and the phase sine within 1e-12 of sin (2 pi p).
#include "sound/Curves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace
{
float ulpsApart (float a, float b)
{
    return std::abs (a - b) / std::max (std::abs (std::nextafter (b, 2.0f * b + 1.0f) - b), std::numeric_limits<float>::denorm_min());
}

TEST (Curves, TanhIsTheRoundedTangentToAUnitInTheLastPlace)
{
    std::mt19937 random (3);
    std::uniform_real_distribution<float> wide (-12.0f, 12.0f), narrow (-0.2f, 0.2f);
    std::vector<float> inputs{0.0f, -0.0f, 1.0e-30f, -1.0e-7f, 0.3f, 8.9f, 9.1f, 20.0f, 21.0f, -40.0f, 1.0e30f, -1.0e30f};

    for (int i = 0; i < 200000; ++i)
        inputs.push_back (i % 2 == 0 ? wide (random) : narrow (random));

    for (const auto x : inputs)
    {
        const auto ours = vesk::curves::tanh (x);
        const auto library = (float) std::tanh ((double) x);
        ASSERT_LE (ulpsApart (ours, library), 1.0f) << x << ": " << ours << " instead of " << library;
        ASSERT_LE (std::abs (ours), 1.0f) << x;
    }

    EXPECT_EQ (vesk::curves::tanh (0.0f), 0.0f);
    EXPECT_EQ (vesk::curves::tanh (std::numeric_limits<float>::infinity()), 1.0f);
    EXPECT_EQ (vesk::curves::tanh (-std::numeric_limits<float>::infinity()), -1.0f);
    EXPECT_TRUE (std::isnan (vesk::curves::tanh (std::numeric_limits<float>::quiet_NaN())));
}

TEST (Curves, TanhOfARunIsTanhOfEachSample)
{
    // The run's vector lanes (two, or four on processors with 256-bit vectors) must give exactly what the single curve
    // gives, NaN, infinities and clamps included.
    std::mt19937 random (4);
    std::uniform_real_distribution<float> wide (-30.0f, 30.0f);
    std::vector<float> inputs{0.0f, -0.0f, 20.0f, -20.0f, 20.5f, -21.0f, std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), 1.0e-30f};

    for (int i = 0; i < 100001; ++i)
        inputs.push_back (i % 3 == 0 ? wide (random) * 0.01f : wide (random));

    std::vector<void (*) (const float*, float*, int)> runs{vesk::curves::tanhRun};
#if VESK_WIDE_TANH
    if (__builtin_cpu_supports ("avx"))
        runs.push_back (vesk::curves::tanhRunWide); // four lanes at a time
#endif

    for (const auto run : runs)
    {
        std::vector<float> outputs (inputs.size());
        run (inputs.data(), outputs.data(), (int) inputs.size());

        for (size_t i = 0; i < inputs.size(); ++i)
        {
            const auto single = vesk::curves::tanh (inputs[i]);
            ASSERT_TRUE (std::memcmp (&single, &outputs[i], sizeof (float)) == 0) << inputs[i] << ": " << outputs[i];
        }
    }
}

TEST (Curves, SineOfAPhaseIsTheLibrarysSine)
{
    constexpr double twoPi = 6.283185307179586476925286766559;
    std::mt19937 random (5);
    std::uniform_real_distribution<double> phase (0.0, 1.0);
    std::vector<double> phases{0.0, 0.25, 0.5, 0.75, std::nextafter (1.0, 0.0), 1.0e-300, std::nextafter (0.25, 0.0),
                               std::nextafter (0.75, 1.0)};

    for (int i = 0; i < 200000; ++i)
        phases.push_back (phase (random));

    for (const auto p : phases)
        ASSERT_NEAR (vesk::curves::sinOfTurns (p), std::sin (twoPi * p), 1.0e-12) << p;

    EXPECT_EQ (vesk::curves::sinOfTurns (0.0), 0.0);
}
} // namespace
