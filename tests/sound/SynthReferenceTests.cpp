// Holds vesk::Synth's shortcuts to the plain synthesiser of ReferenceSynth.h: the voice stepping its smoothers only
// while they ramp, the one filter state for three filters, the cached pitch, the phase wrapped without floor(), the
// inline sine and tanh curves, and the output effects taken stage by stage over runs of samples through our own
// reverb. Long renders in which every control moves, rests and moves again, with notes, gates, block sizes, channel
// counts, bypass resets and new preparations changing along the way, must stay within `inaudible` of the plain
// synthesiser in every sample; the running state that owes nothing to the curves must match exactly.
#include "ReferenceSynth.h"
#include "SynthTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <limits>
#include <random>

namespace
{
using vesk::Synth;
using vesk::test::Controls;
using vesk::test::inaudible;
using vesk::test::ReferenceSynth;

std::uint32_t bitsOf (float x)
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return bits;
}

std::uint64_t bitsOf (double x)
{
    std::uint64_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return bits;
}

// The largest difference between two equally long runs of samples, or infinity when their lengths differ.
float largestDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return std::numeric_limits<float>::infinity();

    auto largest = 0.0f;

    for (size_t i = 0; i < a.size(); ++i)
        largest = std::max (largest, std::abs (a[i] - b[i]));

    return largest;
}

void apply (ReferenceSynth& synth, const Controls& c)
{
    synth.controls (c.oscillator, c.filterType, c.cutoff, c.resonance, c.vca, c.reverbMix, c.reverbSize,
                    c.reverbDamping, c.master, c.delayTime, c.delayFeedback, c.delayMix);
}

// A changing performance: controls that jump, creep by less than float rounding or rest for many blocks, notes
// held across blocks or changing within one, gates opening, decaying and closing.
class Performance
{
public:
    explicit Performance (unsigned seed)
        : random (seed)
    {
    }

    // New controls for the next block: usually the same, sometimes a few changed, now and then all of them.
    const Controls& nextControls()
    {
        const auto roll = unit();

        if (roll < 0.7f)
            return controls;

        const auto all = roll > 0.95f;
        const auto pick = [&] { return all || unit() < 0.3f; };

        if (pick())
            controls.oscillator = (int) (unit() * 7.0f) - 1; // -1 and 5 fade the bank out
        if (pick())
            controls.filterType = (int) (unit() * 5.0f) - 1;
        if (pick())
            controls.cutoff = unit() < 0.1f ? 40000.0f * unit() - 100.0f : 20.0f + 18000.0f * unit() * unit();
        if (pick())
            controls.resonance = 0.5f + 3.5f * unit();
        if (pick())
            controls.vca = unit();
        if (pick())
            controls.reverbMix = unit();
        if (pick())
            controls.reverbSize = unit();
        if (pick())
            controls.reverbDamping = unit();
        if (pick())
            controls.master = unit();
        if (pick())
            controls.delayTime = unit() < 0.1f ? 2500.0f * unit() : 20.0f + 700.0f * unit();
        if (pick())
            controls.delayFeedback = 1.1f * unit();
        if (pick())
            controls.delayMix = unit();

        // A change smaller than float rounding, which must not start a ramp in either synthesiser.
        if (unit() < 0.2f)
            controls.cutoff = std::nextafter (controls.cutoff, 1.0e9f);

        return controls;
    }

    const Controls& current() const { return controls; }

    // The note and gate level for one sample.
    std::pair<int, float> nextNote()
    {
        if (unit() < 0.0004f)
            note = unit() < 0.25f ? -1 : (int) (unit() * 128.0f);

        if (unit() < 0.001f)
            gate = unit() < 0.3f ? 0.0f : unit() < 0.5f ? 1.0f : unit();

        // Now and then a decaying gate, as the processor's decay setting gives.
        if (decaying)
            gate = std::max (0.0f, gate - 0.0005f);

        if (unit() < 0.0005f)
            decaying = !decaying;

        return {note, note < 0 ? 0.0f : gate};
    }

    float unit() { return distribution (random); }

    int below (int n) { return (int) (random() % (unsigned) n); }

private:
    std::mt19937 random;
    std::uniform_real_distribution<float> distribution{0.0f, 1.0f};
    Controls controls;
    int note = 60;
    float gate = 1.0f;
    bool decaying = false;
};

