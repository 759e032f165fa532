// The synthesiser's preparation, control intake, voice and output effects (see Synth.h for the overview).
//
// Cost per sample is the same whatever waveform or filter mode is chosen: every waveform and every filter runs,
// because the choices are crossfades. Three things keep that fixed cost down without changing the sound: the
// triangle's odd harmonics come from the one sine the sine wave needs, through Chebyshev's multiple-angle
// recurrence, instead of one sine call each; a filter's coefficients (a tan() inside the framework) are recomputed only
// when its smoothed cutoff or resonance actually moved; and a held note's pitch, phase increment and harmonic count are
// worked out once, when the note changes.
#include "sound/Synth.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vesk
{

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

// Fraction of the sample rate that bounds the cutoff, the triangle's harmonics and the phase increment: far
// enough below Nyquist that the filters stay stable and the harmonics do not fold back.
constexpr double nyquistGuard = 0.45;

constexpr int maxTriangleHarmonic = 31;     // odd harmonics 1..31, at most 16 terms
constexpr float triangleScale = 0.8105694f; // 8 / pi^2: the triangle's amplitude from its sine series

constexpr double rampSeconds = 0.02;
constexpr double delayRampSeconds = 0.05;
constexpr double envelopeSeconds = 0.0015;
constexpr double delayLineSeconds = 2.1; // longer than the longest delay of 2000 ms

// The defaults of the sound parameters; prepare() starts every smoothed control here, so a session with default
// settings ramps nothing in its first block.
constexpr int defaultOscillator = 2; // saw
constexpr int defaultFilterType = 0; // low-pass
constexpr float defaultCutoff = 4000.0f;
constexpr float defaultResonance = 0.7071f;
constexpr float defaultVca = 0.7f;
constexpr float defaultMaster = 0.6f;
constexpr float defaultReverbMix = 0.2f;
constexpr double defaultDelaySeconds = 0.375;
constexpr float defaultFeedback = 0.35f;
constexpr float defaultDelayMix = 0.0f;

// A new target replaces the old one only when it differs by more than float rounding: within the smallest
// normal float, or within the float epsilon of the larger magnitude. Non-finite values must match exactly.
bool sameTarget (float a, float b) noexcept
{
    if (!std::isfinite (a) || !std::isfinite (b))
        return a == b;

    const auto difference = std::abs (a - b);
    return difference <= std::numeric_limits<float>::min() ||
           difference <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
}

void retarget (Synth::Smoothed& smoothed, float value) noexcept
{
    if (!sameTarget (value, smoothed.getTargetValue()))
        smoothed.setTargetValue (value);
}

void startAt (Synth::Smoothed& smoothed, int rampSamples, float value) noexcept
{
    smoothed.reset (rampSamples);
    smoothed.setCurrentAndTargetValue (value);
}

// Clamps into lo..hi; a NaN (which no parameter produces) becomes lo, so that it can never reach an index.
float clampTo (float value, float lo, float hi) noexcept
{
    if (!(value >= lo))
        return lo;

    return value > hi ? hi : value;
}

// The polynomial band-limited step correction around a waveform discontinuity at t = 0 (mod 1), for a phase
// increment dt.
forcedinline double blep (double t, double dt) noexcept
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

// The waveforms, inlined into the per-sample path; Synth's public static functions forward to them.
forcedinline double sawWave (double p, double dt) noexcept
{
    return (2.0 * p - 1.0) - blep (p, dt);
}

forcedinline double squareWave (double p, double dt) noexcept
{
    const auto q = (p + 0.5) - std::floor (p + 0.5);
    return (p < 0.5 ? 1.0 : -1.0) + blep (p, dt) - blep (q, dt);
}

// The triangle's sine series, +-1/k^2 for the odd harmonics k = 1, 3, ..., 31.
constexpr double triangleSeries[16] = {
    1.0,         -1.0 / 9.0,   1.0 / 25.0,  -1.0 / 49.0,  1.0 / 81.0,  -1.0 / 121.0, 1.0 / 169.0, -1.0 / 225.0,
    1.0 / 289.0, -1.0 / 361.0, 1.0 / 441.0, -1.0 / 529.0, 1.0 / 625.0, -1.0 / 729.0, 1.0 / 841.0, -1.0 / 961.0,
};

// The triangle from sin (x), given the series with the harmonics above the guard frequency set to 0.
//
// Rather than a sine call per harmonic, sin (k x) for the odd k comes from sin (x) alone. With
// t(n) = 2 cos (n x), each obtained from the last by t(2n) = t(n)^2 - 2 starting from t(2) = 2 - 4 sin^2 (x),
// sin ((k + n) x) = t(n) sin (k x) + sin ((n - k) x) doubles the set of known harmonics at each step:
// {1} -> {1, 3} -> {1 .. 7} -> {1 .. 15} -> {1 .. 31}. Four short steps instead of a chain of fifteen let the
// processor work on many harmonics at once. Summed in double precision, the result stays well within 1e-6 of
// the direct sines summed in single precision.
forcedinline float triangleWave (double sine, const double* series) noexcept
{
    const auto t2 = 2.0 - 4.0 * sine * sine;
    const auto t4 = t2 * t2 - 2.0;
    const auto t8 = t4 * t4 - 2.0;
    const auto t16 = t8 * t8 - 2.0;

    double s[16]; // sin (x), sin (3x), ..., sin (31x)
    s[0] = sine;
    s[1] = (t2 + 1.0) * sine;
    s[2] = t4 * s[0] + s[1];
    s[3] = t4 * s[1] + s[0];

    for (int i = 0; i < 4; ++i)
        s[4 + i] = t8 * s[i] + s[3 - i];

    for (int i = 0; i < 8; ++i)
        s[8 + i] = t16 * s[i] + s[7 - i];

    double sums[4] = {0.0, 0.0, 0.0, 0.0};

    for (int i = 0; i < 16; ++i)
        sums[i & 3] += s[i] * series[i];

    return (float) ((sums[0] + sums[1]) + (sums[2] + sums[3])) * triangleScale;
}

// The series for a note with the given number of harmonics below the guard frequency.
void maskedSeries (int harmonics, double* series) noexcept
{
    for (int i = 0; i < 16; ++i)
        series[i] = i < harmonics ? triangleSeries[i] : 0.0;
}
} // namespace

