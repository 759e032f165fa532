// vesk::Reverb, the instrument's reverberator: sample for sample the framework's juce::Reverb (the same eight comb
// filters and four all-passes per channel, the same delay lengths, parameter smoothing, denormal guard and order of
// every sum), computed a run of samples at a time instead of one sample at a time.
//
// Every comb and all-pass feeds back only into itself, so a run of samples can go through each stage completely
// before the next: the combs side by side in the lanes of one vector (a channel's eight at once where the processor
// has 256-bit vectors, else four), then each all-pass over the whole run. Each value still comes from the same
// operations on the same operands as in the framework's reverb, so the output is the same to the last bit; the tests
// hold the two side by side.
//
// setSampleRate allocates; reset, setParameters and processStereo neither allocate nor lock (audio thread).
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

namespace vesk
{

class Reverb
{
public:
    using Parameters = juce::Reverb::Parameters;

    /** The framework reverb's defaults: its default parameters at 44100 Hz. */
    Reverb();

    /** Takes new parameters; the damping, room size and gains glide to them over 10 ms. */
    void setParameters (const Parameters& newParameters) noexcept;

    /** Sizes the delay lines for the rate (allocating) and clears them. */
    void setSampleRate (double sampleRate);

    /** Clears the delay lines. */
    void reset() noexcept;

    /** Replaces numSamples samples of left and right by the reverb's output, as juce::Reverb::processStereo does. */
    void processStereo (float* left, float* right, int numSamples) noexcept;

    /** How many combs processStereo works on at once: 1, 4 (where the compiler offers vectors) or 8 (where the
        processor has 256-bit vectors too); a width this machine cannot take falls back to the next narrower. Every
        width gives the same samples; the tests use this to hold each to the framework's reverb. The widest this
        machine takes is the default. */
    void useCombsAtOnce (int combsWanted) noexcept;

    /** The widest useCombsAtOnce takes on this machine. Asks the processor the first time, so the first call
        belongs off the audio thread (the constructor makes it). */
    static int widestCombsAtOnce() noexcept;

    static constexpr int numCombs = 8, numAllPasses = 4;

#if defined(__GNUC__) || defined(__clang__)
#define VESK_REVERB_VECTORS 1
#else
#define VESK_REVERB_VECTORS 0
#endif

#if VESK_REVERB_VECTORS && (defined(__x86_64__) || defined(__i386__))
#define VESK_REVERB_EIGHT 1
#else
#define VESK_REVERB_EIGHT 0
#endif

private:
    /** A circular delay line: each sample reads the value written `size` samples earlier and writes over it. */
    struct Line
    {
        void setSize (int newSize);
        void clear() noexcept { std::fill (buffer.begin(), buffer.end(), 0.0f); }
        int size() const noexcept { return (int) buffer.size(); }

        /** Where the next sample is read and written, and how many samples follow it before the line wraps round. */
        float* here() noexcept { return buffer.data() + index; }
        int untilWrap() const noexcept { return size() - index; }

        /** Moves on by n samples, at most untilWrap(). */
        void advance (int n) noexcept { index = index + n == size() ? 0 : index + n; }

        std::vector<float> buffer;
        int index = 0;
    };

    // The longest run processStereo takes at once, for the working values below.
    static constexpr int maxRun = 256;

    template <bool ramping>
    void processRun (float* left, float* right, int numSamples) noexcept;

    /** The length of the next piece of at most numSamples samples through the count combs from first: up to where
        the first of them wraps round. */
    int pieceLength (int first, int count, int numSamples) const noexcept;

    /** Moves the count combs from first on by n samples. */
    void advanceCombs (int first, int count, int n) noexcept;

    template <bool ramping>
    void combGroup (int first, int numSamples) noexcept;

#if VESK_REVERB_VECTORS
    template <bool ramping, typename Vector>
    void combsSideBySide (int first, int start, int end) noexcept;
#endif

    template <bool ramping>
    void combSamples (int first, int count, int start, int from, int end) noexcept;

    void allPassesOf (int channel, int numSamples) noexcept;
    void allPasses (int channel, int numSamples) noexcept;

#if VESK_REVERB_EIGHT
    // The same for processors with 256-bit vectors: a channel's eight combs at once, and the all-passes compiled
    // for the wider vectors.
    template <bool ramping>
    __attribute__ ((target ("avx"))) void combChannel (int first, int numSamples) noexcept;

    __attribute__ ((target ("avx"))) void allPassesWide (int channel, int numSamples) noexcept;
#endif

    float gain = 0.015f;
    juce::SmoothedValue<float> damping, feedback, dryGain, wetGain1, wetGain2;

    // The left channel's eight combs, then the right channel's eight.
    std::array<Line, 2 * numCombs> combs;
    std::array<float, 2 * numCombs> lasts{};         // each comb's damping low-pass
    std::array<Line, 2 * numAllPasses> allPassLines; // the left channel's four, then the right's
    int width = widestCombsAtOnce();                 // combs at once: 1, 4 or 8

    // One run's working values: the input to the combs, the per-sample damping (and 1 - damping) and room feedback
    // while they glide, and the two channels' sums of the combs, which the all-passes then turn into the output.
    std::array<float, maxRun> input{}, damp{}, keep{}, feedbackLevel{};
    std::array<std::array<float, maxRun>, 2> wet{};
};

} // namespace vesk
