// Tests of the synthesiser's voice: control ramps, the gate follower, pitch, the band-limited waveforms, the
// filter bank's cutoff limits and band-pass gain, and the bound the amplifier puts on the output. Each test
// measures the rendered signal or the running state the processor relies on.
#include "SynthTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

namespace
{
using vesk::Synth;
using vesk::test::apply;
using vesk::test::Controls;

// Full turn in radians, used to turn a phase in cycles into the argument of std::sin.
constexpr double twoPi = 6.283185307179586476925286766559;

// Equal-tempered frequency of a MIDI note with note 69 at 440 Hz: note 81 gives 880 Hz, note 60
// gives about 261.626 Hz and note 127 about 12544 Hz.
double noteHz (int note)
{
    return 440.0 * std::pow (2.0, (note - 69) / 12.0);
}

// Renders `samples` samples and returns the largest magnitude. Several tests call it only to
// advance the voice past a ramp or settling time and ignore the result.
float peakOver (Synth& synth, int samples, int note, float level)
{
    auto peak = 0.0f;

    for (int i = 0; i < samples; ++i)
        peak = std::max (peak, std::abs (synth.sample (note, level)));

    return peak;
}

//==============================================================================
TEST (SynthVoice, DefaultSettingsRampNothingInTheFirstBlock)
{
    // A fresh synthesiser is checked at each rate, since the ramp length in samples depends on the
    // rate.
    for (const auto rate : {22050.0, 44100.0, 48000.0, 96000.0})
    {
        Synth synth;
        synth.prepare (rate, 512);
        apply (synth, Controls{});

        // Every smoothed value of the voice and effects, plus each oscillator and filter weight.
        // With the defaults applied right after prepare, none may still be ramping.
        std::vector<const Synth::Smoothed*> all{
            &synth.smoothedDelay,     &synth.smoothedFeedback, &synth.smoothedDelayMix, &synth.smoothedCutoff,
            &synth.smoothedResonance, &synth.smoothedVca,      &synth.smoothedMaster,   &synth.smoothedReverbMix};

        for (const auto& w : synth.waveWeights)
            all.push_back (&w);

        for (const auto& w : synth.filterWeights)
            all.push_back (&w);

        for (const auto* smoothed : all)
            EXPECT_FALSE (smoothed->isSmoothing()) << "at " << rate << " Hz";
    }
}

TEST (SynthVoice, ControlChangesRampLinearlyOverTwentyMilliseconds)
{
    struct Case
    {
        double rate;
        int rampSamples;
    };

    // Twenty milliseconds is 0.02 x 44100 = 882 samples and 0.02 x 48000 = 960 samples.
    for (const auto& c : {Case{44100.0, 882}, Case{48000.0, 960}})
    {
        Synth synth;
        synth.prepare (c.rate, 256);

        // From the defaults (oscillator 2, vca 0.7), this moves weight 2 from 1 to 0 and weight 3
        // from 0 to 1, and the amplifier from 0.7 down by 0.5 to 0.2.
        Controls square;
        square.oscillator = 3;
        square.vca = 0.2f;
        apply (synth, square);

        // Each rendered sample advances every ramp one step, so after n samples the ramps are a
        // fraction t = n / rampSamples of the way. At 44100 Hz and n = 441, t is 0.5 and the
        // amplifier reads 0.45.
        for (int n = 1; n <= c.rampSamples; ++n)
        {
            synth.sample (60, 1.0f);
            const auto t = (float) n / (float) c.rampSamples;

            ASSERT_NEAR (synth.waveWeights[2].getCurrentValue(), 1.0f - t, 1.0e-5f) << n << " at " << c.rate;
            ASSERT_NEAR (synth.waveWeights[3].getCurrentValue(), t, 1.0e-5f) << n << " at " << c.rate;
            ASSERT_NEAR (synth.smoothedVca.getCurrentValue(), 0.7f - 0.5f * t, 1.0e-5f) << n << " at " << c.rate;

            // One sample before the end the ramp must still be running, so it does not finish
            // early.
            if (n == c.rampSamples - 1)
            {
                ASSERT_TRUE (synth.waveWeights[2].isSmoothing());
            }
        }

        // Exact comparisons: the last step must land on the target itself, not merely near it.
        EXPECT_EQ (synth.waveWeights[2].getCurrentValue(), 0.0f);
        EXPECT_EQ (synth.waveWeights[3].getCurrentValue(), 1.0f);
        EXPECT_EQ (synth.smoothedVca.getCurrentValue(), 0.2f);
        EXPECT_FALSE (synth.waveWeights[3].isSmoothing());
    }
}

TEST (SynthVoice, AClosedGateGivesExactSilenceWhateverTheSound)
{
    Controls loud;
    loud.vca = 1.0f;
    loud.resonance = 4.0f;

    // Every oscillator with every filter type, at full amplifier and resonance 4, so that nothing
    // in the sound could hide a leak through a closed gate.
    for (int oscillator = 0; oscillator < 5; ++oscillator)
    {
        for (int filterType = 0; filterType < 3; ++filterType)
        {
            Synth synth;
            synth.prepare (48000.0, 512);
            loud.oscillator = oscillator;
            loud.filterType = filterType;
            apply (synth, loud);

            // The note rises by one every 600 samples (notes 40 to 47) while the level stays 0,
            // and each sample must be exactly zero.
            for (int i = 0; i < 4800; ++i)
                ASSERT_EQ (synth.sample (40 + i / 600, 0.0f), 0.0f) << oscillator << ", " << filterType << ", " << i;
        }
    }
}

TEST (SynthVoice, GateFollowerHasATimeConstantOfOneAndAHalfMilliseconds)
{
    struct Case
    {
        double rate;
        int timeConstantSamples;
    };

    // A 1.5 ms time constant is 0.0015 x 48000 = 72 samples and 0.0015 x 96000 = 144 samples.
    for (const auto& c : {Case{48000.0, 72}, Case{96000.0, 144}})
    {
        Synth synth;
        synth.prepare (c.rate, 512);
        apply (synth, Controls{});

        for (int i = 0; i < c.timeConstantSamples; ++i)
            synth.sample (60, 1.0f);

        // A one-pole follower from 0 reaches 1 - e^-1, about 0.632, after one time constant.
        EXPECT_NEAR (synth.envelope, 1.0f - std::exp (-1.0f), 1.0e-4f) << c.rate;

        // Rising and falling follow the same curve.
        const auto top = synth.envelope;

        // Note -1 at level 0 closes the gate; one time constant later the follower must have
        // fallen to e^-1 of where it stood.
        for (int i = 0; i < c.timeConstantSamples; ++i)
            synth.sample (-1, 0.0f);

        EXPECT_NEAR (synth.envelope, top * std::exp (-1.0f), 1.0e-4f) << c.rate;

        // A long held gate settles at 1 and never overshoots it.
        for (int i = 0; i < 10 * c.timeConstantSamples; ++i)
        {
            synth.sample (60, 1.0f);
            ASSERT_LE (synth.envelope, 1.0f);
        }

        EXPECT_NEAR (synth.envelope, 1.0f, 1.0e-4f);
    }
}

// Rising zero crossings of a pure sine voice over one second: its frequency in Hz. The first 50 ms are left out,
// so that a crossfade from another waveform has finished.
int crossingsPerSecond (Synth& synth, int note)
{
    // Fifty milliseconds is rate / 20 samples, rendered and discarded before counting.
    const auto rate = (int) synth.sampleRate;
    peakOver (synth, rate / 20, note, 1.0f);
    // The sample before the counted second, so that a crossing at its very first sample is seen.
    auto previous = synth.sample (note, 1.0f);
    auto count = 0;

    // Together with the sample above, exactly `rate` samples, one second. Each rising crossing
    // marks one cycle, so the count is the frequency in Hz.
    for (int i = 1; i < rate; ++i)
    {
        const auto value = synth.sample (note, 1.0f);

        if (previous < 0.0f && value >= 0.0f)
            ++count;

        previous = value;
    }

    return count;
}

TEST (SynthVoice, OscillatorKeepsTheLastNotesPitchWhenNoNoteSounds)
{
    Synth synth;
    synth.prepare (48000.0, 512);

    Controls sine;
    sine.oscillator = 0;
    sine.cutoff = 18000.0f;
    apply (synth, sine);

    // Before any note is played, the frequency is that of note 60.
    EXPECT_DOUBLE_EQ (synth.frequency, 261.625565);
    // Note -1 with the level at 1 still renders the oscillator, at the frequency last set.
    EXPECT_NEAR (crossingsPerSecond (synth, -1), 261.6, 1.0);

    EXPECT_NEAR (crossingsPerSecond (synth, 69), 440.0, 1.0);
    EXPECT_DOUBLE_EQ (synth.frequency, 440.0);

    EXPECT_NEAR (crossingsPerSecond (synth, -1), 440.0, 1.0);
    EXPECT_DOUBLE_EQ (synth.frequency, 440.0);

    EXPECT_NEAR (crossingsPerSecond (synth, 81), 880.0, 1.0);

    // A new preparation keeps the pitch too.
    synth.prepare (44100.0, 512);
    // The controls are applied again after the new preparation, before the pitch is measured.
    apply (synth, sine);
    EXPECT_NEAR (crossingsPerSecond (synth, -1), 880.0, 1.0);
}

TEST (SynthVoice, PhaseIncrementIsCappedWhenTheNoteIsAboveTheGuardFrequency)
{
    Synth synth;
    synth.prepare (22050.0, 512);
    apply (synth, Controls{});

    // Note 127 is about 12544 Hz, 0.569 of a cycle per sample at 22050 Hz: the increment stops at 0.45.
    synth.sample (127, 1.0f);
    // After one sample the phase equals one capped increment of 0.45 rather than 0.569.
    EXPECT_NEAR (synth.phase, 0.45, 1.0e-12);
    synth.sample (127, 1.0f);
    EXPECT_NEAR (synth.phase, 0.9, 1.0e-12);
    synth.sample (127, 1.0f);
    // 0.9 + 0.45 = 1.35 wraps to 0.35, so the phase stays within one cycle.
    EXPECT_NEAR (synth.phase, 0.35, 1.0e-12);
}

//==============================================================================
// The triangle's Fourier sine coefficients over one period of `points` phases.
std::vector<double> triangleSineCoefficients (int harmonics, int highest, int points)
{
    // One period sampled at `points` evenly spaced phases; the triangle is computed from the sine
    // of each phase.
    std::vector<double> wave ((size_t) points);

    for (int m = 0; m < points; ++m)
    {
        const auto x = twoPi * m / points;
        wave[(size_t) m] = Synth::triangle (std::sin (x), harmonics);
    }

    // Index 0 is unused so that b[k] is the coefficient of harmonic k.
    std::vector<double> b ((size_t) highest + 1, 0.0);

    for (int k = 1; k <= highest; ++k)
    {
        auto sum = 0.0;

        for (int m = 0; m < points; ++m)
            sum += wave[(size_t) m] * std::sin (twoPi * k * m / points);

        // Discrete sine coefficient b_k = (2 / N) x sum of wave[m] x sin(2 pi k m / N). It is
        // exact for a band-limited wave whose harmonics stay below N / 2, as 40 does against 512.
        b[(size_t) k] = 2.0 * sum / points;
    }

    return b;
}

TEST (SynthVoice, TriangleHoldsOnlyTheOddHarmonicsBelowTheGuardFrequency)
{
    struct Case
    {
        double rate;
        int note;
        int harmonics;
    };

    const Case cases[] = {
        {44100.0, 107, 3}, // about 3951 Hz: 1, 3 and 5 lie below 19845 Hz
        {44100.0, 48, 16}, // about 131 Hz: all of 1 to 31
        {48000.0, 107, 3}, // 5 x 3951 < 21600 < 7 x 3951
        {22050.0, 107, 1}, // only the fundamental below 9922.5 Hz
        {44100.0, 21, 16}, // never beyond the 31st
        {22050.0, 127, 0}, // the fundamental itself is above the guard: no triangle at all
    };

    for (const auto& c : cases)
    {
        // The count of odd harmonics kept, so the highest harmonic is 2 x count - 1: a count of 3
        // keeps 1, 3 and 5.
        const auto count = Synth::triangleHarmonics (noteHz (c.note), c.rate);
        ASSERT_EQ (count, c.harmonics) << "note " << c.note << " at " << c.rate;

        const auto b = triangleSineCoefficients (count, 40, 512);

        for (int k = 1; k <= 40; ++k)
        {
            const auto present = k % 2 == 1 && k <= 2 * count - 1;
            // Odd harmonic k has amplitude 0.8105694 / k^2, with sign + for k = 1, 5, 9 and - for
            // k = 3, 7, 11. For example, k = 3 expects about -0.0900633, and every even or removed
            // harmonic expects 0.
            const auto expected = present ? 0.8105694 * (k % 4 == 1 ? 1.0 : -1.0) / (k * k) : 0.0;
            EXPECT_NEAR (b[(size_t) k], expected, 2.0e-6) << "harmonic " << k << " of note " << c.note;
        }
    }
}

TEST (SynthVoice, TriangleRecurrenceMatchesTheDirectSineSeries)
{
    // A fixed seed, so each run draws the same phases and frequencies.
    std::mt19937 random (7);
    std::uniform_real_distribution<double> unitPhase (0.0, 1.0);
    // Frequencies spread evenly on a log scale from 8 Hz to 24 kHz, so that low notes are sampled
    // as often as high ones.
    std::uniform_real_distribution<double> logFrequency (std::log (8.0), std::log (24000.0));

    // The edges of the cycle and the quarter points, before the random phases are added.
    std::vector<double> phases{0.0, 1.0e-12, 0.125, 0.25, 0.5, 0.75, 1.0 - 1.0e-12};

    for (int i = 0; i < 400; ++i)
        phases.push_back (unitPhase (random));

    std::vector<double> frequencies;

    for (int note = 0; note < 128; ++note)
        frequencies.push_back (noteHz (note));

    for (int i = 0; i < 200; ++i)
        frequencies.push_back (std::exp (logFrequency (random)));

    auto worst = 0.0;

    for (const auto rate : {44100.0, 48000.0})
    {
        for (const auto frequency : frequencies)
        {
            const auto count = Synth::triangleHarmonics (frequency, rate);

            for (const auto p : phases)
            {
                auto direct = 0.0f;

                // The series summed term by term: odd k up to 2 x count - 1, with the same signs
                // and 1/k^2 weights as above.
                for (int k = 1; k < 2 * count; k += 2)
                    direct += (k % 4 == 1 ? 1.0 : -1.0) * std::sin (twoPi * p * k) / (double) (k * k);

                direct *= 0.8105694f;

                // Synth::triangle receives only the fundamental's sine and the count, and must
                // agree with the direct sum to 1e-6.
                const auto recurrence = Synth::triangle (std::sin (twoPi * p), count);
                worst = std::max (worst, (double) std::abs (recurrence - direct));
                ASSERT_NEAR (recurrence, direct, 1.0e-6) << "phase " << p << ", " << frequency << " Hz at " << rate;
            }
        }
    }

    // The largest difference seen is written into the test report as a property.
    char text[32];
    std::snprintf (text, sizeof (text), "%.3g", worst);
    RecordProperty ("worstDifference", text);
}

TEST (SynthVoice, SawAndSquareAreContinuousAcrossTheirSteps)
{
    constexpr double eps = 1.0e-10;

    // Per-sample phase increments, from slow notes up to the 0.45 cap.
    for (const auto dt : {0.001, 0.01, 0.1, 0.45})
    {
        // The corrected waveform meets itself at every jump of the plain waveform.
        EXPECT_NEAR (Synth::saw (1.0 - eps, dt), Synth::saw (eps, dt), 1.0e-6) << dt;
        EXPECT_NEAR (Synth::square (1.0 - eps, dt), Synth::square (eps, dt), 1.0e-6) << dt;
        // The square also jumps at half a cycle, so continuity is checked there too.
        EXPECT_NEAR (Synth::square (0.5 - eps, dt), Synth::square (0.5 + eps, dt), 1.0e-6) << dt;

        // Away from the steps they are the plain waveforms.
        if (dt < 0.1)
        {
            // Plain saw 2p - 1 gives -0.4 at p = 0.3; the plain square is +1 in the first
            // half-cycle and -1 in the second.
            EXPECT_DOUBLE_EQ (Synth::saw (0.3, dt), -0.4);
            EXPECT_DOUBLE_EQ (Synth::square (0.3, dt), 1.0);
            EXPECT_DOUBLE_EQ (Synth::square (0.7, dt), -1.0);
        }
    }
}

//==============================================================================
TEST (SynthVoice, CutoffStaysBetweenTwentyHertzAndTheGuardFrequency)
{
    struct Case
    {
        double rate;
        float cutoff;
        float expected;
    };

    // The guard is 0.45 of the rate, which is 9922.5 Hz at 22050 Hz. Cutoffs above the guard are
    // held at it, and those below 20 Hz, including negative ones, are raised to 20 Hz.
    const Case cases[] = {
        {22050.0, 18000.0f, 9922.5f}, {22050.0, 1.0e9f, 9922.5f}, {44100.0, 18000.0f, 18000.0f},
        {44100.0, 5.0f, 20.0f},       {48000.0, -300.0f, 20.0f},
    };

    for (const auto& c : cases)
    {
        Synth synth;
        synth.prepare (c.rate, 512);

        Controls controls;
        controls.cutoff = c.cutoff;
        apply (synth, controls);

        const auto limit = (float) (0.45 * c.rate);

        // Fifty milliseconds, longer than the ramp, with the limits checked at every sample along
        // the way.
        for (int i = 0; i < (int) (0.05 * c.rate); ++i)
        {
            synth.sample (60, 1.0f);

            ASSERT_LE (synth.filters.getCutoffFrequency(), limit);
            ASSERT_GE (synth.filters.getCutoffFrequency(), 20.0f);
        }

        // Exact once the ramp has ended.
        EXPECT_EQ (synth.filters.getCutoffFrequency(), c.expected) << c.cutoff << " at " << c.rate;
    }
}

TEST (SynthVoice, BandPassPassesTheCutoffFrequencyAtUnityGain)
{
    // A sine at the cutoff leaves the band-pass at its own amplitude, whatever the resonance, so the voice's
    // peak is tanh (0.3) with the gate open and the amplifier at 1.
    for (const auto resonance : {0.5f, 0.7071f, 2.0f, 4.0f})
    {
        for (const auto cutoffRatio : {1.0f, 2.0f})
        {
            Synth synth;
            synth.prepare (48000.0, 512);

            Controls bandPass;
            bandPass.oscillator = 0;
            bandPass.filterType = 2;
            // A ratio of 1 puts the cutoff on note 69's 440 Hz; a ratio of 2 puts it an octave
            // above.
            bandPass.cutoff = 440.0f * cutoffRatio;
            bandPass.resonance = resonance;
            bandPass.vca = 1.0f;
            apply (synth, bandPass);

            // One second lets the filter state and the control ramps settle before the peak is
            // measured.
            peakOver (synth, 48000, 69, 1.0f);
            const auto peak = peakOver (synth, 4800, 69, 1.0f);

            if (cutoffRatio == 1.0f)
            {
                EXPECT_NEAR (peak, std::tanh (0.3f), 1.0e-3f) << "resonance " << resonance;
            }
            else
            {
                // An octave off the centre, the peak must be at least 10% below the peak at the
                // centre.
                EXPECT_LT (peak, 0.9f * std::tanh (0.3f)) << "resonance " << resonance;
            }
        }
    }
}

TEST (SynthVoice, IndexOutsideTheChoicesFadesThatBankToSilence)
{
    struct Case
    {
        int oscillator;
        int filterType;
    };

    // Out of range both above and below, for the oscillator bank and for the filter bank.
    for (const auto& c : {Case{5, 0}, Case{-1, 2}, Case{2, 3}, Case{4, -1}})
    {
        Synth synth;
        synth.prepare (48000.0, 512);

        Controls controls;
        controls.oscillator = c.oscillator;
        controls.filterType = c.filterType;
        controls.vca = 1.0f;
        apply (synth, controls);

        // The first 10 ms still sound while the defaults fade out.
        const auto duringFade = peakOver (synth, 480, 57, 1.0f);
        // Half a second more to finish the fade, after which the last 100 ms must be below 1e-6.
        peakOver (synth, 24000, 57, 1.0f);
        EXPECT_GT (duringFade, 0.01f);
        EXPECT_LT (peakOver (synth, 4800, 57, 1.0f), 1.0e-6f) << c.oscillator << ", " << c.filterType;
    }
}

TEST (SynthVoice, OutputNeverExceedsTheAmplifierLevel)
{
    std::mt19937 random (11);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);