//==============================================================================
void Synth::prepare (double newSampleRate, int maxBlockSize)
{
    sampleRate = newSampleRate;
    reverb.setSampleRate (sampleRate);

    const juce::dsp::ProcessSpec oneChannel{sampleRate, (juce::uint32) std::max (maxBlockSize, 1), 1};
    const juce::dsp::StateVariableTPTFilterType types[] = {juce::dsp::StateVariableTPTFilterType::lowpass,
                                                           juce::dsp::StateVariableTPTFilterType::highpass,
                                                           juce::dsp::StateVariableTPTFilterType::bandpass};

    for (size_t i = 0; i < filters.size(); ++i)
    {
        filters[i].prepare (oneChannel);
        filters[i].setType (types[i]);
    }

    const auto ramp = (int) std::floor (rampSeconds * sampleRate);
    startAt (smoothedDelay, (int) std::floor (delayRampSeconds * sampleRate),
             (float) (defaultDelaySeconds * sampleRate));
    startAt (smoothedFeedback, ramp, defaultFeedback);
    startAt (smoothedDelayMix, ramp, defaultDelayMix);

    for (size_t k = 0; k < waveWeights.size(); ++k)
        startAt (waveWeights[k], ramp, (int) k == defaultOscillator ? 1.0f : 0.0f);

    for (size_t k = 0; k < filterWeights.size(); ++k)
        startAt (filterWeights[k], ramp, (int) k == defaultFilterType ? 1.0f : 0.0f);

    startAt (smoothedCutoff, ramp, defaultCutoff);
    startAt (smoothedResonance, ramp, defaultResonance);
    startAt (smoothedVca, ramp, defaultVca);
    startAt (smoothedMaster, ramp, defaultMaster);
    startAt (smoothedReverbMix, ramp, defaultReverbMix);

    const auto lineLength = (size_t) std::ceil (delayLineSeconds * sampleRate) + 2;
    delayLeft.assign (lineLength, 0.0f);
    delayRight.assign (lineLength, 0.0f);
    writePos = 0;

    phase = 0.0;
    envelope = 0.0f;
    retune();
    envelopeCoefficient = (float) (1.0 - std::exp (-1.0 / (envelopeSeconds * sampleRate)));

    reverb.reset();

    for (auto& filter : filters)
        filter.reset();
}

