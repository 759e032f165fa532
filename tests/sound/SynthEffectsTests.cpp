// Tests of the synthesiser's output effects and lifecycle: where the ping-pong echoes land and how loud they are,
// the delay length's glide and limits, the wet reverb and its mix, the mono fold-down, and what a new preparation
// or the bypass reset leaves behind.
#include "SynthTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace
{
using vesk::Synth;
using vesk::test::apply;
using vesk::test::Controls;
using vesk::test::runEffects;

// Builds controls that isolate the echo path: the delay fully wet, the reverb mix at zero and the
// output level at 0.8, which is the gain `g` the echo tests multiply every expected echo by. Every
// other field keeps its `Controls` default.
Controls echoOnly (float delayTime, float feedback)
{
    Controls controls;
    controls.delayTime = delayTime;
    controls.delayFeedback = feedback;
    controls.delayMix = 1.0f;
    controls.reverbMix = 0.0f;
    controls.master = 0.8f;
    return controls;
}

// A settled synthesiser: `controls` applied and every ramp finished, with silence in the delay lines.
void settle (Synth& synth, double rate, const Controls& controls)
{
    // 0.06 s of silence is 2880 samples at 48 kHz, longer than the 50 ms delay glide (2400
    // samples) and the 960-sample level ramps. Every ramp has therefore reached its target, and
    // the lines hold only zeros, before a test feeds its own input.
    synth.prepare (rate, 512);
    runEffects (synth, controls, std::vector<float> ((size_t) (0.06 * rate), 0.0f));
}

//==============================================================================
TEST (SynthEffects, ImpulseEchoesAlternateBetweenTheChannels)
{
    // The feedback a case asks for, and the value the echoes are expected to show once it is
    // limited.
    struct Case
    {
        float feedback;
        float effectiveFeedback;
    };

    // A feedback above 0.9 is held at 0.9; with 0 the right line never receives anything.
    for (const auto& c : {Case{0.5f, 0.5f}, Case{3.0f, 0.9f}, Case{0.0f, 0.0f}})
    {
        // A fresh synthesiser per case, so no echo from an earlier case can reach this run.
        Synth synth;
        // 375 ms at 48 kHz is 18000 samples, so the echoes are expected at 18000, 36000, 54000 and
        // 72000.
        const auto controls = echoOnly (375.0f, c.feedback);
        settle (synth, 48000.0, controls);

        // 80000 samples reach past the fourth echo at 72000 but stop before a fifth would arrive
        // at 90000.
        std::vector<float> input (80000, 0.0f);
        input[0] = 0.5f;
        const auto run = runEffects (synth, controls, input);

        // Each left echo is expected as tanh of what returns to the left line; each right echo is
        // the left one scaled by the feedback. With feedback 0.5 and tanh(0.5) ≈ 0.4621, the left
        // echo at 54000 is tanh(0.25 × 0.4621) ≈ 0.1150.
        const auto g = 0.8f;
        const auto fb = c.effectiveFeedback;
        const auto first = std::tanh (0.5f);
        const auto third = std::tanh (fb * fb * first);

        EXPECT_NEAR (run.left[18000], g * first, 1.0e-6f) << c.feedback;
        EXPECT_NEAR (run.right[36000], g * fb * first, 1.0e-6f) << c.feedback;
        EXPECT_NEAR (run.left[54000], g * third, 1.0e-6f) << c.feedback;
        EXPECT_NEAR (run.right[72000], g * fb * third, 1.0e-6f) << c.feedback;

        // From the numbers above, 0.1150 / 0.4621 ≈ 0.249. Each round trip through both lines
        // therefore scales the echo by about the square of the feedback.
        if (c.feedback == 0.5f)
        {
            EXPECT_NEAR (run.left[54000] / run.left[18000], 0.25f, 0.03f);
        }

        // Nothing anywhere else, not even the dry impulse.
        for (size_t i = 0; i < input.size(); ++i)
        {
            // The comparison is exact. Any leak of the dry signal, a stray echo or an echo one
            // sample off would fail here.
            if (i != 18000 && i != 54000)
            {
                ASSERT_EQ (run.left[i], 0.0f) << "left " << i << ", feedback " << c.feedback;
            }

            if (i != 36000 && i != 72000)
            {
                ASSERT_EQ (run.right[i], 0.0f) << "right " << i << ", feedback " << c.feedback;
            }
        }

        // With zero feedback, tanh(0) makes the third echo exactly zero, and the right-hand echoes
        // are zero as well.
        if (fb == 0.0f)
        {
            EXPECT_EQ (run.left[54000], 0.0f);
        }
    }
}

// With no feedback the right line only ever receives zero, while the voice still reaches the left
// channel. The run is 200 blocks of 480 samples (2 s at 48 kHz), with notes 48 to 71 and the gate
// open on 6 blocks of every 10.
TEST (SynthEffects, WithoutFeedbackTheRightChannelIsSilent)
{
    Synth synth;
    auto controls = echoOnly (120.0f, 0.0f);
    controls.vca = 1.0f;
    settle (synth, 48000.0, controls);

    juce::AudioBuffer<float> buffer (2, 480);
    auto leftEnergy = 0.0;

    for (int block = 0; block < 200; ++block)
    {
        apply (synth, controls);
        vesk::test::renderBlock (synth, buffer, 48 + block % 24, block % 10 < 6 ? 1.0f : 0.0f);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            ASSERT_EQ (buffer.getSample (1, i), 0.0f) << block << ", " << i;
            leftEnergy += buffer.getSample (0, i) * buffer.getSample (0, i);
        }
    }

    // The energy check shows the left channel carried sound, so the silent right channel is not
    // just a silent synthesiser.
    EXPECT_GT (leftEnergy, 1.0);
}

