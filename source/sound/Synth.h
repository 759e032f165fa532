// vesk::Synth, the instrument's monophonic synthesiser and its output effects.
//
// The voice plays the one note the processor's gate holds: five waveforms (sine, triangle, saw, square, noise)
// crossfaded by smoothed weights, then three state-variable filters (low-pass, high-pass, band-pass) crossfaded
// the same way, so switching the waveform or the filter mode never clicks. While a crossfade moves, every waveform
// and filter runs on every sample; once it has settled only the one heard is computed, since the others would add
// nothing but zeros (the noise generator still advances, so the noise heard later is the same). A 1.5 ms follower of the gate level, a tanh saturation and the amplifier level finish the
// voice. Once per block the output effects turn the mono voice into the instrument's output: a ping-pong delay
// with a saturating feedback loop, the framework's reverb (in our own rendition, which takes a run of samples at a
// time) used fully wet and blended by our own mix, and the output level.
//
// Everything here runs on the audio thread under the processor's callback lock; only prepare() allocates.
// The data members are public so that the processor's bypass and the tests can see the running state.
#pragma once

#include "sound/Reverb.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>
#include <vector>

namespace vesk
{

/** The voice's three state-variable filters, low-pass, high-pass and band-pass: the framework's
    topology-preserving filter (juce::dsp::StateVariableTPTFilter), with its coefficients and its step worked out by
    the same operations. The three are always tuned alike and fed the same input, so their states never differ:
    one state serves all three, and one step gives the three outputs. */
class FilterBank
{
public:
    struct Outputs
    {
        float lowPass, highPass, bandPass;
    };

    /** Takes the sample rate, clears the state and retunes. */
    void prepare (double newSampleRate) noexcept;

    /** Clears the state. */
    void reset() noexcept { s1 = s2 = 0.0f; }

    /** Sets the cutoff (Hz) and resonance of all three. */
    void tune (float newCutoff, float newResonance) noexcept;

    float getCutoffFrequency() const noexcept { return cutoff; }
    float getResonance() const noexcept { return resonance; }

    /** One sample through the three filters. */
    Outputs process (float input) noexcept
    {
        const auto yHP = h * (input - s1 * (g + r2) - s2);
        const auto yBP = yHP * g + s1;
        s1 = yHP * g + yBP;
        const auto yLP = yBP * g + s2;
        s2 = yBP * g + yLP;
        return {yLP, yHP, yBP};
    }

private:
    void update() noexcept;

    double sampleRate = 44100.0;
    float cutoff = 1000.0f, resonance = (float) (1.0 / juce::MathConstants<double>::sqrt2);
    float g = 0.0f, h = 0.0f, r2 = 0.0f;
    float s1 = 0.0f, s2 = 0.0f;
};

class Synth
{
public:
    using Smoothed = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    Synth() = default;

    // Sizes the delay lines, prepares the filters and the reverb and returns every smoothed control to its
    // default. Called by prepareToPlay, under the callback lock; the only call that allocates. Must precede
    // every other call and may be repeated whenever the device is prepared again.
    void prepare (double newSampleRate, int maxBlockSize);

    // Takes the block's sound parameters (raw parameter values, the two choices truncated to indices) and sets
    // the targets of the smoothed controls. Audio thread, once per block, before the block's first sample().
    void controls (int oscillator, int filterType, float cutoff, float resonance, float vca, float reverbMix,
                   float reverbSize, float reverbDamping, float master, float delayTime, float delayFeedback,
                   float delayMix) noexcept;

    // Renders one mono voice sample. note is the MIDI note number of the sounding note, or -1 when none sounds
    // (the oscillator then keeps the last note's frequency); level is the gate level 0..1. Audio thread.
    float sample (int note, float level) noexcept;

    // Runs the delay, the reverb and the output level over the block: reads channel 0 (the voice) and writes
    // channels 0 and 1, or the average of the pair into channel 0 of a mono buffer. Audio thread, once per
    // block after the last sample().
    void finish (juce::AudioBuffer<float>& buffer) noexcept;

    // Returns the running state to silence for the bypassed block: oscillator phase, gate follower and delay
    // write position to 0, delay lines zeroed, reverb and filters cleared. The smoothed controls, the note's
    // frequency and the noise generator carry on. Audio thread.
    void reset() noexcept;

    //==============================================================================
    // The band-limited waveforms, for phase p in 0..1 and phase increment dt per sample.
    static double saw (double p, double dt) noexcept;
    static double square (double p, double dt) noexcept;

    // How many odd harmonics of the triangle fit below 0.45 x sampleRate: 0 to 16.
    static int triangleHarmonics (double noteFrequency, double rate) noexcept;

    // The triangle from its first `harmonics` odd harmonics, given sin (2 pi p).
    static float triangle (double sine, int harmonics) noexcept;

