// Helpers shared by the synthesiser's tests: the sound controls as one record with the parameters' defaults, and
// small drivers that render the voice into a buffer the way the processor's block loop does.
#pragma once

#include "sound/Synth.h"

#include <vector>

namespace vesk::test
{

// How far the synthesiser's sound may stray from the plain rendition of ReferenceSynth.h, in any output sample:
// 1e-5 of full scale, 100 dB down. It is the room the inline curves need (the sine and the tanh saturations), whose
// samples differ from the C library's by a unit in the last place now and then; everything else is compared exactly.
inline constexpr float inaudible = 1.0e-5f;

// The twelve sound controls, in the order the synthesiser takes them, at the parameters' defaults.
struct Controls
{
    int oscillator = 2;
    int filterType = 0;
    float cutoff = 4000.0f;
    float resonance = 0.7071f;
    float vca = 0.7f;
    float reverbMix = 0.2f;
    float reverbSize = 0.6f;
    float reverbDamping = 0.5f;
    float master = 0.6f;
    float delayTime = 375.0f;
    float delayFeedback = 0.35f;
    float delayMix = 0.0f;
};

inline void apply (Synth& synth, const Controls& c)
{
    synth.controls (c.oscillator, c.filterType, c.cutoff, c.resonance, c.vca, c.reverbMix, c.reverbSize,
                    c.reverbDamping, c.master, c.delayTime, c.delayFeedback, c.delayMix);
}

// Renders the voice into every channel of the buffer, then runs the output effects over it.
inline void renderBlock (Synth& synth, juce::AudioBuffer<float>& buffer, int note, float level)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto voice = synth.sample (note, level);

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.setSample (ch, i, voice);
    }

    synth.finish (buffer);
}

// Runs the output effects alone over a given input signal, block by block, and collects both output channels.
struct EffectsRun
{
    std::vector<float> left, right;
};

inline EffectsRun runEffects (Synth& synth, const Controls& controls, const std::vector<float>& input,
                              int blockSize = 512)
{
    EffectsRun run;
    juce::AudioBuffer<float> buffer (2, blockSize);

    for (size_t start = 0; start < input.size(); start += (size_t) blockSize)
    {
        const auto n = (int) std::min ((size_t) blockSize, input.size() - start);
        buffer.setSize (2, n, false, false, true);
        apply (synth, controls);

        for (int i = 0; i < n; ++i)
        {
            buffer.setSample (0, i, input[start + (size_t) i]);
            buffer.setSample (1, i, input[start + (size_t) i]);
        }

        synth.finish (buffer);

        for (int i = 0; i < n; ++i)
        {
            run.left.push_back (buffer.getSample (0, i));
            run.right.push_back (buffer.getSample (1, i));
        }
    }

    return run;
}

} // namespace vesk::test