// Cases at the limits: 2000 ms is 88200 samples at 44.1 kHz and 96000 at 48 kHz. 5000 ms is
// expected to be held to 2000 ms (88200 samples). 1 ms is held to 20 ms (960 samples at 48 kHz).
// 20 ms itself gives 882 samples at 44.1 kHz.
TEST (SynthEffects, DelayTimeIsHeldBetweenTwentyMillisecondsAndTwoSeconds)
{
    struct Case
    {
        double rate;
        float delayTime;
        size_t echoAt;
    };

    const Case cases[] = {
        {44100.0, 2000.0f, 88200}, {44100.0, 5000.0f, 88200}, {48000.0, 2000.0f, 96000},
        {48000.0, 1.0f, 960},      {44100.0, 20.0f, 882},
    };

    for (const auto& c : cases)
    {
        Synth synth;
        const auto controls = echoOnly (c.delayTime, 0.0f);
        synth.prepare (c.rate, 512);
        // 4096 samples of silence (about 93 ms at 44.1 kHz) outlast the 50 ms glide from the
        // prepared length.
        runEffects (synth, controls, std::vector<float> (4096, 0.0f));

        // The input ends 100 samples after the expected echo, enough for the neighbouring samples
        // checked below.
        std::vector<float> input (c.echoAt + 100, 0.0f);
        input[0] = 0.5f;
        const auto run = runEffects (synth, controls, input, 1024);

        // The length in samples is computed in single precision, so a long or short delay may land a fraction
        // of a sample late and spill a trace of the echo into the next sample.
        const auto echo = 0.8f * std::tanh (0.5f);
        // A fractional landing splits the echo between two samples, so their sum must carry the
        // whole echo, and the first of them must carry at least 99 % of it.
        EXPECT_NEAR (run.left[c.echoAt] + run.left[c.echoAt + 1], echo, 1.0e-5f) << c.delayTime << " at " << c.rate;
        EXPECT_GT (run.left[c.echoAt], 0.99f * echo) << c.delayTime << " at " << c.rate;
        // The sample before and the one after the spill must both be silent.
        EXPECT_EQ (run.left[c.echoAt - 1], 0.0f);
        EXPECT_EQ (run.left[c.echoAt + 2], 0.0f);
    }
}

