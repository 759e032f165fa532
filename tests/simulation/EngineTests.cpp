// The note engine is bit-exact: these tests pin the generator, the bank of a known seed, the deal, the free
// draws, drift, the history and the phrase to exact values, so any change of step order shows at once.
#include "simulation/Engine.h"
#include "simulation/Random.h"
#include "simulation/Tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

using vesk::Engine;
using vesk::Note;

namespace
{
// Exact match on all four fields with no tolerance, since the engine is pinned to exact values.
bool sameNote (const Note& a, const Note& b)
{
    return a.midi == b.midi && a.ticks == b.ticks && a.grain == b.grain && a.weight == b.weight;
}

// Draws n notes in order with the same multiplier and drift, so every draw advances the engine's
// state in turn.
std::vector<Note> draw (Engine& engine, int n, int multiplier, float drift)
{
    std::vector<Note> notes;
    for (int i = 0; i < n; ++i)
        notes.push_back (engine.next (multiplier, drift));
    return notes;
}

// Stops at a size mismatch before any indexing, then reports each differing draw with its actual
// fields so a changed sequence can be read off the failure.
void expectNotes (const std::vector<Note>& actual, const std::vector<Note>& expected)
{
    ASSERT_EQ (actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_TRUE (sameNote (actual[i], expected[i]))
            << "draw " << i << ": got {" << actual[i].midi << ", " << actual[i].ticks << ", " << actual[i].grain << ", "
            << actual[i].weight << "}";
}

// A note as a caller would append it: only midi varies, which is all the history and phrase tests
// look at.
Note played (int midi)
{
    return {midi, 1, 0, 1};
}
} // namespace

// The guarded step treats a zero state like one, so both give 270369; the unguarded step leaves
// zero at zero, since a xorshift of zero is zero and never leaves it.
TEST (Random, XorshiftKnownValuesAndGuard)
{
    EXPECT_EQ (vesk::xorshiftStep (0u), 270369u);
    EXPECT_EQ (vesk::xorshiftStep (1u), 270369u);
    EXPECT_EQ (vesk::xorshiftStep (270369u), 67634689u);
    EXPECT_EQ (vesk::xorshiftStepUnguarded (0u), 0u); // why the unguarded users must start odd
    EXPECT_EQ (vesk::xorshiftStepUnguarded (270369u), 67634689u);
}

// The expected values fit seed × 1664525 + 1013904223 modulo 2^32: seed 1 gives 1015568748, and
// 0xFFFFFFFF, which is −1 modulo 2^32, gives 1013904223 − 1664525, so the product wraps.
TEST (Random, NextSeedWraps)
{
    EXPECT_EQ (vesk::nextSeed (1u), 1015568748u);
    EXPECT_EQ (vesk::nextSeed (0xFFFFFFFFu), 1013904223u - 1664525u);
}

// Pins the bank that seed 1 builds: entry i holds pitches[i] and weights[i], and shuffleOrder is
// the deal the first eight draws follow.
TEST (Engine, BankOfSeedOne)
{
    const Engine engine (1);
    const int pitches[8] = {55, 50, 48, 52, 62, 64, 67, 60};
    const int weights[8] = {8, 7, 15, 11, 9, 2, 13, 1};
    const int order[8] = {3, 7, 1, 4, 2, 5, 6, 0};

    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (engine.bank[i].midi, pitches[i]) << i;
        EXPECT_EQ (engine.bank[i].weight, weights[i]) << i;
        EXPECT_EQ (engine.shuffleOrder[i], order[i]) << i;
    }

    // A fresh engine keeps its seed and starts at generation 1; the drift tests count generations
    // up from this.
    EXPECT_EQ (engine.seed, 1u);
    EXPECT_EQ (engine.generation, 1u);
}

// Seed 0 is stored as 1 and so builds the bank of seed 1; all 16 slots are compared, not only the
// ones in use.
TEST (Engine, SeedsZeroAndOneBuildTheSameBank)
{
    const Engine zero (0), one (1);
    EXPECT_EQ (zero.seed, 1u);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ (zero.bank[i].midi, one.bank[i].midi);
        EXPECT_EQ (zero.bank[i].weight, one.bank[i].weight);
    }
}