void Synth::reset() noexcept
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

//==============================================================================
void Synth::controls (int oscillator, int filterType, float cutoff, float resonance, float vca, float reverbMix,
                      float reverbSize, float reverbDamping, float master, float delayTime, float delayFeedback,
                      float delayMix) noexcept
{
    // An index outside the choices fades that whole bank out.
    for (size_t k = 0; k < waveWeights.size(); ++k)
        retarget (waveWeights[k], (int) k == oscillator ? 1.0f : 0.0f);

    for (size_t k = 0; k < filterWeights.size(); ++k)
        retarget (filterWeights[k], (int) k == filterType ? 1.0f : 0.0f);

    auto limitedCutoff = std::min (cutoff, (float) (nyquistGuard * sampleRate));

    if (limitedCutoff < 20.0f)
        limitedCutoff = 20.0f;

    retarget (smoothedCutoff, limitedCutoff);
    retarget (smoothedResonance, resonance);
    retarget (smoothedVca, vca);

    // Delay length in samples, from 20 ms up to the 2000 ms the lines were sized for.
    retarget (smoothedDelay, clampTo (delayTime, 20.0f, 2000.0f) * (float) sampleRate * 0.001f);
    retarget (smoothedFeedback, clampTo (delayFeedback, 0.0f, 0.9f));
    retarget (smoothedDelayMix, clampTo (delayMix, 0.0f, 1.0f));
    retarget (smoothedReverbMix, reverbMix);
    retarget (smoothedMaster, master);

    juce::Reverb::Parameters parameters;
    parameters.roomSize = reverbSize;
    parameters.damping = reverbDamping;
    parameters.wetLevel = 1.0f;
    parameters.dryLevel = 0.0f;
    parameters.width = 1.0f;
    parameters.freezeMode = 0.0f;
    reverb.setParameters (parameters);
}

//==============================================================================
double Synth::saw (double p, double dt) noexcept
{
    return sawWave (p, dt);
}

double Synth::square (double p, double dt) noexcept
{
    return squareWave (p, dt);
}

float Synth::triangle (double sine, int harmonics) noexcept
{
    double series[16];
    maskedSeries (harmonics, series);
    return triangleWave (sine, series);
}

int Synth::triangleHarmonics (double noteFrequency, double rate) noexcept
{
    const auto limit = nyquistGuard * rate;
    auto count = 0;

    for (auto k = 1; k <= maxTriangleHarmonic && k * noteFrequency < limit; k += 2)
        ++count;

    return count;
}

void Synth::retune() noexcept
{
    phaseIncrement = std::min (frequency / sampleRate, nyquistGuard);
    maskedSeries (triangleHarmonics (frequency, sampleRate), triangleTerms.data());
}