// 375 ms to 750 ms is 18000 to 36000 samples at 48 kHz and 16537.5 to 33075 at 44.1 kHz. The glide
// lasts 50 ms, which is 2400 and 2205 samples.
TEST (SynthEffects, DelayLengthGlidesLinearlyOverFiftyMilliseconds)
{
    struct Case
    {
        double rate;
        float from, to;
        int glideSamples;
    };

    for (const auto& c : {Case{48000.0, 18000.0f, 36000.0f, 2400}, Case{44100.0, 16537.5f, 33075.0f, 2205}})
    {
        Synth synth;
        synth.prepare (c.rate, 512);
        auto controls = echoOnly (375.0f, 0.0f);
        apply (synth, controls);
        // The starting length must be in place before any sample is rendered, so every step
        // counted below belongs to the new glide.
        ASSERT_EQ (synth.smoothedDelay.getCurrentValue(), c.from);

        controls.delayTime = 750.0f;
        apply (synth, controls);

        // A one-sample buffer makes each finish() advance the delay smoother by exactly one step,
        // so every step can be checked.
        juce::AudioBuffer<float> one (2, 1);

        for (int n = 1; n <= c.glideSamples; ++n)
        {
            one.clear();
            synth.finish (one);
            // Linear interpolation: at 48 kHz, step 1200 of 2400 expects 18000 + 18000 × 0.5 =
            // 27000.
            const auto expected = c.from + (c.to - c.from) * (float) n / (float) c.glideSamples;
            ASSERT_NEAR (synth.smoothedDelay.getCurrentValue(), expected, 1.0e-2f) << n << " at " << c.rate;
        }

        // The last step must land exactly on the target and stop smoothing.
        EXPECT_EQ (synth.smoothedDelay.getCurrentValue(), c.to);
        EXPECT_FALSE (synth.smoothedDelay.isSmoothing());

        // The echoes now come back after the new length.
        std::vector<float> input ((size_t) c.to + 10, 0.0f);
        input[0] = 0.5f;
        const auto run = runEffects (synth, controls, input);
        EXPECT_NEAR (run.left[(size_t) c.to], 0.8f * std::tanh (0.5f), 1.0e-6f);
    }
}

// The note lasts 10 blocks of 480 samples (4800 samples) and the mix rises at block 20 (sample
// 9600). An echo of the note starts at 18000, well after the mix has finished ramping.
TEST (SynthEffects, LinesRecordWhileTheMixIsZeroSoRaisingItReplaysRecentNotes)
{
    constexpr auto rate = 48000.0;
    Synth synth;
    auto controls = echoOnly (375.0f, 0.0f);
    controls.delayMix = 0.0f;
    controls.vca = 1.0f;
    settle (synth, rate, controls);

    // A note for 0.1 s with the delay muted, then silence; the mix goes up 0.2 s later.
    juce::AudioBuffer<float> buffer (2, 480);
    std::vector<float> voice, left;

    for (int block = 0; block < 50; ++block)
    {
        if (block == 20)
            controls.delayMix = 1.0f;

        apply (synth, controls);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            // The voice is rendered sample by sample and kept, so each echo can be compared with
            // the exact sample it repeats. Note -1 with level 0 is silence.
            const auto x = synth.sample (block < 10 ? 57 : -1, block < 10 ? 1.0f : 0.0f);
            voice.push_back (x);
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }

        // finish() applies the delay and output stage in place to the block.
        synth.finish (buffer);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            left.push_back (buffer.getSample (0, i));
    }

    auto peak = 0.0f;

    // This window is the 4800 note samples moved 18000 samples later. Each must return as 0.8 ×
    // tanh of the voice, although the mix was zero when it was recorded.
    for (size_t t = 18000; t < 18000 + 4800; ++t)
    {
        ASSERT_NEAR (left[t], 0.8f * std::tanh (voice[t - 18000]), 1.0e-6f) << t;
        peak = std::max (peak, std::abs (left[t]));
    }

    // The peak shows the replayed note was audible, not just a silent match.
    EXPECT_GT (peak, 0.1f);
}

// One second of noise spanning ±10, far beyond full scale, drives a 20 ms loop at the highest
// feedback, followed by two seconds of silence.
TEST (SynthEffects, FeedbackLoopStaysBoundedAndDiesAway)
{
    constexpr auto rate = 48000.0;
    Synth synth;
    const auto controls = echoOnly (20.0f, 0.9f);
    settle (synth, rate, controls);

    std::mt19937 random (3);
    std::uniform_real_distribution<float> loud (-10.0f, 10.0f);
    std::vector<float> input ((size_t) (3 * rate), 0.0f);

    for (size_t i = 0; i < (size_t) rate; ++i)
        input[i] = loud (random);

    juce::AudioBuffer<float> buffer (2, 480);
    auto loudPeak = 0.0f;
    auto tailPeak = 0.0f;

    for (size_t start = 0; start < input.size(); start += 480)
    {
        apply (synth, controls);

        for (int i = 0; i < 480; ++i)
        {
            buffer.setSample (0, i, input[start + (size_t) i]);
            buffer.setSample (1, i, input[start + (size_t) i]);
        }

        synth.finish (buffer);

        for (int i = 0; i < 480; ++i)
        {
            const auto magnitude = std::max (std::abs (buffer.getSample (0, i)), std::abs (buffer.getSample (1, i)));
            // 0.8 is the output level times 1, the bound the left line is checked against below.
            ASSERT_LE (magnitude, 0.8f) << start + (size_t) i;

            // The loud peak is taken from the noise second, and the tail peak from the last 0.1 s.
            if (start < (size_t) rate)
                loudPeak = std::max (loudPeak, magnitude);
            else if (start >= (size_t) (2.9 * rate))
                tailPeak = std::max (tailPeak, magnitude);
        }

        // Every 97th entry is read, spreading the check over both lines on each block. The right
        // line must stay within the 0.9 feedback times the left line's bound.
        for (size_t j = 0; j < synth.delayLeft.size(); j += 97)
        {
            ASSERT_LE (std::abs (synth.delayLeft[j]), 1.0f);
            ASSERT_LE (std::abs (synth.delayRight[j]), 0.9f);
        }
    }

    EXPECT_GT (loudPeak, 0.5f);
    // The tail must have fallen below a thousandth of the loud peak.
    EXPECT_LT (tailPeak, 1.0e-3f * loudPeak);
}