// Each draw takes the next index from shuffleOrder: the first is 3, so bank[3] gives pitch 52 and
// weight 11, multiplier 1 makes ticks and weight 11, and grain is 3; the deal walks 3, 7, 1, 4, 2,
// 5, 6, 0.
TEST (Engine, ShuffleSequence)
{
    Engine engine (1);
    expectNotes (draw (engine, 8, 1, 0.0f), {{52, 11, 3, 11},
                                             {60, 1, 7, 1},
                                             {50, 7, 1, 7},
                                             {62, 9, 4, 9},
                                             {48, 15, 2, 15},
                                             {64, 2, 5, 2},
                                             {67, 13, 6, 13},
                                             {55, 8, 0, 8}});

    // The ninth draw starts a new deal, which again uses every entry exactly once.
    std::set<int> grains;
    for (const auto& n : draw (engine, 8, 1, 0.0f))
        grains.insert (n.grain);
    // Eight distinct grains in eight draws means no entry came twice and none was left out.
    EXPECT_EQ (grains.size(), 8u);
    EXPECT_EQ (engine.generation, 1u); // no drift, no mutation
}

// With shuffle off each draw picks an entry freely, so one can come twice in a row (62 here);
// multiplier 2 doubles ticks and note weight, so bank[5] with weight 2 gives {64, 4, 5, 4}.
TEST (Engine, FreeSequenceMayRepeat)
{
    Engine engine (1);
    engine.shuffle = false;
    expectNotes (draw (engine, 6, 2, 0.0f),
                 {{64, 4, 5, 4}, {62, 18, 4, 18}, {62, 18, 4, 18}, {64, 4, 5, 4}, {52, 22, 3, 22}, {50, 14, 1, 14}});
}

TEST (Engine, MultiplierIsClampedToOneToFour)
{
    struct Case
    {
        int multiplier, expected;
    };
    // Values below 1 act as 1 and above 4 as 4; the first draw of seed 1 is bank[3] with weight
    // 11, so ticks and weight are 11 times the clamped multiplier.
    for (const auto c : {Case{0, 1}, Case{-3, 1}, Case{1, 1}, Case{2, 2}, Case{4, 4}, Case{8, 4}})
    {
        Engine engine (1);
        const Note n = engine.next (c.multiplier, 0.0f);
        EXPECT_EQ (n.ticks, 11 * c.expected) << c.multiplier;
        EXPECT_EQ (n.weight, 11 * c.expected) << c.multiplier;
    }
}

TEST (Engine, DriftOneMutatesEveryDraw)
{
    Engine engine (1);
    // Drift 1 mutates the drawn entry before its note is read: grain 3 now carries pitch 69 and
    // entry 4's old weight 9, and each draw adds one generation, 1 + 2 = 3.
    expectNotes (draw (engine, 2, 1, 1.0f), {{69, 9, 3, 9}, {57, 13, 7, 13}});
    EXPECT_EQ (engine.generation, 3u);

    // The swaps moved the weights: entry 4 took entry 3's 11, entry 6 took entry 7's 1.
    EXPECT_EQ (engine.bank[4].weight, 11);
    EXPECT_EQ (engine.bank[6].weight, 1);

    // Pitches stay distinct and inside the pool however long the drift runs.
    for (int i = 0; i < 200; ++i)
        engine.next (1, 1.0f);

    std::set<int> pitches;
    std::set<int> weights;
    // After 202 drifting draws every entry in use still has its own pitch within 48..107, and the
    // weights are still eight distinct values; generation is 1 + 202.
    for (int i = 0; i < engine.count; ++i)
    {
        pitches.insert (engine.bank[i].midi);
        weights.insert (engine.bank[i].weight);
        EXPECT_GE (engine.bank[i].midi, 48);
        EXPECT_LE (engine.bank[i].midi, 107);
    }
    EXPECT_EQ (pitches.size(), 8u);
    EXPECT_EQ (weights.size(), 8u); // swaps keep the weights a permutation
    EXPECT_EQ (engine.generation, 203u);
}

TEST (Engine, DriftZeroSpendsNoGeneratorStep)
{
    Engine engine (1);
    engine.shuffle = false;
    // Drift 0 must spend no randomness: with shuffle off the free pick is the only generator step,
    // so rng moves on by exactly one step.
    const uint32_t before = engine.rng;
    engine.next (1, 0.0f);
    EXPECT_EQ (engine.rng, vesk::xorshiftStep (before));
}

TEST (Engine, SingleGrainMutationDrawsAFreshWeight)
{
    Engine engine (1);
    // One grain leaves nothing to swap a weight with, so mutation draws a new one in 1..16; reseed
    // rebuilds the bank for the new count, and more than four distinct weights in 64 draws shows
    // the weight really changes.
    engine.count = 1;
    engine.reseed (1);

    std::set<int> weightsSeen;
    for (int i = 0; i < 64; ++i)
    {
        const Note n = engine.next (1, 1.0f);
        EXPECT_EQ (n.grain, 0);
        EXPECT_GE (n.weight, 1);
        EXPECT_LE (n.weight, 16);
        weightsSeen.insert (n.weight);
    }
    EXPECT_GT (weightsSeen.size(), 4u);
}