float Synth::sample (int note, float level) noexcept
{
    if (note >= 0 && note != frequencyNote)
    {
        frequency = juce::MidiMessage::getMidiNoteInHertz (note, 440.0);
        frequencyNote = note;
        retune();
    }

    const auto dt = phaseIncrement;
    const auto p = phase;

    const auto x = twoPi * p;
    const auto sine = std::sin (x);
    const auto tri = triangleWave (sine, triangleTerms.data());

    auto n = noiseState;
    n ^= n << 13;
    n ^= n >> 17;
    n ^= n << 5;
    noiseState = n;
    const auto noise = (double) n / 4294967295.0 * 2.0 - 1.0;

    const auto w0 = waveWeights[0].getNextValue();
    const auto w1 = waveWeights[1].getNextValue();
    const auto w2 = waveWeights[2].getNextValue();
    const auto w3 = waveWeights[3].getNextValue();
    const auto w4 = waveWeights[4].getNextValue();
    const auto osc = (float) sine * w0 + tri * w1 + (float) sawWave (p, dt) * w2 + (float) squareWave (p, dt) * w3 +
                     (float) noise * w4;

    phase = (p + dt) - std::floor (p + dt);

    const auto fc = smoothedCutoff.getNextValue();
    const auto r = smoothedResonance.getNextValue();

    float y[3];
    float v[3];

    for (size_t i = 0; i < filters.size(); ++i)
    {
        auto& filter = filters[i];

        // Each set call recomputes a tan(); skipping an unchanged value leaves the coefficients as they were.
        if (filter.getCutoffFrequency() != fc)
            filter.setCutoffFrequency (fc);

        if (filter.getResonance() != r)
            filter.setResonance (r);

        y[i] = filter.processSample (0, osc);
        v[i] = filterWeights[i].getNextValue();
    }

    envelope = envelope + (level - envelope) * envelopeCoefficient;
    const auto g = smoothedVca.getNextValue();

    // The band-pass peaks at a gain equal to the resonance: dividing by it gives unity at the cutoff.
    return std::tanh (0.3f * (y[0] * v[0] + y[1] * v[1] + (y[2] / r) * v[2])) * envelope * g;
}

//==============================================================================
void Synth::finish (juce::AudioBuffer<float>& buffer) noexcept
{
    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();

    if (numSamples <= 0 || numChannels <= 0 || delayLeft.empty())
        return;

    auto* left = buffer.getWritePointer (0);
    auto* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;

    const auto length = (std::uint64_t) delayLeft.size();
    auto* lineLeft = delayLeft.data();
    auto* lineRight = delayRight.data();

    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = left[i];
        const auto delay = smoothedDelay.getNextValue();
        const auto w = writePos;

        auto position = (double) w - (double) delay;

        if (position < 0.0)
            position += (double) length;

        auto j = (std::uint64_t) position;
        const auto f = position - (double) j;

        if (j >= length) // unreachable for delays of 20 ms or more; keeps the index inside the line regardless
            j -= length;

        const auto j1 = j + 1 == length ? 0 : j + 1;
        const auto dl = (float) (lineLeft[j] * (1.0 - f) + lineLeft[j1] * f);
        const auto dr = (float) (lineRight[j] * (1.0 - f) + lineRight[j1] * f);

        const auto fb = smoothedFeedback.getNextValue();
        const auto m = smoothedDelayMix.getNextValue();

        lineLeft[w] = std::tanh (x + fb * dr);
        lineRight[w] = fb * dl;
        writePos = w + 1 == length ? 0 : w + 1;

        const auto delayL = (1.0f - m) * x + m * dl;
        const auto delayR = (1.0f - m) * x + m * dr;

        auto reverbL = delayL;
        auto reverbR = delayR;
        reverb.processStereo (&reverbL, &reverbR, 1);

        const auto rm = smoothedReverbMix.getNextValue();
        const auto g = smoothedMaster.getNextValue();
        const auto outL = g * ((1.0f - rm) * delayL + rm * reverbL);
        const auto outR = g * ((1.0f - rm) * delayR + rm * reverbR);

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

} // namespace vesk
