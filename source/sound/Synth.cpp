// The synthesiser's preparation, control intake, voice and output effects (see Synth.h for the overview).
//
// The choices of waveform and filter mode are crossfades, so while one runs every waveform and every filter mode
// with a weight is worked out. What keeps the cost down:
// - the sine and the two tanh saturations come from the inline curves of Curves.h instead of the C library, within
//   a unit or two in the last place of a sample (the plain synthesiser of the tests holds the sound to it);
// - the triangle's odd harmonics come from the one sine the sine wave needs, through Chebyshev's multiple-angle
//   recurrence, instead of one sine call each (within 1e-6 of the plain sum), and neither is worked out while both
//   their weights are 0 (a zero in the mix either way);
// - between crossfades, the one waveform and the one filter mode heard are worked out alone: the mix would only add
//   zeros to them;
// - the three filters share one state, which they always have in common, and step once per sample;
// - a held note's pitch, phase increment and harmonic count are worked out once, when the note changes;
// - the filters' coefficients (a tan()) are recomputed only when the smoothed cutoff or resonance actually moved,
//   and once no voice control ramps, the smoothers are not stepped at all;
// - finish() runs the delay over a whole run of samples, then the reverb over the run (itself a run at a time,
//   Reverb.h), then the mix, with the smoothed effect controls read once per run when none of them ramps; while
//   the delay length holds, the delay takes four samples at a time between the places where its lines wrap round;
//   while the delay is longer than the run, the saturation of the left line's input waits for the end of the run and
//   is worked out for all of it at once, in vectors.
#include "sound/Synth.h"