    Synth synth;
    synth.prepare (44100.0, 256);

    for (int block = 0; block < 400; ++block)
    {
        Controls controls;
        // unit lies in [0, 1), so the oscillator is 0 to 4 and the filter type 0 to 2.
        controls.oscillator = (int) (unit (random) * 5.0f);
        controls.filterType = (int) (unit (random) * 3.0f);
        controls.cutoff = 20.0f + 17980.0f * unit (random);
        controls.resonance = 0.5f + 3.5f * unit (random);
        controls.vca = unit (random);
        apply (synth, controls);

        // Every seventh block has no note and every fifth has a closed gate, so ramps, silence and
        // gate edges all occur.
        const auto note = block % 7 == 0 ? -1 : 24 + (int) (unit (random) * 90.0f);
        const auto level = block % 5 == 0 ? 0.0f : unit (random);

        for (int i = 0; i < 256; ++i)
        {
            const auto out = synth.sample (note, level);
            // The bound is the amplifier level at this sample, mid-ramp included, not the value
            // last applied.
            ASSERT_LE (std::abs (out), synth.smoothedVca.getCurrentValue()) << block << ", " << i;
            ASSERT_GE (synth.envelope, 0.0f);
            ASSERT_LE (synth.envelope, 1.0f);
        }
    }
}

} // namespace
