// The instrument's only source of randomness: a 32-bit xorshift generator held as plain state.
//
// The note engine, the release clock and the random plate tilt each keep their own state, all derived
// from the engine's seed, so a restart from the same seed replays exactly the same music. Nothing in the
// simulation reads a clock or a system generator.
#pragma once

#include <cstdint>

namespace vesk
{

/** One xorshift step (shifts 13, 17, 5) with no guard: the caller guarantees a non-zero state.
    The release clock and the impact tilt use it; their states start odd, so they never reach 0. */
constexpr uint32_t xorshiftStepUnguarded (uint32_t state) noexcept
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

/** One xorshift step with a guard against the stuck state: a state of 0 or 1 restarts from 1.
    The result is both the new state and the drawn value. Used by the note engine. */
constexpr uint32_t xorshiftStep (uint32_t state) noexcept
{
    return xorshiftStepUnguarded (state < 2u ? 1u : state);
}

/** The seed of the next bank, derived from the current one in wrapping 32-bit arithmetic.
    The processor uses it whenever a new bank is asked for, so a sequence of banks is reproducible too. */
constexpr uint32_t nextSeed (uint32_t seed) noexcept
{
    return seed * 1664525u + 1013904223u;
}

} // namespace vesk
