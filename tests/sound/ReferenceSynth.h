// The synthesiser written the plain way, as the yardstick for vesk::Synth's shortcuts: every smoothed control
// stepped on every sample, the note's frequency and the filter coefficients recomputed on every sample, the
// framework filters' own processSample, the phase wrapped with floor(), and the output effects taken one sample
// at a time with one reverb call per sample. Only the triangle is shared: Synth::triangle, held to the direct sine
// series by its own test. Everything else is written out here independently, so a test can require vesk::Synth
// to give the very same bits.
#pragma once

#include "sound/Synth.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vesk::test
{

// Public members let a test read or set any state to line it up with vesk::Synth. prepare must run
// before sample or finish, since it sizes the delay lines that finish indexes and wraps against.
class ReferenceSynth
{
public:
    using Smoothed = Synth::Smoothed;

    // Sets every smoothed control to its default with no ramp pending. Ramps last 20 ms (floor
    // (0.02 * 44100) = 882 samples at 44.1 kHz), except the delay time's, which lasts 50 ms and
    // starts at 0.375 * rate samples, that is 375 ms.
    void prepare (double newSampleRate, int maxBlockSize)
    {
        sampleRate = newSampleRate;
        reverb.setSampleRate (sampleRate);

        // One channel and a block size of at least 1, since each filter takes one mono sample at a
        // time.
        const juce::dsp::ProcessSpec oneChannel{sampleRate, (juce::uint32) std::max (maxBlockSize, 1), 1};
        const juce::dsp::StateVariableTPTFilterType types[] = {juce::dsp::StateVariableTPTFilterType::lowpass,
                                                               juce::dsp::StateVariableTPTFilterType::highpass,
                                                               juce::dsp::StateVariableTPTFilterType::bandpass};

        for (size_t i = 0; i < 3; ++i)
        {
            filters[i].prepare (oneChannel);
            filters[i].setType (types[i]);
        }

        const auto ramp = (int) std::floor (0.02 * sampleRate);
        startAt (smoothedDelay, (int) std::floor (0.05 * sampleRate), (float) (0.375 * sampleRate));
        startAt (smoothedFeedback, ramp, 0.35f);
        startAt (smoothedDelayMix, ramp, 0.0f);

        // Wave 2 (saw, in the mix order sine, triangle, saw, square, noise) and filter 0, the
        // lowpass, start fully on.
        for (size_t k = 0; k < 5; ++k)
            startAt (waveWeights[k], ramp, k == 2 ? 1.0f : 0.0f);

        for (size_t k = 0; k < 3; ++k)
            startAt (filterWeights[k], ramp, k == 0 ? 1.0f : 0.0f);

        startAt (smoothedCutoff, ramp, 4000.0f);
        startAt (smoothedResonance, ramp, 0.7071f);
        startAt (smoothedVca, ramp, 0.7f);
        startAt (smoothedMaster, ramp, 0.6f);
        startAt (smoothedReverbMix, ramp, 0.2f);

        // Room for the longest delay, 2000 ms, plus slack for the interpolation: ceil (2.1 *
        // 44100) + 2 = 92612 samples.
        const auto length = (size_t) std::ceil (2.1 * sampleRate) + 2;
        delayLeft.assign (length, 0.0f);
        delayRight.assign (length, 0.0f);
        writePos = 0;

        phase = 0.0;
        envelope = 0.0f;
        // One-pole coefficient for a 1.5 ms time constant. At 44.1 kHz that is 66.15 samples,
        // giving about 0.015.
        envelopeCoefficient = (float) (1.0 - std::exp (-1.0 / (0.0015 * sampleRate)));
        reverb.reset();

        for (auto& filter : filters)
            filter.reset();
    }

    // Clears the audio state but leaves the smoothers, the note frequency and the noise state as
    // they are.
    void reset()
    {
        phase = 0.0;
        envelope = 0.0f;
        writePos = 0;
        std::fill (delayLeft.begin(), delayLeft.end(), 0.0f);
        std::fill (delayRight.begin(), delayRight.end(), 0.0f);
        reverb.reset();

        for (auto& filter : filters)
            filter.reset();
    }

    void controls (int oscillator, int filterType, float cutoff, float resonance, float vca, float reverbMix,
                   float reverbSize, float reverbDamping, float master, float delayTime, float delayFeedback,
                   float delayMix)
    {
        // One-hot weights: the chosen index ramps to 1 and the others to 0. An index outside the
        // range ramps all of them to 0.
        for (int k = 0; k < 5; ++k)
            retarget (waveWeights[(size_t) k], k == oscillator ? 1.0f : 0.0f);

        for (int k = 0; k < 3; ++k)
            retarget (filterWeights[(size_t) k], k == filterType ? 1.0f : 0.0f);

        // Cutoff is held between 20 Hz and 0.45 of the rate, which is 19845 Hz at 44.1 kHz.
        auto c = std::min (cutoff, (float) (0.45 * sampleRate));

        if (c < 20.0f)
            c = 20.0f;

        retarget (smoothedCutoff, c);
        retarget (smoothedResonance, resonance);
        retarget (smoothedVca, vca);
        // Delay time in milliseconds becomes samples: 500 ms at 48 kHz is 24000 samples.
        retarget (smoothedDelay, clampTo (delayTime, 20.0f, 2000.0f) * (float) sampleRate * 0.001f);
        retarget (smoothedFeedback, clampTo (delayFeedback, 0.0f, 0.9f));
        retarget (smoothedDelayMix, clampTo (delayMix, 0.0f, 1.0f));
        retarget (smoothedReverbMix, reverbMix);
        retarget (smoothedMaster, master);

        // The reverb runs fully wet with no dry signal. The dry and wet balance is made in finish
        // from smoothedReverbMix.
        juce::Reverb::Parameters parameters;
        parameters.roomSize = reverbSize;
        parameters.damping = reverbDamping;
        parameters.wetLevel = 1.0f;
        parameters.dryLevel = 0.0f;
        parameters.width = 1.0f;
        parameters.freezeMode = 0.0f;
        reverb.setParameters (parameters);
    }

    // Gives one voice sample and steps every voice smoother once. A negative note keeps the last
    // frequency.
    float sample (int note, float level)
    {
        if (note >= 0)
            frequency = juce::MidiMessage::getMidiNoteInHertz (note, 440.0);

        // Phase step per sample, capped at 0.45 of a cycle.
        const auto dt = std::min (frequency / sampleRate, 0.45);
        const auto p = phase;

        const auto sine = std::sin (6.283185307179586476925286766559 * p);

        auto harmonics = 0;

        // Counts the odd harmonics up to 31 that stay below 0.45 of the rate. At 44.1 kHz a 1000
        // Hz note keeps 1 to 19, ten of them.
        for (auto k = 1; k <= 31 && k * frequency < 0.45 * sampleRate; k += 2)
            ++harmonics;

        const auto tri = Synth::triangle (sine, harmonics);
        // A naive saw from the phase with the polyBLEP step removed at the wrap. The square gets
        // one correction at p = 0 and the opposite one at p = 0.5, through the half-shifted phase
        // q.
        const auto saw = (2.0 * p - 1.0) - blep (p, dt);
        const auto q = (p + 0.5) - std::floor (p + 0.5);
        const auto square = (p < 0.5 ? 1.0 : -1.0) + blep (p, dt) - blep (q, dt);

        // A 32-bit xorshift with shifts 13, 17 and 5. Dividing by 2^32 - 1 maps the state onto -1
        // to 1.
        noiseState ^= noiseState << 13;
        noiseState ^= noiseState >> 17;
        noiseState ^= noiseState << 5;
        const auto noise = (double) noiseState / 4294967295.0 * 2.0 - 1.0;

        // Every weight steps once per sample whether or not it is in use, so all five ramps
        // advance together.
        const auto w0 = waveWeights[0].getNextValue();
        const auto w1 = waveWeights[1].getNextValue();
        const auto w2 = waveWeights[2].getNextValue();
        const auto w3 = waveWeights[3].getNextValue();
        const auto w4 = waveWeights[4].getNextValue();
        const auto osc = (float) sine * w0 + tri * w1 + (float) saw * w2 + (float) square * w3 + (float) noise * w4;

        // The waves above use the old phase; the wrap with floor comes after them.
        phase = (p + dt) - std::floor (p + dt);

        const auto fc = smoothedCutoff.getNextValue();
        const auto r = smoothedResonance.getNextValue();
        float y[3], v[3];

        // Cutoff and resonance are set on all three filters every sample, and all three filter the
        // same oscillator sample, so a change of filter type only moves the weights.
        for (size_t i = 0; i < 3; ++i)
        {
            filters[i].setCutoffFrequency (fc);
            filters[i].setResonance (r);
            y[i] = filters[i].processSample (0, osc);
            v[i] = filterWeights[i].getNextValue();
        }

        envelope = envelope + (level - envelope) * envelopeCoefficient;
        const auto g = smoothedVca.getNextValue();
        // The bandpass output is divided by the resonance before mixing. The sum is driven into
        // tanh at 0.3, then scaled by the envelope and the VCA gain.
        return std::tanh (0.3f * (y[0] * v[0] + y[1] * v[1] + (y[2] / r) * v[2])) * envelope * g;
    }

    // Runs the effects in place over a buffer whose first channel holds the voice. With one
    // channel, the stereo result is averaged back into it.
    void finish (juce::AudioBuffer<float>& buffer)
    {
        const auto length = delayLeft.size();
        auto* left = buffer.getWritePointer (0);
        auto* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : nullptr;

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto x = left[i];
            const auto delay = smoothedDelay.getNextValue();

            // The read position trails the write position by the smoothed delay, wrapped at the
            // line length. Length 92612, writePos 10 and delay 16537.5 give 76084.5, so j = 76084
            // and f = 0.5 averages two neighbours.
            auto position = (double) writePos - (double) delay;

            if (position < 0.0)
                position += (double) length;

            const auto j = (size_t) position;
            const auto f = position - (double) j;
            const auto j1 = (j + 1) % length;
            const auto dl = (float) (delayLeft[j] * (1.0 - f) + delayLeft[j1] * f);
            const auto dr = (float) (delayRight[j] * (1.0 - f) + delayRight[j1] * f);

            const auto fb = smoothedFeedback.getNextValue();
            const auto m = smoothedDelayMix.getNextValue();

            // Cross feedback: the left line takes the input plus the right tap, saturated, and the
            // right line takes the left tap, so echoes alternate sides.
            delayLeft[writePos] = std::tanh (x + fb * dr);
            delayRight[writePos] = fb * dl;
            writePos = (writePos + 1) % length;

            const auto l = (1.0f - m) * x + m * dl;
            const auto r = (1.0f - m) * x + m * dr;
            auto wetL = l;
            auto wetR = r;
            // The reverb gets one sample per call, on copies, so the dry l and r remain for the
            // mix below.
            reverb.processStereo (&wetL, &wetR, 1);

            const auto rm = smoothedReverbMix.getNextValue();
            const auto g = smoothedMaster.getNextValue();
            const auto outL = g * ((1.0f - rm) * l + rm * wetL);
            const auto outR = g * ((1.0f - rm) * r + rm * wetR);

            if (right == nullptr)
            {
                left[i] = (outL + outR) * 0.5f;
            }
            else
            {
                left[i] = outL;
                right[i] = outR;
            }
        }
    }

    double sampleRate = 44100.0;
    // Middle C (note 60), used until a note of 0 or more is passed to sample.
    double frequency = 261.625565;
    double phase = 0.0;
    float envelope = 0.0f;
    float envelopeCoefficient = 0.0f;
    // Seed for the xorshift. A zero state would stay at zero.
    std::uint32_t noiseState = 0x0927AFB1u;
    std::array<juce::dsp::StateVariableTPTFilter<float>, 3> filters;
    std::array<Smoothed, 5> waveWeights;
    std::array<Smoothed, 3> filterWeights;
    Smoothed smoothedCutoff, smoothedResonance, smoothedVca, smoothedMaster, smoothedReverbMix;
    Smoothed smoothedDelay, smoothedFeedback, smoothedDelayMix;
    std::vector<float> delayLeft, delayRight;
    // The next slot to write in both delay lines; finish wraps it at their length.
    size_t writePos = 0;
    juce::Reverb reverb;

private:
    // PolyBLEP residual, nonzero only within dt of the wrap. After the wrap, u = t / dt runs from
    // 0 to 1 and the value rises from -1 to 0, for example -0.25 at half a step. Before the wrap,
    // u² + 2u + 1 rises from 0 to 1 as t reaches 1.
    static double blep (double t, double dt)
    {
        if (t < dt)
        {
            const auto u = t / dt;
            return 2.0 * u - u * u - 1.0;
        }

        if (t > 1.0 - dt)
        {
            const auto u = (t - 1.0) / dt;
            return u * u + 2.0 * u + 1.0;
        }

        return 0.0;
    }

    static float clampTo (float value, float lo, float hi)
    {
        // A NaN fails the comparison and becomes lo.
        if (!(value >= lo))
            return lo;

        return value > hi ? hi : value;
    }

    // A new target is taken only when it differs from the old one by more than float rounding.
    static void retarget (Smoothed& smoothed, float value)
    {
        const auto old = smoothed.getTargetValue();
        auto same = value == old;

        if (std::isfinite (value) && std::isfinite (old))
        {
            const auto difference = std::abs (value - old);
            // For example, an old target of 1.0 and a new one of 1.00000001 differ by less than
            // epsilon (about 1.19e-7), so the current ramp goes on. A non-finite value counts as
            // the same only if exactly equal.
            same = difference <= std::numeric_limits<float>::min() ||
                   difference <= std::numeric_limits<float>::epsilon() * std::max (std::abs (value), std::abs (old));
        }

        if (!same)
            smoothed.setTargetValue (value);
    }

    static void startAt (Smoothed& smoothed, int rampSamples, float value)
    {
        // Sets the ramp length, then jumps straight to the value, leaving nothing to ramp.
        smoothed.reset (rampSamples);
        smoothed.setCurrentAndTargetValue (value);
    }
};

} // namespace vesk::test
