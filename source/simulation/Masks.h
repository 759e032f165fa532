// Masks of grains: bit i stands for grain i. The simulation keeps its sets of grains (flying, called, in
// the chute, near each other) as such masks and visits their set bits in index order, the order every
// rule of the simulation is written in.
#pragma once

#include <cstdint>

namespace vesk
{

/** Index of the lowest set bit of a non-zero mask. */
inline int lowestBit (uint32_t mask) noexcept
{
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_ctz (mask);
#else
    int i = 0;
    while ((mask & 1u) == 0)
    {
        mask >>= 1;
        ++i;
    }
    return i;
#endif
}

} // namespace vesk
