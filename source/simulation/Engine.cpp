// The note engine's bank building, draws, drift, history and phrase.
//
// The order of generator steps below is what makes a seed reproducible: every shuffle walks j from n down
// to 2, and each draw or mutation spends its steps in a fixed order. Changing any of it changes the music
// of every saved song.
#include "simulation/Engine.h"

#include "simulation/Random.h"
#include "simulation/Tables.h"

#include <algorithm>

namespace vesk
{

namespace
{
/** Indices are clamped where they address the tables, so a stray value can never read outside them. */
int clampInt (int value, int low, int high) noexcept
{
    return std::min (std::max (value, low), high);
}

/** Shuffles n items with generator value s (for j from n down to 2: step, k = s mod j, swap j-1 and k)
    and returns the generator value it ended with. */
uint32_t shuffleItems (int32_t* items, int n, uint32_t s) noexcept
{
    for (int j = n; j >= 2; --j)
    {
        s = xorshiftStep (s);
        const auto k = static_cast<int> (s % static_cast<uint32_t> (j));
        std::swap (items[j - 1], items[k]);
    }

    return s;
}
} // namespace

Engine::Engine (uint32_t initialSeed) noexcept
{
    reseed (initialSeed);
}

int Engine::poolSize() const noexcept
{
    const int n = SCALE_SIZES[clampInt (scale, 0, 5)];
    const int grains = clampInt (count, 1, 16);
    const int octaves = std::max (clampInt (range, 1, 4), (grains + n - 1) / n);
    return octaves * n;
}

int32_t Engine::poolPitch (int k) const noexcept
{
    const int s = clampInt (scale, 0, 5);
    const int n = SCALE_SIZES[s];
    return 48 + root + 12 * (k / n) + SCALES[s][k % n];
}

void Engine::reseed (uint32_t newSeed) noexcept
{
    ++generation;
    seed = newSeed < 2u ? 1u : newSeed;

    const int poolLength = poolSize();
    int32_t pool[48];
    for (int k = 0; k < poolLength; ++k)
        pool[k] = poolPitch (k);

    uint32_t s = shuffleItems (pool, poolLength, seed);

    int32_t weights[16];
    for (int i = 0; i < 16; ++i)
        weights[i] = i + 1;

    shuffleItems (weights, 16, s);

    rng = seed ^ 0x9E3779B9u;

    const int grains = clampInt (count, 1, 16);
    for (int i = 0; i < grains; ++i)
        bank[i] = {pool[i], weights[i]};

    historyCount = 0;
    phraseLength = 0;
    deal();
    shufflePos = 0;
    phrasePos = 0;
}

void Engine::deal() noexcept
{
    const int grains = clampInt (count, 1, 16);
    for (int i = 0; i < grains; ++i)
        shuffleOrder[i] = i;

    rng = shuffleItems (shuffleOrder, grains, rng);
}

Note Engine::next (int weightMultiplier, float drift) noexcept
{
    if (repeatLength != 0 && phraseLength != 0)
    {
        if (phrasePos < 0 || phrasePos >= phraseLength)
            phrasePos = 0;

        const Note note = phrase[phrasePos];
        phrasePos = (phrasePos + 1) % phraseLength;
        return note;
    }

    const int grains = clampInt (count, 1, 16);
    if (shufflePos >= grains || shufflePos < 0)
    {
        deal();
        shufflePos = 0;
    }

    int index = 0;
    if (shuffle)
    {
        index = clampInt (shuffleOrder[shufflePos], 0, grains - 1);
        ++shufflePos;
    }
    else
    {
        rng = xorshiftStep (rng);
        index = static_cast<int> (rng % static_cast<uint32_t> (grains));
    }

    if (drift > 0.0f)
    {
        rng = xorshiftStep (rng);
        // The low 24 bits as a fraction in 0..1, exact in single precision.
        if (static_cast<float> (rng & 0xFFFFFFu) / 16777216.0f < drift)
            mutate (index);
    }

    const int32_t ticks = bank[index].weight * clampInt (weightMultiplier, 1, 4);
    return {bank[index].midi, ticks, index, ticks};
}

void Engine::mutate (int index) noexcept
{
    ++generation;

    const int grains = clampInt (count, 1, 16);
    index = clampInt (index, 0, grains - 1);

    const int poolLength = poolSize();
    uint32_t s = xorshiftStep (rng);

    // Walk the pool from a random start; the entry's own pitch counts as free, so a full bank keeps it.
    int k = static_cast<int> (s % static_cast<uint32_t> (poolLength));
    for (int tries = 0; tries < poolLength; ++tries)
    {
        const int32_t pitch = poolPitch (k);
        bool taken = false;
        for (int j = 0; j < grains && !taken; ++j)
            taken = j != index && bank[j].midi == pitch;

        if (!taken)
        {
            bank[index].midi = pitch;
            break;
        }

        k = k + 1 == poolLength ? 0 : k + 1;
    }

    if (grains > 1)
    {
        s = xorshiftStep (s);
        const int partner = (index + 1 + static_cast<int> (s % static_cast<uint32_t> (grains - 1))) % grains;
        std::swap (bank[index].weight, bank[partner].weight);
    }
    else
    {
        s = xorshiftStep (s);
        bank[index].weight = static_cast<int32_t> (s % 16u) + 1;
    }

    rng = s;
}

void Engine::append (const Note& note) noexcept
{
    historyCount = clampInt (historyCount, 0, 16);
    if (historyCount == 16)
    {
        std::copy (history + 1, history + 16, history);
        historyCount = 15;
    }

    history[historyCount] = note;
    ++historyCount;

    if (repeatLength != 0 && historyCount >= repeatLength)
    {
        phraseLength = repeatLength;
        std::copy (history + historyCount - repeatLength, history + historyCount, phrase);
        phrasePos = 0;
    }
}

void Engine::repeat (int length) noexcept
{
    length = clampInt (length, 0, 16);
    if (length == repeatLength)
        return;

    repeatLength = length;
    phraseLength = 0;
    phrasePos = 0;

    historyCount = clampInt (historyCount, 0, 16);
    if (length != 0 && historyCount != 0)
    {
        phraseLength = std::min (length, historyCount);
        std::copy (history + historyCount - phraseLength, history + historyCount, phrase);
        phrasePos = 0;
    }
}

} // namespace vesk