TEST (Engine, FullPoolMutationKeepsItsOwnPitch)
{
    // 15 grains in a pentatonic scale with range 1: a pool of 3 octaves of 5, every pitch in use.
    Engine engine (7);
    // With every pitch of the pool taken there is no free pitch to move to, so mutating entry 4
    // must leave its pitch as it was.
    engine.count = 15;
    engine.range = 1;
    engine.reseed (7);
    ASSERT_EQ (engine.poolSize(), 15);

    const int before = engine.bank[4].midi;
    engine.mutate (4);
    EXPECT_EQ (engine.bank[4].midi, before);
}

TEST (Engine, PoolGrowsToFitTheGrains)
{
    struct Case
    {
        int count, scale, range, pool;
    };
    // The expected pools fit whole octaves of the scale, enough for each grain to get its own
    // pitch and never fewer than range: 16 grains in five-note scale 2 need 4 octaves, 20 pitches;
    // 8 grains with range 2 need 2 octaves, 10.
    for (const auto c : {Case{16, 2, 1, 20}, Case{8, 2, 2, 10}, Case{16, 5, 4, 48}, Case{1, 0, 1, 7},
                         Case{16, 0, 1, 21}, Case{13, 5, 1, 24}})
    {
        Engine engine (5);
        engine.count = c.count;
        engine.scale = c.scale;
        engine.range = c.range;
        engine.reseed (99);
        EXPECT_EQ (engine.poolSize(), c.pool);

        std::set<int> pitches, weights;
        // Each grain in use gets a distinct pitch and a distinct weight within 1..16.
        for (int i = 0; i < c.count; ++i)
        {
            pitches.insert (engine.bank[i].midi);
            weights.insert (engine.bank[i].weight);
            EXPECT_GE (engine.bank[i].midi, 48);
            EXPECT_LE (engine.bank[i].midi, 106);
            EXPECT_GE (engine.bank[i].weight, 1);
            EXPECT_LE (engine.bank[i].weight, 16);
        }
        EXPECT_EQ (static_cast<int> (pitches.size()), c.count);
        EXPECT_EQ (static_cast<int> (weights.size()), c.count);
    }
}

TEST (Engine, PitchesFollowRootAndScale)
{
    Engine engine (3);
    engine.root = 9; // A minor
    engine.scale = 1;
    engine.count = 16;
    engine.range = 4;
    engine.reseed (3);

    for (int i = 0; i < 16; ++i)
    {
        // The degree maps back to the note's own pitch class above root 9 only when the note lies
        // in scale 1, so every pitch must be in the scale, and none below 57.
        const int degree = vesk::scaleDegree (engine.bank[i].midi, 9, 1);
        EXPECT_EQ (vesk::SCALES[1][degree], ((engine.bank[i].midi - 9) % 12 + 12) % 12) << engine.bank[i].midi;
        EXPECT_GE (engine.bank[i].midi, 57);
    }
}

TEST (Engine, ScaleChangeKeepsSeedButEmptiesMemory)
{
    Engine engine (42);
    engine.append (played (60));
    engine.repeat (8);
    ASSERT_EQ (engine.phraseLength, 1);

    // The copy keeps the old pitches; reseeding with the same seed after a scale change keeps seed
    // 42, empties history and phrase and counts one more generation, 1 to 2.
    const Engine before = engine;
    engine.scale = 0;
    engine.reseed (engine.seed);
    EXPECT_EQ (engine.seed, 42u);
    EXPECT_EQ (engine.historyCount, 0);
    EXPECT_EQ (engine.phraseLength, 0);
    EXPECT_EQ (engine.generation, 2u);

    bool changed = false;
    for (int i = 0; i < engine.count; ++i)
        changed = changed || engine.bank[i].midi != before.bank[i].midi;
    EXPECT_TRUE (changed);
}

TEST (Engine, HistoryKeepsTheNewestSixteen)
{
    Engine engine (1);
    // Seventeen notes into sixteen slots: the oldest, 50, is dropped and the rest shift down, so
    // slot 0 holds 51 and slot 15 the newest, 66.
    for (int i = 0; i < 17; ++i)
        engine.append (played (50 + i));

    EXPECT_EQ (engine.historyCount, 16);
    EXPECT_EQ (engine.history[0].midi, 51);
    EXPECT_EQ (engine.history[15].midi, 66);
    EXPECT_EQ (engine.phraseLength, 0); // repeat is off
}

