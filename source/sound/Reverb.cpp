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

#if defined(__GNUC__) || defined(__clang__)
// Four floats side by side; every operation works on each lane exactly as on a float of its own.
typedef float Floats __attribute__ ((vector_size (16)));
typedef int Lanes __attribute__ ((vector_size (16)));

forcedinline Floats load (const float* p) noexcept
{
    Floats v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

forcedinline void store (float* p, Floats v) noexcept
{
    std::memcpy (p, &v, sizeof (v));
}

forcedinline Floats splat (float x) noexcept
{
    return Floats{x, x, x, x};
}

forcedinline void undenormalise (Floats& x) noexcept
{
#if JUCE_INTEL
    x = x + 0.1f;
    x = x - 0.1f;
#endif
}

#if defined(__clang__)
#define VESK_SHUFFLE(a, b, i, j, k, l) __builtin_shufflevector (a, b, i, j, k, l)
#else
#define VESK_SHUFFLE(a, b, i, j, k, l) __builtin_shuffle (a, b, Lanes{i, j, k, l})
#endif

// Turns four vectors of four samples of one comb each into four vectors of one sample of four combs, or back.
forcedinline void transpose (Floats& a, Floats& b, Floats& c, Floats& d) noexcept
{
    const Floats ab0 = VESK_SHUFFLE (a, b, 0, 4, 1, 5);
    const Floats ab1 = VESK_SHUFFLE (a, b, 2, 6, 3, 7);
    const Floats cd0 = VESK_SHUFFLE (c, d, 0, 4, 1, 5);
    const Floats cd1 = VESK_SHUFFLE (c, d, 2, 6, 3, 7);
    a = VESK_SHUFFLE (ab0, cd0, 0, 1, 4, 5);
    b = VESK_SHUFFLE (ab0, cd0, 2, 3, 6, 7);
    c = VESK_SHUFFLE (ab1, cd1, 0, 1, 4, 5);
    d = VESK_SHUFFLE (ab1, cd1, 2, 3, 6, 7);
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

    // Each channel's sum starts from 0 and takes its eight combs in order: the first group of four, then the second.
    for (int group = 0; group < 4; ++group)
    {
        if (group % 2 == 0)
            std::fill (wet[(size_t) (group / 2)].begin(), wet[(size_t) (group / 2)].begin() + numSamples, 0.0f);

        combGroup<ramping> (group, numSamples);
    }

    allPasses (0, numSamples);
    allPasses (1, numSamples);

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

// Samples from..end of the run through the four combs of a group, one comb after the other, one sample at a time:
// the framework's comb filter, with the comb's sum added into its channel's. The combs' indices are where they stood
// at sample start of the run, and none of the four wraps round before sample end.
template <bool ramping>
void Reverb::combSamples (int group, int start, int from, int end) noexcept
{
    auto* sum = wet[(size_t) (group / 2)].data();
    const float steadyDamp = damping.getTargetValue();
    const float steadyKeep = 1.0f - steadyDamp;
    const float steadyFeedback = feedback.getTargetValue();

    for (int c = 4 * group; c < 4 * group + 4; ++c)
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

// The run through the four combs of a group, in pieces cut where one of the four wraps round, each piece side by
// side in vectors or one comb after the other.
template <bool ramping>
void Reverb::combGroup (int group, int numSamples) noexcept
{
    for (int done = 0; done < numSamples;)
    {
        auto n = numSamples - done;

        for (int c = 4 * group; c < 4 * group + 4; ++c)
            n = std::min (n, combs[(size_t) c].untilWrap());

        if (vectors)
            combsSideBySide<ramping> (group, done, done + n);
        else
            combSamples<ramping> (group, done, done, done + n);

        for (int c = 4 * group; c < 4 * group + 4; ++c)
            combs[(size_t) c].advance (n);

        done += n;
    }
}

// Samples start..end of the run through the four combs of a group, none of which wraps round before end.
template <bool ramping>
void Reverb::combsSideBySide (int group, int start, int end) noexcept
{
#if defined(__GNUC__) || defined(__clang__)
    const int first = 4 * group;
    auto* sum = wet[(size_t) (group / 2)].data();

    // Each comb's stretch of line for this piece.
    float* line[4];
    for (int l = 0; l < 4; ++l)
        line[l] = combs[(size_t) (first + l)].here();

    // Four samples at a time, the four combs in the four lanes: loaded comb by comb, turned so that each vector
    // holds one sample of all four, run through the comb filter, turned back and stored.
    Floats last{lasts[(size_t) first], lasts[(size_t) first + 1], lasts[(size_t) first + 2], lasts[(size_t) first + 3]};
    const Floats steadyDamp = splat (damping.getTargetValue());
    const Floats steadyKeep = splat (1.0f - damping.getTargetValue());
    const Floats steadyFeedback = splat (feedback.getTargetValue());

    int i = start;

    for (; i + 4 <= end; i += 4)
    {
        const int at = i - start;
        Floats s0 = load (line[0] + at), s1 = load (line[1] + at), s2 = load (line[2] + at), s3 = load (line[3] + at);

        Floats total = load (sum + i);
        total = total + s0;
        total = total + s1;
        total = total + s2;
        total = total + s3;
        store (sum + i, total);

        transpose (s0, s1, s2, s3);
        Floats* samples[4] = {&s0, &s1, &s2, &s3};

        for (int t = 0; t < 4; ++t)
        {
            const auto j = (size_t) (i + t);
            const Floats d = ramping ? splat (damp[j]) : steadyDamp;
            const Floats k = ramping ? splat (keep[j]) : steadyKeep;
            const Floats f = ramping ? splat (feedbackLevel[j]) : steadyFeedback;

            last = (*samples[t] * k) + (last * d);
            undenormalise (last);

            Floats temp = splat (input[j]) + (last * f);
            undenormalise (temp);
            *samples[t] = temp;
        }

        transpose (s0, s1, s2, s3);
        store (line[0] + at, s0);
        store (line[1] + at, s1);
        store (line[2] + at, s2);
        store (line[3] + at, s3);
    }

    for (int l = 0; l < 4; ++l)
        lasts[(size_t) (first + l)] = last[l];

    // The last few samples of the piece one comb at a time.
    if (i < end)
        combSamples<ramping> (group, start, i, end);
#else
    combSamples<ramping> (group, start, start, end);
#endif
}

// A channel's comb sum through its four all-passes in series, each over the whole run in turn.
void Reverb::allPasses (int channel, int numSamples) noexcept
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

} // namespace vesk