#include "sound/Curves.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace vesk
{

namespace
{
// Fraction of the sample rate that bounds the cutoff, the triangle's harmonics and the phase increment: far
// enough below Nyquist that the filters stay stable and the harmonics do not fold back.
constexpr double nyquistGuard = 0.45;

constexpr int maxTriangleHarmonic = 31;     // odd harmonics 1..31, at most 16 terms
constexpr float triangleScale = 0.8105694f; // 8 / pi^2: the triangle's amplitude from its sine series

constexpr double rampSeconds = 0.02;
constexpr double delayRampSeconds = 0.05;
constexpr double envelopeSeconds = 0.0015;
constexpr double delayLineSeconds = 2.1; // longer than the longest delay of 2000 ms

// finish() works through a block in runs of at most this many samples: long enough that the per-run work
// vanishes, short enough that the four scratch arrays of a run (8 KB) stay in the first-level cache.
constexpr int maxEffectsRun = 512;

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

// x - floor (x), the fractional part. The phase sums this is used on lie in 0 .. 2, where the two cases give
// exactly what the subtraction of floor (x) gives (x - 0 is x, x - 1 is exact); anything else takes the general
// route.
forcedinline double wrapPhase (double x) noexcept
{
    if (x >= 0.0 && x < 1.0)
        return x;

    if (x >= 1.0 && x < 2.0)
        return x - 1.0;

    return x - std::floor (x);
}

//==============================================================================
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

// The noise from the generator's state: -1..1.
forcedinline double noiseOf (std::uint32_t bits) noexcept
{
    return (double) bits / 4294967295.0 * 2.0 - 1.0;
}

// The waveforms, inlined into the per-sample path; Synth's public static functions forward to them.
forcedinline double sawWave (double p, double dt) noexcept
{
    return (2.0 * p - 1.0) - blep (p, dt);
}

forcedinline double squareWave (double p, double dt) noexcept
{
    return (p < 0.5 ? 1.0 : -1.0) + blep (p, dt) - blep (wrapPhase (p + 0.5), dt);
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

// The index of the weight that is exactly 1 while every other is exactly 0, or -1.
template <size_t size>
int soleIndex (const std::array<float, size>& weights) noexcept
{
    int sole = -1;

    for (size_t k = 0; k < size; ++k)
    {
        if (weights[k] == 1.0f && sole < 0)
            sole = (int) k;
        else if (weights[k] != 0.0f)
            return -1;
    }

    return sole;
}

// The series for a note with the given number of harmonics below the guard frequency.
void maskedSeries (int harmonics, double* series) noexcept
{
    for (int i = 0; i < 16; ++i)
        series[i] = i < harmonics ? triangleSeries[i] : 0.0;
}

//==============================================================================
#if defined(__GNUC__) || defined(__clang__)
#define VESK_STEADY_ECHO 1

// A steady stretch of the delay: samples for which the delay length stays the same, so that the read position
// moves on by exactly one sample with the write position and keeps its fraction f, and neither position wraps
// round. Each sample takes the operations of the one-sample loop in Synth::echo, in the same order, but nothing
// carries over from one sample to the next (the left line's input is saturated later, and nothing read here is
// written here), so four samples go side by side, in the lanes of vectors.
struct SteadyStretch
{
    const float* input;    // the voice
    const float* readLeft; // each line from its read position on, one sample more than count
    const float* readRight;
    float* writeRight; // the right line from its write position on
    float* saturate;   // the left line's input, before its tanh
    float* outLeft;    // the echo's two outputs
    float* outRight;
    int count;   // a multiple of 4
    double f;    // the read position's fraction
    float fb, m; // feedback and mix
};

// Four samples as floats and as doubles; every operation works on each lane exactly as on a number of its own. No
// function takes or returns one by value.
typedef float FourFloats __attribute__ ((vector_size (16)));
typedef double FourDoubles __attribute__ ((vector_size (32)));

// One line's tap for four samples: the interpolation of the one-sample loop, lane by lane.
forcedinline void tapFour (FourFloats& tap, const float* line, const FourDoubles& keep, const FourDoubles& f) noexcept
{
    FourFloats here, next;
    std::memcpy (&here, line, sizeof (here));
    std::memcpy (&next, line + 1, sizeof (next));
    const FourDoubles sum =
        __builtin_convertvector (here, FourDoubles) * keep + __builtin_convertvector (next, FourDoubles) * f;
    tap = __builtin_convertvector (sum, FourFloats);
}

// Always inlined, so that it is compiled for the vectors of its caller.
forcedinline void runSteadyStretch (const SteadyStretch& s) noexcept
{
    const auto f = s.f;
    const auto fb = s.fb;
    const auto m = s.m;
    const FourDoubles keepLanes = 1.0 - FourDoubles{f, f, f, f};
    const FourDoubles fLanes{f, f, f, f};

    for (int t = 0; t < s.count; t += 4)
    {
        FourFloats x, dl, dr;
        std::memcpy (&x, s.input + t, sizeof (x));
        tapFour (dl, s.readLeft + t, keepLanes, fLanes);
        tapFour (dr, s.readRight + t, keepLanes, fLanes);

        const FourFloats saturate = x + fb * dr, written = fb * dl;
        const FourFloats outLeft = (1.0f - m) * x + m * dl, outRight = (1.0f - m) * x + m * dr;
        std::memcpy (s.saturate + t, &saturate, sizeof (saturate));
        std::memcpy (s.writeRight + t, &written, sizeof (written));
        std::memcpy (s.outLeft + t, &outLeft, sizeof (outLeft));
        std::memcpy (s.outRight + t, &outRight, sizeof (outRight));
    }
}

void steadyStretch (const SteadyStretch& s) noexcept
{
    runSteadyStretch (s);
}

#if defined(__x86_64__) || defined(__i386__)
#define VESK_WIDE_ECHO 1

// The same for processors with 256-bit vectors.
__attribute__ ((target ("avx"))) void steadyStretchWide (const SteadyStretch& s) noexcept
{
    runSteadyStretch (s);
}
#endif
#endif
} // namespace

//==============================================================================
void FilterBank::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    reset();
    update();
}

void FilterBank::tune (float newCutoff, float newResonance) noexcept
{
    cutoff = newCutoff;
    resonance = newResonance;
    update();
}

void FilterBank::update() noexcept
{
    g = static_cast<float> (std::tan (juce::MathConstants<double>::pi * cutoff / sampleRate));
    r2 = static_cast<float> (1.0 / resonance);
    h = static_cast<float> (1.0 / (1.0 + r2 * g + g * g));
}

//==============================================================================
void Synth::prepare (double newSampleRate, int maxBlockSize)
{
    sampleRate = newSampleRate;
    reverb.setSampleRate (sampleRate);

    filters.prepare (sampleRate);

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

    const auto runLength = (size_t) std::clamp (maxBlockSize, 1, maxEffectsRun);

    for (auto* scratch : {&echoLeft, &echoRight, &wetLeft, &wetRight})
        scratch->assign (runLength, 0.0f);

    voiceRamping = true;
    wideVectors = juce::SystemStats::hasAVX();

    phase = 0.0;
    envelope = 0.0f;
    retune();
    envelopeCoefficient = (float) (1.0 - std::exp (-1.0 / (envelopeSeconds * sampleRate)));

    reverb.reset();
    filters.reset();
}

void Synth::reset() noexcept
{
    phase = 0.0;
    envelope = 0.0f;
    writePos = 0;
    std::fill (delayLeft.begin(), delayLeft.end(), 0.0f);
    std::fill (delayRight.begin(), delayRight.end(), 0.0f);
    reverb.reset();
    filters.reset();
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

    // The next sample() steps the voice's controls and finds out whether any of them ramps.
    voiceRamping = true;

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

void Synth::stepVoiceControls() noexcept
{
    auto& c = voiceControls;

    for (size_t k = 0; k < waveWeights.size(); ++k)
        c.wave[k] = waveWeights[k].getNextValue();

    c.cutoff = smoothedCutoff.getNextValue();
    c.resonance = smoothedResonance.getNextValue();

    // Tuning costs a tan(); skipping an unchanged cutoff and resonance leaves the coefficients as they were.
    if (filters.getCutoffFrequency() != c.cutoff || filters.getResonance() != c.resonance)
        filters.tune (c.cutoff, c.resonance);

    for (size_t i = 0; i < filterWeights.size(); ++i)
        c.filter[i] = filterWeights[i].getNextValue();

    c.vca = smoothedVca.getNextValue();
    c.soleWave = soleIndex (c.wave);
    c.soleFilter = soleIndex (c.filter);

    auto ramping = smoothedCutoff.isSmoothing() || smoothedResonance.isSmoothing() || smoothedVca.isSmoothing();

    for (const auto& weight : waveWeights)
        ramping = ramping || weight.isSmoothing();

    for (const auto& weight : filterWeights)
        ramping = ramping || weight.isSmoothing();

    voiceRamping = ramping;
}

float Synth::waveAlone (int wave, double p, double dt, std::uint32_t noiseBits) const noexcept
{
    switch (wave)
    {
        case 0:
            return (float) curves::sinOfTurns (p);
        case 1:
            return triangleWave (curves::sinOfTurns (p), triangleTerms.data());
        case 2:
            return (float) sawWave (p, dt);
        case 3:
            return (float) squareWave (p, dt);
        default:
            return (float) noiseOf (noiseBits);
    }
}

float Synth::crossfadedWaves (double p, double dt, std::uint32_t noiseBits) const noexcept
{
    const auto& c = voiceControls;

    // A waveform whose weight is exactly 0 adds nothing but a zero to the mix, so its value is not needed. The sine
    // and the triangle (worked out from the sine) are the costly ones; the saw and the square share their
    // correction and are cheap. With no weight on either the cost drops; a crossfade to them costs what it did.
    double sine = 0.0;
    float tri = 0.0f;

    if (c.wave[0] != 0.0f || c.wave[1] != 0.0f)
    {
        sine = curves::sinOfTurns (p);
        tri = triangleWave (sine, triangleTerms.data());
    }

    const auto noise = noiseOf (noiseBits);

    // The saw and the square share the correction of the step at p = 0.
    const auto step = blep (p, dt);
    const auto saw = (2.0 * p - 1.0) - step;
    const auto square = (p < 0.5 ? 1.0 : -1.0) + step - blep (wrapPhase (p + 0.5), dt);

    return (float) sine * c.wave[0] + tri * c.wave[1] + (float) saw * c.wave[2] + (float) square * c.wave[3] +
           (float) noise * c.wave[4];
}

float Synth::sample (int note, float level) noexcept
{
    if (note >= 0 && note != frequencyNote)
    {
        frequency = juce::MidiMessage::getMidiNoteInHertz (note, 440.0);
        frequencyNote = note;
        retune();
    }

    // Once every ramp has ended, the values of the last step are the targets, which is what stepping a settled
    // smoother returns.
    if (voiceRamping)
        stepVoiceControls();

    const auto& c = voiceControls;
    const auto dt = phaseIncrement;
    const auto p = phase;

    // The noise generator advances on every sample, heard or not.
    auto n = noiseState;
    n ^= n << 13;
    n ^= n >> 17;
    n ^= n << 5;
    noiseState = n;

    const auto osc = c.soleWave >= 0 ? waveAlone (c.soleWave, p, dt, n) : crossfadedWaves (p, dt, n);

    phase = wrapPhase (p + dt);

    const auto y = filters.process (osc);

    envelope = envelope + (level - envelope) * envelopeCoefficient;

    // The band-pass peaks at a gain equal to the resonance: dividing by it gives unity at the cutoff.
    float mixed;

    switch (c.soleFilter)
    {
        case 0:
            mixed = y.lowPass;
            break;
        case 1:
            mixed = y.highPass;
            break;
        case 2:
            mixed = y.bandPass / c.resonance;
            break;
        default:
            mixed = y.lowPass * c.filter[0] + y.highPass * c.filter[1] + (y.bandPass / c.resonance) * c.filter[2];
            break;
    }

    return curves::tanh (0.3f * mixed) * envelope * c.vca;
}

//==============================================================================
int Synth::steadyEcho (const float* input, int i, int remaining, std::int64_t w, float delay, float fb,
                       float m) noexcept
{
#if VESK_STEADY_ECHO
    const auto length = (std::int64_t) delayLeft.size();

    // The read position as the one-sample loop works it out; the stretch runs until the write position or the later
    // of the two read taps would wrap round, in whole groups of four.
    auto position = (double) w - (double) delay;

    if (position < 0.0)
        position += (double) length;

    const auto j = (std::int64_t) position;
    const auto count = (int) std::min ({(std::int64_t) remaining, length - w, length - 1 - j}) & ~3;

    // The taps must not read what the stretch writes, which only a line far shorter than any sample rate gives it
    // could bring about.
    if (count <= 0 || (j <= w + count && w <= j + count))
        return 0;

    SteadyStretch stretch;
    stretch.input = input + i;
    stretch.readLeft = delayLeft.data() + j;
    stretch.readRight = delayRight.data() + j;
    stretch.writeRight = delayRight.data() + w;
    stretch.saturate = wetLeft.data() + i;
    stretch.outLeft = echoLeft.data() + i;
    stretch.outRight = echoRight.data() + i;
    stretch.count = count;
    stretch.f = position - (double) j;
    stretch.fb = fb;
    stretch.m = m;

#if VESK_WIDE_ECHO
    if (wideVectors)
    {
        steadyStretchWide (stretch);
        return count;
    }
#endif

    steadyStretch (stretch);
    return count;
#else
    return 0;
#endif
}

template <bool ramping>
void Synth::echo (const float* input, int numSamples) noexcept
{
    // Signed indices convert to and from double in one instruction each; the values are those of the unsigned
    // ones, a line being far shorter than 2^63 samples.
    const auto length = (std::int64_t) delayLeft.size();
    auto* lineLeft = delayLeft.data();
    auto* lineRight = delayRight.data();
    auto* outLeft = echoLeft.data();
    auto* outRight = echoRight.data();
    auto w = (std::int64_t) writePos;

    // A settled smoother returns its target on every step.
    auto delay = smoothedDelay.getTargetValue();
    auto fb = smoothedFeedback.getTargetValue();
    auto m = smoothedDelayMix.getTargetValue();

    // While the delay is longer than the run, no sample of the run reads what the run writes into the left line,
    // so the tanh of its input can wait until the end and be worked out for the whole run at once (wetLeft, which
    // takes the reverb's input only after this, holds the arguments meanwhile). The delay glides between its
    // value now and its target, and a sample's margin covers the rounding of the glide.
    const auto shortestDelay = ramping ? std::min (smoothedDelay.getCurrentValue(), delay) : delay;
    const bool saturateLater = (double) shortestDelay > (double) numSamples + 2.0;
    auto* saturate = wetLeft.data();
    const auto firstWrite = w;

    for (int i = 0; i < numSamples; ++i)
    {
        // With the delay steady, as many samples as go without a wrap round take the stretch at once.
        if constexpr (!ramping)
        {
            if (saturateLater)
            {
                if (const auto done = steadyEcho (input, i, numSamples - i, w, delay, fb, m); done > 0)
                {
                    w += done;
                    w = w == length ? 0 : w;
                    i += done - 1;
                    continue;
                }
            }
        }

        const auto x = input[i];

        if constexpr (ramping)
            delay = smoothedDelay.getNextValue();

        auto position = (double) w - (double) delay;

        if (position < 0.0)
            position += (double) length;

        auto j = (std::int64_t) position;
        const auto f = position - (double) j;

        if (j >= length) // unreachable for delays of 20 ms or more; keeps the index inside the line regardless
            j -= length;

        const auto j1 = j + 1 == length ? 0 : j + 1;
        const auto dl = (float) (lineLeft[j] * (1.0 - f) + lineLeft[j1] * f);
        const auto dr = (float) (lineRight[j] * (1.0 - f) + lineRight[j1] * f);

        if constexpr (ramping)
        {
            fb = smoothedFeedback.getNextValue();
            m = smoothedDelayMix.getNextValue();
        }

        if (saturateLater)
            saturate[i] = x + fb * dr;
        else
            lineLeft[w] = curves::tanh (x + fb * dr);

        lineRight[w] = fb * dl;
        w = w + 1 == length ? 0 : w + 1;

        outLeft[i] = (1.0f - m) * x + m * dl;
        outRight[i] = (1.0f - m) * x + m * dr;
    }

    if (saturateLater)
    {
        // The run's stretch of the left line, in at most two pieces where it wraps round.
        const auto first = (int) std::min ((std::int64_t) numSamples, length - firstWrite);
#if VESK_WIDE_TANH
        if (wideVectors)
        {
            curves::tanhRunWide (saturate, lineLeft + firstWrite, first);
            curves::tanhRunWide (saturate + first, lineLeft, numSamples - first);
        }
        else
#endif
        {
            curves::tanhRun (saturate, lineLeft + firstWrite, first);
            curves::tanhRun (saturate + first, lineLeft, numSamples - first);
        }
    }

    writePos = (std::uint64_t) w;
}

template <bool ramping>
void Synth::blend (float* left, float* right, int numSamples) noexcept
{
    const auto* dryLeft = echoLeft.data();
    const auto* dryRight = echoRight.data();
    const auto* reverbLeft = wetLeft.data();
    const auto* reverbRight = wetRight.data();

    auto rm = smoothedReverbMix.getTargetValue();
    auto g = smoothedMaster.getTargetValue();

    // Without ramps these loops carry nothing from one sample to the next, and the compiler vectorises them.
    if (right == nullptr)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            if constexpr (ramping)
            {
                rm = smoothedReverbMix.getNextValue();
                g = smoothedMaster.getNextValue();
            }

            const auto outL = g * ((1.0f - rm) * dryLeft[i] + rm * reverbLeft[i]);
            const auto outR = g * ((1.0f - rm) * dryRight[i] + rm * reverbRight[i]);
            left[i] = (outL + outR) * 0.5f;
        }

        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        if constexpr (ramping)
        {
            rm = smoothedReverbMix.getNextValue();
            g = smoothedMaster.getNextValue();
        }

        left[i] = g * ((1.0f - rm) * dryLeft[i] + rm * reverbLeft[i]);
        right[i] = g * ((1.0f - rm) * dryRight[i] + rm * reverbRight[i]);
    }
}

