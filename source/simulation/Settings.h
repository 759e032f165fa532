// The plain record of everything the grain simulation needs from the instrument's parameters.
//
// The processor fills one of these from its parameters at the start of every block and hands it to
// Runtime::configure and Runtime::step, so the simulation never sees a parameter object and builds
// and runs without the plug-in framework. Every default equals the parameter's default.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace vesk
{

struct Settings
{
    int32_t grains = 8;      // 1..16 grains in play (clamped by the runtime)
    int32_t root = 0;        // 0 = C .. 11 = B
    int32_t scale = 2;       // row of SCALES, 2 = major pentatonic
    int32_t range = 2;       // octaves, 1..4
    int32_t weight = 0;      // 0 "x1", 1 "x2", 2 "x4"
    int32_t repeat = 0;      // 0 "Off", 1 "Last 8", 2 "Last 16"
    int32_t divider = 0;     // 0 "/1" .. 4 "/16"
    int32_t material = 0;    // row of PLATE_MATERIALS, 0 "Steel" .. 4 "Concrete"
    bool shuffle = true;     // draw mode: true "Shuffle", false "Free"
    bool longBounce = false; // "Long x4" bounce time
    float tempo = 120.0f;    // beats per minute; the block may replace it with the host's or the MIDI clock's
    float gate = 0.8f;       // note length as a fraction of the note's time
    float drift = 0.0f;      // probability that a drawn entry mutates, 0..1
    float gravity = 1.0f;    // 0.05..8
    float height = 1.0f;     // drop height, 0.25..3
    float random = 0.0f;     // clock randomness, 0..1
    float bounce = 0.0f;     // 0..1
    float agitation = 0.0f;  // effective agitation, 0..1 (parameter + modulation + controller 20)
    float direction = 0.0f;  // effective chute direction, -1..1 (parameter + modulation + controller 21)
};

/** Adds a modulation and a controller offset to a base value, in single precision, and clamps the sum.
    Shared by the settings snapshot for agitation (0..1) and direction (-1..1). */
inline float clampedSum (float base, float modulation, float offset, float low, float high) noexcept
{
    const float sum = base + modulation + offset;
    if (sum < low)
        return low;
    if (sum > high)
        return high;
    return sum;
}

/** Whether two values have the same bits. The simulation keeps constants worked out from settings and
    the sample period; any change of a value, however small, or a zero turned negative, counts as a change. */
template <typename T>
bool sameBits (T a, T b) noexcept
{
    static_assert (sizeof (T) == sizeof (uint32_t) || sizeof (T) == sizeof (uint64_t));
    using Bits = std::conditional_t<sizeof (T) == sizeof (uint32_t), uint32_t, uint64_t>;
    Bits bitsA, bitsB;
    std::memcpy (&bitsA, &a, sizeof (T));
    std::memcpy (&bitsB, &b, sizeof (T));
    return bitsA == bitsB;
}

} // namespace vesk
