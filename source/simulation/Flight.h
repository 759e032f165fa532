// A grain's journey from the chute mouth onto the plate and its bounces there, plus the collisions of
// grains that are in the air at the same time.
//
// Vertically a flight runs in drop-height units: 0 at the chute mouth, h (the "Drop height", 0.25..3) on
// the plate, growing downward. Horizontally it runs from -1 to 1 across the plate, both ends acting as
// walls. Collisions between flights are worked out in the display's pixel space, where grains have their
// drawn radius. The runtime steps every flight once per audio sample on the audio thread.
#pragma once

#include "simulation/Tables.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace vesk
{

struct Flight
{
    /** Starts the flight of grain index as it leaves the chute: at rest, or thrown at up to 30 degrees from
        the vertical by the chute direction (-1..1), spread across the middle of the plate by index. */
    void launch (int index, int32_t noteWeight, double direction, double height, double gravity) noexcept;

    /** Moves an airborne flight through dt seconds of exact constant-acceleration motion, reflecting at the
        plate's ends. When it reaches the plate it stops there with airborne false (the caller queues the
        impact). slowed (a bounce with "Long x4") runs the motion four times slower. */
    void move (double dt, double gravity, double height, bool slowed) noexcept;

    /** Bounces a landed grain off a plate tilted by tilt radians (clamped to 30 degrees) with Coulomb
        friction. Returns true when the grain is airborne again; false, with the flight unchanged, when the
        bounce is too weak (apex under 0.001 units or shorter than 20 ms) or the grain is not moving into
        the plate. */
    bool rebound (double restitution, double gravity, double height, double tilt, double friction) noexcept;

    /** Downward acceleration in units per second squared: heavier grains fall faster. */
    double acceleration (double gravity) const noexcept
    {
        return (0.5 + 0.25 * weight) * std::clamp (gravity, 0.05, 8.0) * 9.81;
    }

    double y = 0.0;        // fall distance below the chute mouth, 0..h
    double vy = 0.0;       // units per second, positive downward
    double x = 0.0;        // across the plate, -1..1
    double vx = 0.0;       // x-units per second
    int32_t weight = 1;    // 1..64
    bool airborne = false; // false once it has landed on the plate
};

/** Clamps the "Drop height" to the range the flights use. */
inline double clampedHeight (double height) noexcept
{
    return std::clamp (height, 0.25, 3.0);
}

/** Horizontal wrap with reflecting walls at -1 and 1: the remainder of a over 4 as the C library's fmod
    gives it (sign of a), with the call skipped when |a| < 4, where fmod returns a itself exactly. */
inline double plateRemainder (double a) noexcept
{
    const double r = std::abs (a) < 4.0 ? a : std::fmod (a, 4.0);
    return r < 0.0 ? r + 4.0 : r;
}

// Defined here so the runtime's per-sample loop over the flights can inline it.
inline void Flight::move (double dt, double gravity, double height, bool slowed) noexcept
{
    const double dtF = slowed ? dt / 4.0 : dt;
    const double a = acceleration (gravity);
    const double h = clampedHeight (height);

    const double r = plateRemainder (x + vx * dtF + 1.0);
    if (r <= 2.0)
    {
        x = r - 1.0;
    }
    else
    {
        x = 3.0 - r;
        vx = -vx;
    }

    const double yNext = y + vy * dtF + 0.5 * a * (dtF * dtF);
    const double vyNext = vy + a * dtF;

    if (yNext >= h && vyNext >= 0.0)
    {
        // Land with the speed at the plate itself rather than a sample later.
        if (y <= h)
            vy = std::sqrt (std::max (vy * vy + 2.0 * a * (h - y), 0.0));

        y = h;
        airborne = false;
        return;
    }

    y = yNext;
    vy = vyNext;
}

/** Constants of the flight collisions that depend only on the drop height and the grain weights, kept between
    calls so the per-sample work spends no divisions on them. update() rebuilds them whenever the height
    changes; every value is computed with exactly the formula the collisions would otherwise use. */
struct FlightScales
{
    FlightScales() noexcept;

    /** Recomputes the span and the pixels per unit for height, unless they already belong to it. */
    void update (double newHeight) noexcept;

    /** Pixels per drop-height unit for a grain of radius r at the current height. */
    double pixelsPerUnit (int32_t weight, double r) const noexcept
    {
        return (weight >= 1 && weight <= 64) ? scaleByWeight[std::min (weight, 16)] : (span - 2.0 * r) / height;
    }

    /** 1 / max (mass, 1) for a grain's note weight. */
    double inverseMass (int32_t weight) const noexcept
    {
        return (weight >= 0 && weight <= 64) ? inverseByWeight[weight]
                                             : 1.0 / std::max (static_cast<double> (weight), 1.0);
    }

    double height = 0.0;          // the drop height the scales belong to (as set, not clamped)
    bool valid = false;           // false until the first update
    double span = 0.0;            // pixels from the chute exit to the plate surface
    double scaleByWeight[17]{};   // pixels per unit for weights 1..16 (and above, same radius)
    double inverseByWeight[65]{}; // 1 / max (w, 1) for w = 0..64
};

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

/** Radius in display pixels of a grain of the given weight: 2.15 to 4.4, capped from weight 16. */
constexpr double grainRadius (int32_t weight) noexcept
{
    return 2.0 + 0.15 * std::min (weight, 16);
}

/** Bit i set for each voice i below count that is flying (state Voice::Flying) with an airborne flight:
    the grains that take part in the flight collisions. Branch-free, since the states are unpredictable. */
template <typename Voices>
uint32_t airborneMask (const Voices& voices, int count) noexcept
{
    using Voice = std::remove_const_t<std::remove_reference_t<decltype (voices[0])>>;

    uint32_t mask = 0;
    count = std::min (count, 16);
    for (int i = 0; i < count; ++i)
        mask |= static_cast<uint32_t> ((voices[i].state == Voice::Flying) & voices[i].flight.airborne) << i;

    return mask;
}

/** The flight collisions for the voices whose bits are set in active (see airborneMask), in index order.
    scales holds the per-height constants between calls and is brought up to date here. The records are
    kept as separate arrays so the divisions of the final conversion run side by side; every value is
    computed in the same order as a record-by-record version. Returns the voices that landed here. */
template <typename Voices>
uint32_t collideAirborne (Voices& voices, uint32_t active, int root, int scale, double height, bool longBounce,
                          FlightScales& scales) noexcept
{
    if (active == 0)
        return 0;

    scales.update (height);

    double px[16], py[16], vx[16], vy[16], radius[16], inverse[16], bounciness[16], scaleC[16], timeFactor[16];
    int voiceOf[16];
    int count = 0;

    for (uint32_t bits = active; bits != 0; bits &= bits - 1)
    {
        const int i = lowestBit (bits);
        const auto& v = voices[i];
        const int32_t w = v.note.weight;
        const double r = grainRadius (w);
        const double c = scales.pixelsPerUnit (w, r);
        const double d = (longBounce && v.bounces > 0) ? 0.25 : 1.0;

        voiceOf[count] = i;
        radius[count] = r;
        inverse[count] = scales.inverseMass (w);
        bounciness[count] = 0.35 + 0.05 * std::clamp (scaleDegree (v.note.midi, root, scale), 0, 11);
        scaleC[count] = c;
        timeFactor[count] = d;
        px[count] = 40.0 * v.flight.x;
        py[count] = c * v.flight.y + r;
        vx[count] = d * (40.0 * v.flight.vx);
        vy[count] = d * (c * v.flight.vy);
        ++count;
    }

    // Which records from first on overlap record i, as a mask of their indices. Contacts are rare, so a
    // branch-free sweep first asks whether there is any at all; only then are the indices worked out.
    const auto touching = [&] (int i, int first) noexcept
    {
        const auto overlaps = [&] (int j) noexcept
        {
            const double dx = px[j] - px[i];
            const double dy = py[j] - py[i];
            const double reach = radius[i] + radius[j];
            return dx * dx + dy * dy < reach * reach;
        };

        bool any = false;
        for (int j = first; j < count; ++j)
            any |= overlaps (j);

        uint32_t mask = 0;
        if (any)
            for (int j = first; j < count; ++j)
                if (overlaps (j))
                    mask |= 1u << j;

        return mask;
    };

    // Two relaxation passes over the pairs i < j in order. A pass that separates nothing changes nothing,
    // so the second would repeat it exactly and is skipped.
    for (int pass = 0; pass < 2; ++pass)
    {
        bool separated = false;

        for (int i = 0; i < count; ++i)
        {
            for (uint32_t hits = touching (i, i + 1); hits != 0;)
            {
                const int j = lowestBit (hits);
                separated = true;

                const double dx = px[j] - px[i];
                const double dy = py[j] - py[i];
                const double reach = radius[i] + radius[j];
                const double dist = std::sqrt (dx * dx + dy * dy);
                double nx = 1.0, ny = 0.0;
                if (dist > 1e-9)
                {
                    nx = dx / dist;
                    ny = dy / dist;
                }

                const double invA = inverse[i];
                const double invB = inverse[j];
                const double sum = invA + invB;

                const double pen = (reach - dist) / sum;
                px[i] -= nx * pen * invA;
                py[i] -= ny * pen * invA;
                px[j] += nx * pen * invB;
                py[j] += ny * pen * invB;

                const double vRel = (vx[j] - vx[i]) * nx + (vy[j] - vy[i]) * ny;
                if (vRel < 0.0)
                {
                    const double e = std::clamp (std::min (bounciness[i], bounciness[j]), 0.0, 1.0);
                    const double impulse = -(1.0 + e) * vRel / sum;
                    vx[i] -= nx * impulse * invA;
                    vy[i] -= ny * impulse * invA;
                    vx[j] += nx * impulse * invB;
                    vy[j] += ny * impulse * invB;
                }

                // Record i has moved: the later pairs are tested again from its new place.
                hits = touching (i, j + 1);
            }
        }

        if (!separated)
            break;
    }

    // Back to flight units: branch-free so the divisions of all records run together.
    double xOut[16], vxOut[16], yOut[16], vyOut[16];
    for (int k = 0; k < count; ++k)
    {
        xOut[k] = px[k] / 40.0;
        vxOut[k] = vx[k] / (40.0 * timeFactor[k]);
        yOut[k] = (py[k] - radius[k]) / scaleC[k];
        vyOut[k] = vy[k] / (scaleC[k] * timeFactor[k]);
    }

    uint32_t landed = 0;
    for (int k = 0; k < count; ++k)
    {
        auto& flight = voices[voiceOf[k]].flight;

        flight.x = std::clamp (xOut[k], -1.0, 1.0);
        flight.vx = vxOut[k];
        if ((px[k] > 40.0 && flight.vx > 0.0) || (px[k] < -40.0 && flight.vx < 0.0))
            flight.vx = -flight.vx;

        flight.y = yOut[k];
        flight.vy = vyOut[k];

        if (flight.y < 0.0)
        {
            flight.y = 0.0;
            if (flight.vy < 0.0)
                flight.vy = -0.6 * flight.vy;
        }

        if (flight.y >= height && flight.vy >= 0.0)
        {
            flight.y = height;
            flight.airborne = false;
            landed |= 1u << voiceOf[k];
        }
        else if (flight.y > height)
        {
            // A grain rising from the plate, pushed under it by one falling onto it, rises from the surface
            // instead of from inside the plate.
            flight.y = height;
        }
    }

    return landed;
}

/** Lets airborne grains knock into each other. Only voices below count that are flying (state
    Voice::Flying) with an airborne flight take part; each voice's note (midi, weight), bounces and flight
    are read, and only the flight is written. height is the "Drop height" as set (not clamped), longBounce
    the "Long x4" bounce time. A grain pushed onto the plate lands at once; one pushed above the chute
    mouth is stopped there and comes back down at 60% of its speed. Audio thread, once per sample.

    Voices is any array of 16 voice records (the runtime's voice array). Work happens in the display's
    pixel space: a flight's x maps to 40 x pixels and its y to C y + r pixels, with C the pixels per unit of
    drop height for the grain's radius r. scales keeps the per-height constants between calls. */
template <typename Voices>
void collideFlights (Voices& voices, int count, int root, int scale, double height, bool longBounce,
                     FlightScales& scales) noexcept
{
    collideAirborne (voices, airborneMask (voices, count), root, scale, height, longBounce, scales);
}

/** The same without kept scales: they are worked out for this call alone. */
template <typename Voices>
void collideFlights (Voices& voices, int count, int root, int scale, double height, bool longBounce) noexcept
{
    FlightScales scales;
    collideFlights (voices, count, root, scale, height, longBounce, scales);
}

} // namespace vesk