void Synth::finish (juce::AudioBuffer<float>& buffer) noexcept
{
    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();

    if (numSamples <= 0 || numChannels <= 0 || delayLeft.empty() || echoLeft.empty())
        return;

    auto* left = buffer.getWritePointer (0);
    auto* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;
    const auto runLength = (int) echoLeft.size();

    // Each stage runs over the whole run before the next starts. Nothing flows back from a later stage to an
    // earlier one, and the reverb processes a run sample by sample inside, so every sample comes out as it would
    // from the three stages taken one sample at a time.
    for (int start = 0; start < numSamples; start += runLength)
    {
        const auto n = std::min (runLength, numSamples - start);

        if (smoothedDelay.isSmoothing() || smoothedFeedback.isSmoothing() || smoothedDelayMix.isSmoothing())
            echo<true> (left + start, n);
        else
            echo<false> (left + start, n);

        std::copy (echoLeft.begin(), echoLeft.begin() + n, wetLeft.begin());
        std::copy (echoRight.begin(), echoRight.begin() + n, wetRight.begin());
        reverb.processStereo (wetLeft.data(), wetRight.data(), n);

        auto* outRight = right == nullptr ? nullptr : right + start;

        if (smoothedReverbMix.isSmoothing() || smoothedMaster.isSmoothing())
            blend<true> (left + start, outRight, n);
        else
            blend<false> (left + start, outRight, n);
    }
}

} // namespace vesk