// With the reverb mix at 1 the output must be exactly the output level times the reverberator's
// wet signal, with no dry part.
TEST (SynthEffects, ReverbIsUsedFullyWetAndBlendedByItsMix)
{
    constexpr auto rate = 48000.0;
    Synth synth;
    synth.prepare (rate, 256);

    Controls controls;
    controls.reverbMix = 1.0f;
    controls.reverbSize = 0.83f;
    controls.reverbDamping = 0.27f;
    controls.master = 0.5f;
    controls.vca = 1.0f;

    // The same reverberator on its own, fed and parameterised the same way.
    juce::Reverb reference;
    // The parameters are set again on every block, matching apply() being called on every block
    // for the synthesiser.
    reference.setSampleRate (rate);
    reference.reset();
    juce::Reverb::Parameters parameters;
    parameters.roomSize = 0.83f;
    parameters.damping = 0.27f;
    parameters.wetLevel = 1.0f;
    parameters.dryLevel = 0.0f;
    parameters.width = 1.0f;
    parameters.freezeMode = 0.0f;

    juce::AudioBuffer<float> buffer (2, 256);
    auto differs = false;

    for (int block = 0; block < 100; ++block)
    {
        apply (synth, controls);
        reference.setParameters (parameters);

        std::vector<float> voice (256);

        for (int i = 0; i < 256; ++i)
        {
            voice[(size_t) i] = synth.sample (block < 40 ? 60 + block % 5 : -1, block < 40 ? 1.0f : 0.0f);
            buffer.setSample (0, i, voice[(size_t) i]);
            buffer.setSample (1, i, voice[(size_t) i]);
        }

        synth.finish (buffer);

        for (int i = 0; i < 256; ++i)
        {
            auto l = voice[(size_t) i];
            auto r = voice[(size_t) i];
            // One sample at a time, fed the same mono voice on both sides.
            reference.processStereo (&l, &r, 1);

            // The mix and output level ramps end after 960 samples.
            if (block >= 4)
            {
                // Exact equality: 0.5 is the output level, and nothing but the wet reverb reaches
                // the output.
                ASSERT_EQ (buffer.getSample (0, i), 0.5f * l) << block << ", " << i;
                ASSERT_EQ (buffer.getSample (1, i), 0.5f * r) << block << ", " << i;
                // The reverb's left and right outputs must differ somewhere, so the check covers
                // two distinct channels.
                differs = differs || l != r;
            }
        }
    }

    EXPECT_TRUE (differs) << "the reverb should widen the mono voice";
}

