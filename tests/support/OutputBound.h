// The loudest sample the instrument can ever produce, derived from its signal path, for tests that play it under
// hostile conditions (hosts automating everything, soaks) and must tell a runaway from a loud passage.
//
// The voice is tanh (...) x envelope x VCA level, so it never exceeds the VCA level, at most 1. The left delay
// line stores tanh of its input and the right line 0.9 times the left at most, so both echoes stay within 1, and
// the delay blend of voice and echo does too. The reverb (the framework's, which ours matches sample for sample)
// is bounded stage by stage, whatever the sample rate, for inputs within 1:
//   - its input is (left + right) x 0.015, within 0.03;
//   - a comb's output is a delayed copy of input + feedback x (a running average of its past outputs), so with
//     the feedback at most 0.28 + 0.7 = 0.98 it stays within 0.03 / (1 - 0.98) = 1.5; eight combs add to 12;
//   - an all-pass returns buffered - input with buffered = input + 0.5 x buffered, so its buffer stays within
//     twice its input and its output within three times: four in a row multiply by 81, giving 972;
//   - the two wet gains add up to at most 3 x the wet level: 2916 at a wet level of 1.
// The output level then scales the blend of dry (1 - mix) and reverberated (mix) signal.
#pragma once

#include <algorithm>

namespace vesk::testing
{
/** The most the reverb's output can be, at full wet level, for inputs within 1 (see above). */
inline constexpr double reverbWorstGain = 3.0 * 81.0 * 8.0 * (0.03 / (1.0 - 0.98));

/** The largest magnitude any output sample can have when the output level never exceeded `master` and the reverb
    mix never exceeded `reverbMix` (both 0..1). A little headroom covers single-precision rounding. */
inline double outputBound (double reverbGain, double master = 1.0, double reverbMix = 1.0)
{
    const double blend = (1.0 - reverbMix) + reverbMix * std::max (1.0, reverbGain);
    return master * std::max (1.0, blend) * 1.001;
}
} // namespace vesk::testing
