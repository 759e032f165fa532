// The reverb's delay lines and its run-at-a-time processing (see Reverb.h).
//
// Within one sample the framework's reverb sums the eight combs of a channel in order, passes the sum through four
// all-passes in series and mixes the two channels. Nothing flows back from a later stage to an earlier one: each comb
// and all-pass feeds back only into itself. So a run of samples can go through all sixteen combs, then through each
// all-pass, then through the mix, and every value comes out as it would one sample at a time, as long as each line
// still takes its samples in order and every sum keeps its order. Runs are cut where a line wraps round, so that
// each piece of a line is one stretch of memory.
#include "sound/Reverb.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace vesk
{

namespace
{
// The framework's tunings at 44100 Hz, and the right channel's extra length.
constexpr short combTunings[] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr short allPassTunings[] = {556, 441, 341, 225};
constexpr int stereoSpread = 23;

// The framework's guard against denormals: on Intel processors it rounds away anything far below 0.1.
forcedinline void undenormalise (float& x) noexcept
{
    JUCE_UNDENORMALISE (x)
}

#if VESK_REVERB_VECTORS
// Four or eight floats side by side; every operation works on each lane exactly as on a float of its own. No
// function takes or returns one by value: a processor without 256-bit vectors would pass the eight differently.
typedef float FourFloats __attribute__ ((vector_size (16)));
typedef float EightFloats __attribute__ ((vector_size (32)));

template <typename Vector>
constexpr int lanesOf = (int) (sizeof (Vector) / sizeof (float));

template <typename Vector>
forcedinline void load (Vector& v, const float* p) noexcept
{
    std::memcpy (&v, p, sizeof (v));
}

template <typename Vector>
forcedinline void store (float* p, const Vector& v) noexcept
{
    std::memcpy (p, &v, sizeof (v));
}

template <typename Vector>
forcedinline void splat (Vector& v, float x) noexcept
{
    for (int lane = 0; lane < lanesOf<Vector>; ++lane)
        v[lane] = x;
}

template <typename Vector>
forcedinline void undenormalise (Vector& x) noexcept
{
#if JUCE_INTEL
    x = x + 0.1f;
    x = x - 0.1f;
#endif
}

#if defined(__clang__)
#define VESK_SHUFFLE(a, b, ...) __builtin_shufflevector (a, b, __VA_ARGS__)
#else
typedef int FourInts __attribute__ ((vector_size (16)));
typedef int EightInts __attribute__ ((vector_size (32)));
#define VESK_SHUFFLE(a, b, ...) __builtin_shuffle (a, b, IndexOf<decltype (a)>{__VA_ARGS__})

template <typename Vector>
using IndexOf = std::conditional_t<lanesOf<Vector> == 4, FourInts, EightInts>;
#endif

// Loops over the lanes are unrolled, so that every vector stays in a register of its own.
#define VESK_UNROLL _Pragma ("GCC unroll 8")

// Turns four vectors of four samples of one comb each into four vectors of one sample of four combs, or back.
forcedinline void transpose (FourFloats (&v)[4]) noexcept
{
    const FourFloats ab0 = VESK_SHUFFLE (v[0], v[1], 0, 4, 1, 5);
    const FourFloats ab1 = VESK_SHUFFLE (v[0], v[1], 2, 6, 3, 7);
    const FourFloats cd0 = VESK_SHUFFLE (v[2], v[3], 0, 4, 1, 5);
    const FourFloats cd1 = VESK_SHUFFLE (v[2], v[3], 2, 6, 3, 7);
    v[0] = VESK_SHUFFLE (ab0, cd0, 0, 1, 4, 5);
    v[1] = VESK_SHUFFLE (ab0, cd0, 2, 3, 6, 7);
    v[2] = VESK_SHUFFLE (ab1, cd1, 0, 1, 4, 5);
    v[3] = VESK_SHUFFLE (ab1, cd1, 2, 3, 6, 7);
}

// The same for eight vectors of eight: pairs interleaved, then pairs of pairs, then the halves exchanged.
forcedinline void transpose (EightFloats (&v)[8]) noexcept
{
    EightFloats t[8], u[8];

    VESK_UNROLL
    for (int k = 0; k < 8; k += 2)
    {
        t[k] = VESK_SHUFFLE (v[k], v[k + 1], 0, 8, 1, 9, 4, 12, 5, 13);
        t[k + 1] = VESK_SHUFFLE (v[k], v[k + 1], 2, 10, 3, 11, 6, 14, 7, 15);
    }

    VESK_UNROLL
    for (int k = 0; k < 8; k += 4)
    {
        VESK_UNROLL
        for (int h = 0; h < 2; ++h)
        {
            u[k + 2 * h] = VESK_SHUFFLE (t[k + h], t[k + h + 2], 0, 1, 8, 9, 4, 5, 12, 13);
            u[k + 2 * h + 1] = VESK_SHUFFLE (t[k + h], t[k + h + 2], 2, 3, 10, 11, 6, 7, 14, 15);
        }
    }

    VESK_UNROLL
    for (int k = 0; k < 4; ++k)
    {
        v[k] = VESK_SHUFFLE (u[k], u[k + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        v[k + 4] = VESK_SHUFFLE (u[k], u[k + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}

#undef VESK_SHUFFLE
#endif
} // namespace

//==============================================================================
void Reverb::Line::setSize (int newSize)
{
    // A rate so low that a line would have no length still gets one sample (the framework's would divide by 0).
    newSize = std::max (newSize, 1);

    if (newSize != size())
    {
        index = 0;
        buffer.assign ((size_t) newSize, 0.0f);
    }

    clear();
}

Reverb::Reverb()
{
    setParameters (Parameters());
    setSampleRate (44100.0);
}

void Reverb::setParameters (const Parameters& newParameters) noexcept
{
    const float wetScaleFactor = 3.0f;
    const float dryScaleFactor = 2.0f;

    const float wetLevel = newParameters.wetLevel * wetScaleFactor;
    dryGain.setTargetValue (newParameters.dryLevel * dryScaleFactor);
    wetGain1.setTargetValue (0.5f * wetLevel * (1.0f + newParameters.width));
    wetGain2.setTargetValue (0.5f * wetLevel * (1.0f - newParameters.width));

    const bool frozen = newParameters.freezeMode >= 0.5f;
    gain = frozen ? 0.0f : 0.015f;

    if (frozen)
    {
        damping.setTargetValue (0.0f);
        feedback.setTargetValue (1.0f);
    }
    else
    {
        damping.setTargetValue (newParameters.damping * 0.4f);
        feedback.setTargetValue (newParameters.roomSize * 0.28f + 0.7f);
    }
}

void Reverb::setSampleRate (double sampleRate)
{
    const int intSampleRate = (int) sampleRate;

    for (int i = 0; i < numCombs; ++i)
    {
        combs[(size_t) i].setSize ((intSampleRate * combTunings[i]) / 44100);
        combs[(size_t) (numCombs + i)].setSize ((intSampleRate * (combTunings[i] + stereoSpread)) / 44100);
    }

    for (int i = 0; i < numAllPasses; ++i)
    {
        allPassLines[(size_t) i].setSize ((intSampleRate * allPassTunings[i]) / 44100);
        allPassLines[(size_t) (numAllPasses + i)].setSize ((intSampleRate * (allPassTunings[i] + stereoSpread)) /
                                                           44100);
    }

    lasts.fill (0.0f);

    const double smoothTime = 0.01;
    damping.reset (sampleRate, smoothTime);
    feedback.reset (sampleRate, smoothTime);
    dryGain.reset (sampleRate, smoothTime);
    wetGain1.reset (sampleRate, smoothTime);
    wetGain2.reset (sampleRate, smoothTime);
}

void Reverb::reset() noexcept
{
    for (auto& comb : combs)
        comb.clear();

    for (auto& line : allPassLines)
        line.clear();

    lasts.fill (0.0f);
}

//==============================================================================
void Reverb::processStereo (float* left, float* right, int numSamples) noexcept
{
    for (int start = 0; start < numSamples; start += maxRun)
    {
        const auto n = std::min (maxRun, numSamples - start);

        if (damping.isSmoothing() || feedback.isSmoothing())
            processRun<true> (left + start, right + start, n);
        else
            processRun<false> (left + start, right + start, n);
    }
}

template <bool ramping>
void Reverb::processRun (float* left, float* right, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        input[(size_t) i] = (left[i] + right[i]) * gain;

    if constexpr (ramping)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            damp[(size_t) i] = damping.getNextValue();
            keep[(size_t) i] = 1.0f - damp[(size_t) i];
            feedbackLevel[(size_t) i] = feedback.getNextValue();
        }
    }

    // Each channel's sum starts from 0 and takes its eight combs in order: all eight side by side, or the first four
    // and then the second.
    for (int channel = 0; channel < 2; ++channel)
    {
        std::fill (wet[(size_t) channel].begin(), wet[(size_t) channel].begin() + numSamples, 0.0f);
        const int first = channel * numCombs;

#if VESK_REVERB_EIGHT
        if (width == 8)
        {
            combChannel<ramping> (first, numSamples);
            continue;
        }
#endif

        combGroup<ramping> (first, numSamples);
        combGroup<ramping> (first + 4, numSamples);
    }

#if VESK_REVERB_EIGHT
    if (width == 8)
    {
        allPassesWide (0, numSamples);
        allPassesWide (1, numSamples);
    }
    else
#endif
    {
        allPasses (0, numSamples);
        allPasses (1, numSamples);
    }

    const auto* outL = wet[0].data();
    const auto* outR = wet[1].data();

    if (dryGain.isSmoothing() || wetGain1.isSmoothing() || wetGain2.isSmoothing())
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const float dry = dryGain.getNextValue();
            const float wet1 = wetGain1.getNextValue();
            const float wet2 = wetGain2.getNextValue();
            left[i] = outL[i] * wet1 + outR[i] * wet2 + left[i] * dry;
            right[i] = outR[i] * wet1 + outL[i] * wet2 + right[i] * dry;
        }
    }
    else
    {
        const float dry = dryGain.getTargetValue();
        const float wet1 = wetGain1.getTargetValue();
        const float wet2 = wetGain2.getTargetValue();

        for (int i = 0; i < numSamples; ++i)
        {
            left[i] = outL[i] * wet1 + outR[i] * wet2 + left[i] * dry;
            right[i] = outR[i] * wet1 + outL[i] * wet2 + right[i] * dry;
        }
    }
}

// Samples from..end of the run through the count combs from first, one comb after the other, one sample at a time:
// the framework's comb filter, with the comb's sum added into its channel's. The combs' indices are where they stood
// at sample start of the run, and none of them wraps round before sample end.
template <bool ramping>
void Reverb::combSamples (int first, int count, int start, int from, int end) noexcept
{
    auto* sum = wet[(size_t) (first / numCombs)].data();
    const float steadyDamp = damping.getTargetValue();
    const float steadyKeep = 1.0f - steadyDamp;
    const float steadyFeedback = feedback.getTargetValue();

    for (int c = first; c < first + count; ++c)
    {
        auto* line = combs[(size_t) c].here();
        float last = lasts[(size_t) c];

        for (int i = from; i < end; ++i)
        {
            const float d = ramping ? damp[(size_t) i] : steadyDamp;
            const float k = ramping ? keep[(size_t) i] : steadyKeep;
            const float f = ramping ? feedbackLevel[(size_t) i] : steadyFeedback;

            const float output = line[i - start];
            last = (output * k) + (last * d);
            undenormalise (last);

            float temp = input[(size_t) i] + (last * f);
            undenormalise (temp);
            line[i - start] = temp;
            sum[i] += output;
        }

        lasts[(size_t) c] = last;
    }
}

int Reverb::pieceLength (int first, int count, int numSamples) const noexcept
{
    for (int c = first; c < first + count; ++c)
        numSamples = std::min (numSamples, combs[(size_t) c].untilWrap());

    return numSamples;
}

void Reverb::advanceCombs (int first, int count, int n) noexcept
{
    for (int c = first; c < first + count; ++c)
        combs[(size_t) c].advance (n);
}

// The run through the four combs from first, in pieces cut where one of the four wraps round, each piece side by
// side in vectors or one comb after the other.
template <bool ramping>
void Reverb::combGroup (int first, int numSamples) noexcept
{
    for (int done = 0; done < numSamples;)
    {
        const auto n = pieceLength (first, 4, numSamples - done);

#if VESK_REVERB_VECTORS
        if (width >= 4)
            combsSideBySide<ramping, FourFloats> (first, done, done + n);
        else
#endif
            combSamples<ramping> (first, 4, done, done, done + n);

        advanceCombs (first, 4, n);
        done += n;
    }
}

#if VESK_REVERB_EIGHT
// The run through a channel's eight combs from first, side by side, in pieces cut where one of them wraps round.
template <bool ramping>
void Reverb::combChannel (int first, int numSamples) noexcept
{
    for (int done = 0; done < numSamples;)
    {
        const auto n = pieceLength (first, 8, numSamples - done);
        combsSideBySide<ramping, EightFloats> (first, done, done + n);
        advanceCombs (first, 8, n);
        done += n;
    }
}
#endif

#if VESK_REVERB_VECTORS
// Samples start..end of the run through as many combs from first as a Vector has lanes, none of which wraps round
// before end. Always inlined, so that it is compiled for the vectors of its caller.
template <bool ramping, typename Vector>
forcedinline void Reverb::combsSideBySide (int first, int start, int end) noexcept
{
    constexpr int lanes = lanesOf<Vector>;
    auto* sum = wet[(size_t) (first / numCombs)].data();

    // Each comb's stretch of line for this piece.
    float* line[lanes];
    VESK_UNROLL
    for (int l = 0; l < lanes; ++l)
        line[l] = combs[(size_t) (first + l)].here();

    // A vector's width of samples at a time, the combs in the lanes: loaded comb by comb, turned so that each vector
    // holds one sample of all the combs, run through the comb filter, turned back and stored.
    Vector last, steadyDamp, steadyKeep, steadyFeedback;
    load (last, lasts.data() + first);
    splat (steadyDamp, damping.getTargetValue());
    splat (steadyKeep, 1.0f - damping.getTargetValue());
    splat (steadyFeedback, feedback.getTargetValue());

    int i = start;

    for (; i + lanes <= end; i += lanes)
    {
        const int at = i - start;
        Vector samples[lanes];
        VESK_UNROLL
        for (int l = 0; l < lanes; ++l)
            load (samples[l], line[l] + at);

        Vector total;
        load (total, sum + i);
        VESK_UNROLL
        for (int l = 0; l < lanes; ++l)
            total = total + samples[l];
        store (sum + i, total);

        transpose (samples);

        VESK_UNROLL
        for (int t = 0; t < lanes; ++t)
        {
            const auto j = (size_t) (i + t);
            Vector d = steadyDamp, k = steadyKeep, f = steadyFeedback, in;

            if constexpr (ramping)
            {
                splat (d, damp[j]);
                splat (k, keep[j]);
                splat (f, feedbackLevel[j]);
            }

            last = (samples[t] * k) + (last * d);
            undenormalise (last);

            splat (in, input[j]);
            Vector temp = in + (last * f);
            undenormalise (temp);
            samples[t] = temp;
        }

        transpose (samples);
        VESK_UNROLL
        for (int l = 0; l < lanes; ++l)
            store (line[l] + at, samples[l]);
    }

    store (lasts.data() + first, last);

    // The last few samples of the piece one comb at a time.
    if (i < end)
        combSamples<ramping> (first, lanes, start, i, end);
}
#endif

// A channel's comb sum through its four all-passes in series, each over the whole run in turn. Always inlined, so
// that the compiler vectorises it for the processor of its caller.
forcedinline void Reverb::allPassesOf (int channel, int numSamples) noexcept
{
    auto* signal = wet[(size_t) channel].data();

    for (int a = numAllPasses * channel; a < numAllPasses * (channel + 1); ++a)
    {
        auto& allPass = allPassLines[(size_t) a];

        for (int done = 0; done < numSamples;)
        {
            const auto n = std::min (numSamples - done, allPass.untilWrap());
            auto* line = allPass.here();
            auto* x = signal + done;

            for (int i = 0; i < n; ++i)
            {
                const float in = x[i];
                const float buffered = line[i];
                float temp = in + (buffered * 0.5f);
                undenormalise (temp);
                line[i] = temp;
                x[i] = buffered - in;
            }

            allPass.advance (n);
            done += n;
        }
    }
}

void Reverb::allPasses (int channel, int numSamples) noexcept
{
    allPassesOf (channel, numSamples);
}

#if VESK_REVERB_EIGHT
void Reverb::allPassesWide (int channel, int numSamples) noexcept
{
    allPassesOf (channel, numSamples);
}
#endif

//==============================================================================
int Reverb::widestCombsAtOnce() noexcept
{
#if VESK_REVERB_EIGHT
    static const bool eight = juce::SystemStats::hasAVX();
    if (eight)
        return 8;
#endif

    return VESK_REVERB_VECTORS ? 4 : 1;
}

void Reverb::useCombsAtOnce (int combsWanted) noexcept
{
    const auto widest = widestCombsAtOnce();
    width = combsWanted >= 8 && widest >= 8 ? 8 : (combsWanted >= 4 && widest >= 4 ? 4 : 1);
}

} // namespace vesk