TEST (SynthEffects, DryPathIsTheVoiceTimesTheOutputLevel)
{
    constexpr auto rate = 44100.0;
    Synth synth;
    synth.prepare (rate, 256);

    Controls controls;
    controls.reverbMix = 0.0f;
    controls.delayMix = 0.0f;
    // The high feedback is inaudible because the delay mix is zero.
    controls.delayFeedback = 0.9f;
    controls.vca = 1.0f;

    controls.master = 0.6f;

    // Our own copy of the output level's ramp, from 0.6 to 0.25 over 882 samples once the reverb mix is down.
    Synth::Smoothed master;
    // 882 samples is 20 ms at 44.1 kHz. The first four blocks (1024 samples) outlast any ramp
    // started by the first apply().
    master.reset (882);
    master.setCurrentAndTargetValue (0.6f);

    juce::AudioBuffer<float> buffer (2, 256);
    std::vector<float> voice (256);

    for (int block = 0; block < 20; ++block)
    {
        if (block == 4)
        {
            controls.master = 0.25f;
            // Our ramp starts on the same block as the synthesiser's, and from then on it is
            // stepped once per output sample.
            master.setTargetValue (0.25f);
        }

        apply (synth, controls);

        for (int i = 0; i < 256; ++i)
        {
            voice[(size_t) i] = synth.sample (64, 1.0f);
            buffer.setSample (0, i, voice[(size_t) i]);
            buffer.setSample (1, i, voice[(size_t) i]);
        }

        synth.finish (buffer);

        if (block < 4)
            continue;

        for (int i = 0; i < 256; ++i)
        {
            const auto g = master.getNextValue();
            // Every output sample must equal the voice times our ramp bit for bit, on both
            // channels.
            ASSERT_EQ (buffer.getSample (0, i), g * voice[(size_t) i]) << block << ", " << i;
            ASSERT_EQ (buffer.getSample (1, i), g * voice[(size_t) i]) << block << ", " << i;
        }
    }

    // 16 blocks of 256 samples outlast the 882-sample ramp, so the level has settled on 0.25.
    EXPECT_EQ (synth.smoothedMaster.getCurrentValue(), 0.25f);
}

TEST (SynthEffects, MonoOutputIsTheAverageOfTheStereoPair)
{
    // Two synthesisers receive identical controls, notes and gates. One finishes into two
    // channels, the other into one.
    Synth stereo, mono;
    stereo.prepare (48000.0, 300);
    mono.prepare (48000.0, 300);

    Controls controls;
    controls.delayMix = 0.5f;
    controls.delayFeedback = 0.6f;
    controls.delayTime = 90.0f;
    controls.reverbMix = 0.5f;
    controls.vca = 1.0f;

    juce::AudioBuffer<float> pair (2, 300), single (1, 300);
    auto sides = 0.0f;

    for (int block = 0; block < 100; ++block)
    {
        apply (stereo, controls);
        apply (mono, controls);
        const auto note = 50 + block % 12;
        const auto level = block % 4 == 3 ? 0.0f : 1.0f;
        vesk::test::renderBlock (stereo, pair, note, level);
        vesk::test::renderBlock (mono, single, note, level);

        for (int i = 0; i < 300; ++i)
        {
            const auto l = pair.getSample (0, i);
            const auto r = pair.getSample (1, i);
            // The single channel must be the exact average of the pair.
            ASSERT_EQ (single.getSample (0, i), (l + r) * 0.5f) << block << ", " << i;
            sides = std::max (sides, std::abs (l - r));
        }
    }

    // The echoes and reverb must make the pair differ by more than 0.01, so the average is not
    // trivially equal to either channel.
    EXPECT_GT (sides, 0.01f);
}

TEST (SynthEffects, AnEmptyBlockChangesNothing)
{
    Synth synth;
    synth.prepare (48000.0, 512);

    Controls controls;
    controls.master = 0.1f;
    controls.delayTime = 1000.0f;
    apply (synth, controls);

    // A zero-sample block passed to finish().
    juce::AudioBuffer<float> empty (2, 0);
    synth.finish (empty);

    // Nothing advanced: the write position is still 0. The output level still sits at its prepared
    // 0.6 and is still ramping towards 0.1. The delay length still holds the prepared 18000 rather
    // than moving towards the 1000 ms setting.
    EXPECT_EQ (synth.writePos, 0u);
    EXPECT_EQ (synth.smoothedMaster.getCurrentValue(), 0.6f);
    EXPECT_EQ (synth.smoothedDelay.getCurrentValue(), 18000.0f);
    EXPECT_TRUE (synth.smoothedMaster.isSmoothing());
}