//==============================================================================
TEST (SynthReference, StaysWithinInaudibleOfThePlainSynthesiserWhileEveryControlMoves)
{
    struct Case
    {
        double rate;
        int maxBlock;
        int channels;
        unsigned seed;
        bool narrow = false; // the delay without the processor's 256-bit vectors (Synth::wideVectors)
    };

    const Case cases[] = {
        {48000.0, 512, 2, 1},       // the usual setting
        {44100.0, 64, 2, 2},        // blocks up to three times the prepared size, in runs of the prepared size
        {96000.0, 2048, 2, 3},      // blocks longer than one run of the output effects
        {48000.0, 333, 1, 4},       // a mono bus
        {22050.0, 1, 2, 5},         // the smallest preparation
        {44100.0, 4096, 1, 6},      // long mono blocks
        {48000.0, 512, 2, 7, true}, // the usual setting on narrower vectors
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, blocks up to " << c.maxBlock << ", " << c.channels
                                         << " channel(s), seed " << c.seed << (c.narrow ? ", narrow vectors" : ""));
        Synth synth;
        ReferenceSynth reference;
        synth.prepare (c.rate, c.maxBlock);
        reference.prepare (c.rate, c.maxBlock);
        synth.wideVectors = synth.wideVectors && !c.narrow;

        Performance performance (c.seed);
        const auto longest = 3 * c.maxBlock;
        juce::AudioBuffer<float> fast (c.channels, longest), plain (c.channels, longest);
        auto rendered = 0L;
        auto largest = 0.0f;

        for (int block = 0; rendered < (long) (6.0 * c.rate); ++block)
        {
            // Mostly up to the prepared size, sometimes nothing, sometimes more than a host promised.
            const auto roll = performance.unit();
            const auto n = roll < 0.05f   ? 0
                           : roll < 0.15f ? c.maxBlock + performance.below (2 * c.maxBlock + 1)
                                          : 1 + performance.below (c.maxBlock);
            fast.setSize (c.channels, n, false, false, true);
            plain.setSize (c.channels, n, false, false, true);

            const auto& controls = performance.nextControls();
            vesk::test::apply (synth, controls);
            apply (reference, controls);

            for (int i = 0; i < n; ++i)
            {
                const auto [note, level] = performance.nextNote();
                const auto voice = synth.sample (note, level);
                const auto expected = reference.sample (note, level);
                ASSERT_LE (std::abs (voice - expected), inaudible) << "voice, block " << block << ", sample " << i;
                largest = std::max (largest, std::abs (voice - expected));

                for (int ch = 0; ch < c.channels; ++ch)
                {
                    fast.setSample (ch, i, voice);
                    plain.setSample (ch, i, expected);
                }
            }

            synth.finish (fast);
            reference.finish (plain);

            for (int ch = 0; ch < c.channels; ++ch)
            {
                for (int i = 0; i < n; ++i)
                {
                    const auto difference = std::abs (fast.getSample (ch, i) - plain.getSample (ch, i));
                    ASSERT_LE (difference, inaudible)
                        << "output channel " << ch << ", block " << block << ", sample " << i;
                    largest = std::max (largest, difference);
                }
            }

            rendered += n;

            // The processor's bypassed block, now and then.
            if (performance.unit() < 0.01f)
            {
                synth.reset();
                reference.reset();
            }
        }

        std::cout << "largest difference from the plain synthesiser: " << largest << "\n";

        // The running state matches too: exactly where the curves play no part, within the bound where they do,
        // the filters' included: fed the same probes, all three answer alike.
        EXPECT_EQ (bitsOf (synth.phase), bitsOf (reference.phase));
        EXPECT_EQ (bitsOf (synth.envelope), bitsOf (reference.envelope));
        EXPECT_EQ (synth.noiseState, reference.noiseState);
        EXPECT_EQ (synth.writePos, (std::uint64_t) reference.writePos);
        EXPECT_LE (largestDifference (synth.delayLeft, reference.delayLeft), inaudible);
        EXPECT_LE (largestDifference (synth.delayRight, reference.delayRight), inaudible);

        for (size_t i = 0; i < 3; ++i)
        {
            EXPECT_EQ (synth.filters.getCutoffFrequency(), reference.filters[i].getCutoffFrequency());
            EXPECT_EQ (synth.filters.getResonance(), reference.filters[i].getResonance());
        }

        for (const auto probe : {0.25f, -1.0f, 0.0f})
        {
            const auto y = synth.filters.process (probe);
            EXPECT_NEAR (y.lowPass, reference.filters[0].processSample (0, probe), inaudible);
            EXPECT_NEAR (y.highPass, reference.filters[1].processSample (0, probe), inaudible);
            EXPECT_NEAR (y.bandPass, reference.filters[2].processSample (0, probe), inaudible);
        }
    }
}