TEST (Engine, RepeatOnLoopsTheNotesPlayedSoFar)
{
    Engine engine (1);
    for (int i = 0; i < 5; ++i)
        engine.append (played (60 + i));

    // Repeat 8 with only five notes played loops those five, so ten draws give 60..64 twice, and
    // drift 1 has no effect.
    engine.repeat (8);
    ASSERT_EQ (engine.phraseLength, 5);
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 5; ++i)
        {
            const Note n = engine.next (1, 1.0f);
            EXPECT_EQ (n.midi, 60 + i);
        }
    EXPECT_EQ (engine.generation, 1u); // phrase playback draws nothing and never drifts

    // Switching it off returns to the deal.
    engine.repeat (0);
    EXPECT_EQ (engine.phraseLength, 0);
    // The deal resumes at its first note, {52, 11, 3, 11}, so phrase playback did not advance the
    // deal.
    EXPECT_TRUE (sameNote (engine.next (1, 0.0f), {52, 11, 3, 11}));
}

TEST (Engine, RepeatCapturesOnceEnoughNotesArePlayed)
{
    Engine engine (1);
    engine.repeat (8);
    EXPECT_EQ (engine.phraseLength, 0); // nothing played yet

    for (int i = 0; i < 10; ++i)
    {
        // With repeat set before any note, the phrase is captured on the append that brings
        // history to the asked length, here the eighth, after which this loop appends nothing
        // more.
        if (engine.phraseLength == 0)
            engine.append (played (70 + i));
    }

    EXPECT_EQ (engine.historyCount, 8); // callers stop appending once the phrase plays
    EXPECT_EQ (engine.phraseLength, 8);
    EXPECT_EQ (engine.phrase[0].midi, 70);
    EXPECT_EQ (engine.phrase[7].midi, 77);

    // "Last 16" after a longer history takes only the newest notes; "Last 8" from 16 takes the last 8.
    Engine longer (1);
    for (int i = 0; i < 16; ++i)
        longer.append (played (60 + i));
    // Asking for 8 of a 16-note history takes the newest eight, 68 to 75; asking again for 16
    // recaptures the whole history, oldest 60 first.
    longer.repeat (8);
    EXPECT_EQ (longer.phraseLength, 8);
    EXPECT_EQ (longer.phrase[0].midi, 68);
    longer.repeat (16);
    EXPECT_EQ (longer.phraseLength, 16);
    EXPECT_EQ (longer.phrase[0].midi, 60);
}

TEST (Engine, RepeatSameLengthChangesNothing)
{
    Engine engine (1);
    for (int i = 0; i < 3; ++i)
        engine.append (played (60 + i));
    engine.repeat (8);
    engine.next (1, 0.0f);
    ASSERT_EQ (engine.phrasePos, 1);

    // A repeat of the same length keeps both phrase and playback position, so the loop does not
    // restart at its first note.
    engine.repeat (8);
    EXPECT_EQ (engine.phrasePos, 1);
    EXPECT_EQ (engine.phraseLength, 3);
}

TEST (ScaleDegree, InAndOutOfScale)
{
    struct Case
    {
        int midi, root, scale, degree;
    };
    // A note outside the scale gives its pitch class: 61 over root 0 is not in scale 2 and gives
    // 1; 57 over root 9 is the root, degree 0.
    for (const auto c : {Case{60, 0, 2, 0}, Case{67, 0, 2, 3}, Case{61, 0, 2, 1}, Case{66, 0, 0, 6}, Case{71, 0, 0, 6},
                         Case{57, 9, 1, 0}, Case{48, 2, 5, 10}, Case{70, 0, 9, 10}})
        EXPECT_EQ (vesk::scaleDegree (c.midi, c.root, c.scale), c.degree) << c.midi << " " << c.root << " " << c.scale;
}

TEST (ScaleDegree, TableMatchesASearchOfTheScale)
{
    for (int scale = 0; scale < 6; ++scale)
        for (int root = 0; root < 12; ++root)
            for (int midi = 0; midi < 128; ++midi)
            {
                // The double modulo keeps the pitch class in 0..11 for notes below the root; the
                // expectation is the index of that class in SCALES, or the class itself when the
                // scale lacks it.
                int pc = ((midi - root) % 12 + 12) % 12;
                int expected = pc;
                for (int k = 0; k < vesk::SCALE_SIZES[scale]; ++k)
                    if (vesk::SCALES[scale][k] == pc)
                    {
                        expected = k;
                        break;
                    }
                // Every note, root and each of the six scales is checked against this linear
                // search.
                ASSERT_EQ (vesk::scaleDegree (midi, root, scale), expected) << midi << " " << root << " " << scale;
            }
}