//==============================================================================
TEST (SynthLifecycle, PrepareSizesTheLinesAndRestoresDefaultsButKeepsPitchAndNoise)
{
    Synth synth;
    synth.prepare (44100.0, 512);
    // Both sizes are 2.1 times the rate plus 2: 92612 at 44.1 kHz here and 100802 at 48 kHz below.
    // Either size exceeds the 2 s longest delay.
    EXPECT_EQ (synth.delayLeft.size(), 92612u);
    EXPECT_EQ (synth.delayRight.size(), 92612u);

    Controls controls;
    controls.oscillator = 4;
    controls.master = 0.9f;
    controls.delayTime = 1200.0f;
    controls.delayMix = 0.7f;
    controls.cutoff = 300.0f;

    juce::AudioBuffer<float> buffer (2, 512);

    for (int block = 0; block < 20; ++block)
    {
        apply (synth, controls);
        vesk::test::renderBlock (synth, buffer, 76, 1.0f);
    }

    // Noise state and pitch are captured after a long render, so the equalities after prepare()
    // show they were kept.
    const auto noise = synth.noiseState;
    const auto frequency = synth.frequency;
    // The noise state must differ from this constant, so that keeping it is distinguishable from
    // setting it to that value.
    EXPECT_NE (noise, 0x0927AFB1u);

    // A new rate and a smaller block size.
    synth.prepare (48000.0, 128);

    EXPECT_EQ (synth.delayLeft.size(), 100802u);
    EXPECT_EQ (synth.delayRight.size(), 100802u);
    EXPECT_TRUE (std::all_of (synth.delayLeft.begin(), synth.delayLeft.end(), [] (float v) { return v == 0.0f; }));
    EXPECT_TRUE (std::all_of (synth.delayRight.begin(), synth.delayRight.end(), [] (float v) { return v == 0.0f; }));
    EXPECT_EQ (synth.writePos, 0u);
    EXPECT_EQ (synth.phase, 0.0);
    EXPECT_EQ (synth.envelope, 0.0f);
    EXPECT_NEAR (synth.envelopeCoefficient, 1.0 - std::exp (-1.0 / 72.0), 1.0e-7);
    EXPECT_EQ (synth.noiseState, noise);
    EXPECT_EQ (synth.frequency, frequency);

    // The controls are back at their prepared defaults, set without a ramp, as the final check
    // confirms.
    EXPECT_EQ (synth.smoothedDelay.getCurrentValue(), 18000.0f);
    EXPECT_EQ (synth.smoothedMaster.getCurrentValue(), 0.6f);
    EXPECT_EQ (synth.smoothedCutoff.getCurrentValue(), 4000.0f);
    EXPECT_EQ (synth.smoothedDelayMix.getCurrentValue(), 0.0f);
    EXPECT_EQ (synth.waveWeights[2].getCurrentValue(), 1.0f);
    EXPECT_EQ (synth.waveWeights[4].getCurrentValue(), 0.0f);
    EXPECT_FALSE (synth.smoothedMaster.isSmoothing());
}

// Sixty blocks of 512 samples at high feedback and full room size fill the delay lines and the
// reverb before the reset.
TEST (SynthLifecycle, BypassResetSilencesEveryTailButKeepsTheControls)
{
    constexpr auto rate = 48000.0;
    Synth synth;
    synth.prepare (rate, 512);

    Controls controls;
    controls.delayMix = 1.0f;
    controls.delayFeedback = 0.9f;
    controls.reverbMix = 1.0f;
    controls.reverbSize = 1.0f;
    controls.master = 0.9f;
    controls.vca = 1.0f;

    juce::AudioBuffer<float> buffer (2, 512);

    for (int block = 0; block < 60; ++block)
    {
        apply (synth, controls);
        vesk::test::renderBlock (synth, buffer, 45 + block % 7, 1.0f);
    }

    const auto noise = synth.noiseState;
    const auto frequency = synth.frequency;
    // The reset clears the oscillator phase, the envelope and the write position. The noise state,
    // the pitch and the current control values stay as they were.
    synth.reset();

    EXPECT_EQ (synth.phase, 0.0);
    EXPECT_EQ (synth.envelope, 0.0f);
    EXPECT_EQ (synth.writePos, 0u);
    EXPECT_EQ (synth.noiseState, noise);
    EXPECT_EQ (synth.frequency, frequency);
    EXPECT_EQ (synth.smoothedMaster.getCurrentValue(), 0.9f);
    EXPECT_EQ (synth.smoothedDelayMix.getCurrentValue(), 1.0f);

    // Without reset the delay and reverb would ring for seconds; after it, a closed gate is silent at once.
    for (int block = 0; block < 200; ++block)
    {
        apply (synth, controls);
        vesk::test::renderBlock (synth, buffer, -1, 0.0f);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            ASSERT_EQ (buffer.getSample (0, i), 0.0f) << block << ", " << i;
            ASSERT_EQ (buffer.getSample (1, i), 0.0f) << block << ", " << i;
        }
    }
}

} // namespace
