// The loudest sample the instrument can ever produce, derived from its signal path, for tests that play it under
// hostile conditions (hosts automating everything, soaks) and must tell a runaway from a loud passage.
//
// The voice is tanh (...) × envelope × VCA level, so it never exceeds the VCA level, at most 1. The left delay
// line stores tanh of its input and the right line 0.9 times the left at most, so both echoes stay within 1, and
// the delay blend of voice and echo does too. The framework's reverb is linear: the most a signal bounded by 1 can
// drive it to is the sum of the magnitudes of its impulse response (from both inputs), measured here at the most
// resonant settings. The output level then scales the blend of dry (1 − mix) and reverberated (mix) signal.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace vesk::testing
{
/** The sum of |h| over the reverb's left impulse response, both inputs, at the given rate and settings: its gain
    for the worst signal bounded by 1. */
inline double reverbWorstGain (double sampleRate, float roomSize, float damping)
{
    const juce::ScopedNoDenormals noDenormals;
    juce::Reverb reverb;
    reverb.setSampleRate (sampleRate);
    juce::Reverb::Parameters parameters;
    parameters.roomSize = roomSize;
    parameters.damping = damping;
    parameters.wetLevel = 1.0f;
    parameters.dryLevel = 0.0f;
    parameters.width = 1.0f;
    parameters.freezeMode = 0.0f;
    reverb.setParameters (parameters);
    reverb.reset();

    // The reverb glides to new settings over a few milliseconds: let it arrive before the impulse.
    float silenceLeft[64] = {}, silenceRight[64] = {};
    for (int i = 0; i < (int) sampleRate / 64; ++i)
        reverb.processStereo (silenceLeft, silenceRight, 64);

    // Both inputs are summed before the combs, so the response to an impulse on one input is the response to
    // either; the bound counts it twice. Run until the tail has fallen far below anything that adds up.
    double sum = 0.0;
    double windowPeak = 0.0;
    for (int i = 0; i < (int) (sampleRate * 600.0); ++i)
    {
        float left = i == 0 ? 1.0f : 0.0f;
        float right = 0.0f;
        reverb.processStereo (&left, &right, 1);
        sum += std::abs (left);
        windowPeak = std::max (windowPeak, (double) std::abs (left));
        if (i % 4096 == 4095)
        {
            if (windowPeak < 1.0e-8)
                break;
            windowPeak = 0.0;
        }
    }
    return 2.0 * sum;
}

/** The reverb's worst gain over its range: at the largest size, whose feedback rings longest, with either end of
    the damping (which shapes, but never lengthens, the ring). */
inline double reverbWorstGain (double sampleRate)
{
    return std::max (reverbWorstGain (sampleRate, 1.0f, 0.0f), reverbWorstGain (sampleRate, 1.0f, 1.0f));
}

/** The largest magnitude any output sample can have when the output level never exceeded `master` and the reverb
    mix never exceeded `reverbMix` (both 0..1). A little headroom covers single-precision rounding. */
inline double outputBound (double reverbGain, double master = 1.0, double reverbMix = 1.0)
{
    const double blend = (1.0 - reverbMix) + reverbMix * std::max (1.0, reverbGain);
    return master * std::max (1.0, blend) * 1.001;
}
} // namespace vesk::testing
