// Holds vesk::Reverb to the framework's juce::Reverb, bit for bit: long runs in which every reverb control moves
// (room size, damping, wet and dry levels, width, freeze), with blocks of every length from nothing to several runs,
// resets and new sample rates along the way, with the combs taken eight, four or one at a time alike.
#include "sound/Reverb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace
{
std::uint32_t bitsOf (float x)
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return bits;
}

class ReverbPair
{
public:
    ReverbPair (int combsAtOnce, unsigned seed)
        : random (seed)
    {
        ours.useCombsAtOnce (combsAtOnce);
    }

    void setSampleRate (double rate)
    {
        ours.setSampleRate (rate);
        theirs.setSampleRate (rate);
    }

    // New parameters now and then: a few controls at a time, sometimes all, sometimes a freeze.
    void maybeMoveControls()
    {
        const auto roll = unit();
        if (roll < 0.6f)
            return;

        const auto all = roll > 0.95f;
        const auto pick = [&] { return all || unit() < 0.4f; };

        if (pick())
            parameters.roomSize = unit();
        if (pick())
            parameters.damping = unit();
        if (pick())
            parameters.wetLevel = unit();
        if (pick())
            parameters.dryLevel = unit() < 0.5f ? 0.0f : unit();
        if (pick())
            parameters.width = unit();
        if (unit() < 0.05f)
            parameters.freezeMode = parameters.freezeMode < 0.5f ? 1.0f : 0.0f;

        ours.setParameters (parameters);
        theirs.setParameters (parameters);
    }

    // One block of input: noise, a loud burst, or silence, different on the two channels.
    void fill (int n)
    {
        left.resize ((size_t) n);
        right.resize ((size_t) n);
        const auto kind = unit();

        for (int i = 0; i < n; ++i)
        {
            const auto scale = kind < 0.2f ? 0.0f : kind < 0.3f ? 8.0f : 1.0f;
            left[(size_t) i] = scale * (2.0f * unit() - 1.0f);
            right[(size_t) i] = scale * (2.0f * unit() - 1.0f);
        }
    }

    // Runs the block through both; returns an empty string, or where they first differ.
    std::string process (int n)
    {
        auto ourLeft = left, ourRight = right;
        ours.processStereo (ourLeft.data(), ourRight.data(), n);
        theirs.processStereo (left.data(), right.data(), n);

        for (int i = 0; i < n; ++i)
        {
            if (bitsOf (ourLeft[(size_t) i]) != bitsOf (left[(size_t) i]))
                return "left sample " + std::to_string (i) + ": " + std::to_string (ourLeft[(size_t) i]) + " instead of " +
                       std::to_string (left[(size_t) i]);

            if (bitsOf (ourRight[(size_t) i]) != bitsOf (right[(size_t) i]))
                return "right sample " + std::to_string (i) + ": " + std::to_string (ourRight[(size_t) i]) +
                       " instead of " + std::to_string (right[(size_t) i]);
        }

        return {};
    }

    void reset()
    {
        ours.reset();
        theirs.reset();
    }

    float unit() { return distribution (random); }
    int below (int n) { return (int) (random() % (unsigned) n); }

private:
    vesk::Reverb ours;
    juce::Reverb theirs;
    juce::Reverb::Parameters parameters;
    std::mt19937 random;
    std::uniform_real_distribution<float> distribution{0.0f, 1.0f};
    std::vector<float> left, right;
};

// The parameter: how many combs the reverb works on at once. A width this processor cannot take is skipped.
class ReverbMatchesTheFramework : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        if (GetParam() > vesk::Reverb::widestCombsAtOnce())
            GTEST_SKIP() << "this machine cannot work on " << GetParam() << " combs at once";
    }
};

TEST_P (ReverbMatchesTheFramework, SampleForSampleWhileEveryControlMoves)
{
    const int combsAtOnce = GetParam();

    // The usual rates, a low and a high one, and one whose lines have odd lengths.
    for (const double rate : {48000.0, 44100.0, 22050.0, 96000.0, 8000.0, 37111.0})
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz, " << combsAtOnce << " comb(s) at once");
        ReverbPair pair (combsAtOnce, (unsigned) rate);
        pair.setSampleRate (rate);
        long rendered = 0;

        for (int block = 0; rendered < (long) (8.0 * rate); ++block)
        {
            // Mostly host-sized blocks, sometimes none, a single sample, or several runs' worth at once.
            const auto roll = pair.unit();
            const auto n = roll < 0.03f ? 0 : roll < 0.1f ? 1 : roll < 0.2f ? 300 + pair.below (1500) : 1 + pair.below (512);

            pair.maybeMoveControls();
            pair.fill (n);
            const auto difference = pair.process (n);
            ASSERT_TRUE (difference.empty()) << "block " << block << ", " << difference;
            rendered += n;

            if (pair.unit() < 0.003f)
                pair.reset();
        }
    }
}

TEST_P (ReverbMatchesTheFramework, AfterNewSampleRates)
{
    // A new rate resizes the lines, clears them and ends every glide, in the middle of the tails.
    ReverbPair pair (GetParam(), 7);

    for (const double rate : {44100.0, 48000.0, 48000.0, 96000.0, 22050.0, 44100.0})
    {
        pair.setSampleRate (rate);

        for (int block = 0; block < 200; ++block)
        {
            pair.maybeMoveControls();
            pair.fill (128);
            const auto difference = pair.process (128);
            ASSERT_TRUE (difference.empty()) << rate << " Hz, block " << block << ", " << difference;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Reverb, ReverbMatchesTheFramework, ::testing::Values (1, 4, 8),
                          [] (const ::testing::TestParamInfo<int>& path)
                          { return std::to_string (path.param) + "CombsAtOnce"; });

} // namespace