TEST (SynthReference, MatchesAfterANewPreparationAtAnotherRate)
{
    // prepare() must restart every shortcut: the settled controls, the filters' coefficients and the effects'
    // runs, which a new rate and block size all change. Each preparation follows a long settled stretch, and
    // its first block is rendered before any new controls arrive.
    struct Step
    {
        double rate;
        int maxBlock;
    };

    Synth synth;
    ReferenceSynth reference;
    Performance performance (9);
    juce::AudioBuffer<float> fast (2, 1024), plain (2, 1024);

    for (const auto& step : {Step{48000.0, 256}, Step{44100.0, 1024}, Step{48000.0, 17}, Step{96000.0, 600}})
    {
        synth.prepare (step.rate, step.maxBlock);
        reference.prepare (step.rate, step.maxBlock);
        fast.setSize (2, step.maxBlock, false, false, true);
        plain.setSize (2, step.maxBlock, false, false, true);

        for (int block = 0; block < 400; ++block)
        {
            // The first block after a preparation runs on the defaults prepare() restored, before any controls.
            if (block > 0)
            {
                const auto& controls = block < 300 ? performance.nextControls() : performance.current();
                vesk::test::apply (synth, controls);
                apply (reference, controls);
            }

            for (int i = 0; i < step.maxBlock; ++i)
            {
                const auto [note, level] = performance.nextNote();
                fast.setSample (0, i, synth.sample (note, level));
                plain.setSample (0, i, reference.sample (note, level));
                fast.setSample (1, i, fast.getSample (0, i));
                plain.setSample (1, i, plain.getSample (0, i));
            }

            synth.finish (fast);
            reference.finish (plain);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < step.maxBlock; ++i)
                    ASSERT_NEAR (fast.getSample (ch, i), plain.getSample (ch, i), inaudible)
                        << step.rate << " Hz, channel " << ch << ", block " << block << ", sample " << i;
        }
    }
}

TEST (SynthReference, SawAndSquareMatchThePlainFormulas)
{
    // The public waveforms share their code with the voice; the phase sums they wrap lie in 0 .. 2, and the
    // edges of that range are where a wrong wrap would show.
    const auto plainBlep = [] (double t, double dt)
    {
        if (t < dt)
            return 2.0 * (t / dt) - (t / dt) * (t / dt) - 1.0;

        if (t > 1.0 - dt)
            return ((t - 1.0) / dt) * ((t - 1.0) / dt) + 2.0 * ((t - 1.0) / dt) + 1.0;

        return 0.0;
    };

    std::mt19937 random (17);
    std::uniform_real_distribution<double> unitPhase (0.0, 1.0);
    std::vector<double> phases{
        0.0,  0.5, std::nextafter (0.5, 0.0), std::nextafter (0.5, 1.0), std::nextafter (1.0, 0.0), 1.0e-300,
        0.25, 0.75};

    for (int i = 0; i < 2000; ++i)
        phases.push_back (unitPhase (random));

    for (const auto dt : {1.0e-4, 0.005, 0.1, 0.45})
    {
        for (const auto p : phases)
        {
            const auto q = (p + 0.5) - std::floor (p + 0.5);
            const auto saw = (2.0 * p - 1.0) - plainBlep (p, dt);
            const auto square = (p < 0.5 ? 1.0 : -1.0) + plainBlep (p, dt) - plainBlep (q, dt);
            ASSERT_EQ (bitsOf (Synth::saw (p, dt)), bitsOf (saw)) << p << ", " << dt;
            ASSERT_EQ (bitsOf (Synth::square (p, dt)), bitsOf (square)) << p << ", " << dt;
        }
    }
}

} // namespace