    //==============================================================================
    // Output effects.
    std::vector<float> delayLeft;  // the left echo; written with the input plus the right line's fed-back output
    std::vector<float> delayRight; // the right echo; written with the left line's output times the feedback
    std::uint64_t writePos = 0;    // write index shared by both lines
    Smoothed smoothedDelay;        // delay length in samples, 50 ms ramp
    Smoothed smoothedFeedback;     // 0..0.9
    Smoothed smoothedDelayMix;     // 0..1

    // Voice.
    double sampleRate = 44100.0;
    double phase = 0.0;                     // 0 <= phase < 1
    double frequency = 261.625565;          // Hz of the latest note, written by sample() only; middle C at first
    float envelope = 0.0f;                  // the gate level after the 1.5 ms follower
    float envelopeCoefficient = 0.01f;      // per-sample step of that follower
    std::uint32_t noiseState = 0x0927AFB1u; // the noise's own xorshift state, never reseeded
    FilterBank filters;                     // low-pass, high-pass, band-pass, tuned alike
    std::array<Smoothed, 5> waveWeights;                             // sine, triangle, saw, square, noise
    std::array<Smoothed, 3> filterWeights;                           // low-pass, high-pass, band-pass
    Smoothed smoothedCutoff;                                         // Hz, kept within 20 Hz .. 0.45 x sampleRate
    Smoothed smoothedResonance;                                      // 0.5..4 from the parameter
    Smoothed smoothedVca;                                            // amplifier level 0..1
    Smoothed smoothedMaster;                                         // output level 0..1
    Smoothed smoothedReverbMix;                                      // reverb wet/dry 0..1
    Reverb reverb; // the framework's reverb, a run at a time; used fully wet, our own mix blends it

    // Derived from `frequency` whenever it or the sample rate changes, so that a held note does not recompute
    // them on every sample: the note it belongs to (noNote until the first note), the phase increment per sample
    // (at most 0.45) and the triangle's series amplitudes, 0 for the harmonics above 0.45 x sampleRate.
    static constexpr int noNote = -1;
    int frequencyNote = noNote;
    double phaseIncrement = 261.625565 / 44100.0;
    std::array<double, 16> triangleTerms{};

    // The voice's smoothed controls as sample() last stepped them. Between two calls of controls() a control
    // that has stopped ramping keeps its value, so once no ramp is running sample() reads the values here
    // instead of stepping eleven smoothers, and the filters keep their coefficients. controls() and prepare()
    // set voiceRamping; sample() clears it once every one of these controls has reached its target.
    struct VoiceControls
    {
        std::array<float, 5> wave{};   // the waveWeights
        std::array<float, 3> filter{}; // the filterWeights
        float cutoff = 0.0f;
        float resonance = 1.0f;
        float vca = 0.0f;

        // The waveform and the filter mode heard alone, their weight exactly 1 and every other exactly 0, as
        // between crossfades; -1 during one. The mix would only add zeros to them, which changes no sample but for
        // the sign of a zero.
        int soleWave = -1;
        int soleFilter = -1;
    };

    VoiceControls voiceControls;
    bool voiceRamping = true;

    // Scratch for the output effects, sized by prepare(): finish() takes a block in runs of at most this length
    // and, for each run, first the delay with its blend (echoLeft/echoRight, copied into wetLeft/wetRight),
    // then the reverb in one call over the wet pair, then the reverb mix and the output level.
    std::vector<float> echoLeft, echoRight, wetLeft, wetRight;

    // Whether the delay's steady stretches and the saturation of its left line run on 256-bit vectors (where the
    // processor has them), four samples at a time; the samples are the same either way. Set by prepare(), which asks
    // the processor off the audio thread.
    bool wideVectors = false;

private:
    void retune() noexcept;
    void stepVoiceControls() noexcept;

    // The oscillator's sample at phase p with increment dt, noiseBits being the noise generator's new state: a
    // waveform heard alone (voiceControls.soleWave), or the crossfade of all five by their weights.
    float waveAlone (int wave, double p, double dt, std::uint32_t noiseBits) const noexcept;
    float crossfadedWaves (double p, double dt, std::uint32_t noiseBits) const noexcept;

    // The two halves of one run of finish(); `ramping` is false when none of their smoothed controls moves
    // during the run, so each can be read once.
    template <bool ramping>
    void echo (const float* input, int numSamples) noexcept;

    // While the delay length is steady and the left line's input is saturated after the run: the samples from i on,
    // up to remaining of them, taken at once until a position wraps round, with the write position w. Returns how
    // many it took, 0 when it leaves the next sample to the one-sample loop.
    int steadyEcho (const float* input, int i, int remaining, std::int64_t w, float delay, float fb, float m) noexcept;

    template <bool ramping>
    void blend (float* left, float* right, int numSamples) noexcept;

    JUCE_DECLARE_NON_COPYABLE (Synth)
};

} // namespace vesk
