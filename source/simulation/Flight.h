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
    double acceleration (double gravity) const noexcept;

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

/** Lets airborne grains knock into each other. Only voices below count that are flying (state
    Voice::Flying) with an airborne flight take part; each voice's note (midi, weight), bounces and flight
    are read, and only the flight is written. height is the "Drop height" as set (not clamped), longBounce
    the "Long x4" bounce time. A grain pushed onto the plate lands at once; one pushed above the chute
    mouth is stopped there and comes back down at 60% of its speed. Audio thread, once per sample.

    Voices is any array of 16 voice records (the runtime's voice array). Work happens in the display's
    pixel space: a flight's x maps to 40 x pixels and its y to C y + r pixels, with C the pixels per unit of
    drop height for the grain's radius r. */
template <typename Voices>
void collideFlights (Voices& voices, int count, int root, int scale, double height, bool longBounce) noexcept
{
    using Voice = std::remove_reference_t<decltype (voices[0])>;

    struct Record
    {
        double px, py, vx, vy;
        double radius, mass, bounciness, scaleC, timeFactor;
        int voice;
    };

    Record records[16];
    int active = 0;
    count = std::min (count, 16);

    const double span = 21.0 + 25.0 * (height - 0.25) / 2.75;

    for (int i = 0; i < count; ++i)
    {
        const auto& v = voices[i];
        if (v.state != Voice::Flying || ! v.flight.airborne)
            continue;

        auto& rec = records[active++];
        const int32_t w = v.note.weight;
        rec.voice = i;
        rec.radius = 2.0 + 0.15 * std::min (w, 16);
        rec.mass = static_cast<double> (w);
        rec.bounciness = 0.35 + 0.05 * std::clamp (scaleDegree (v.note.midi, root, scale), 0, 11);
        rec.scaleC = (span - 2.0 * rec.radius) / height;
        rec.timeFactor = (longBounce && v.bounces > 0) ? 0.25 : 1.0;
        rec.px = 40.0 * v.flight.x;
        rec.py = rec.scaleC * v.flight.y + rec.radius;
        rec.vx = rec.timeFactor * (40.0 * v.flight.vx);
        rec.vy = rec.timeFactor * (rec.scaleC * v.flight.vy);
    }

    for (int pass = 0; pass < 2; ++pass)
    {
        for (int i = 0; i < active; ++i)
        {
            for (int j = i + 1; j < active; ++j)
            {
                auto& a = records[i];
                auto& b = records[j];
                const double dx = b.px - a.px;
                const double dy = b.py - a.py;
                const double reach = a.radius + b.radius;

                if (! (dx * dx + dy * dy < reach * reach))
                    continue;

                const double dist = std::sqrt (dx * dx + dy * dy);
                double nx = 1.0, ny = 0.0;
                if (dist > 1e-9)
                {
                    nx = dx / dist;
                    ny = dy / dist;
                }

                const double invA = 1.0 / std::max (a.mass, 1.0);
                const double invB = 1.0 / std::max (b.mass, 1.0);
                const double sum = invA + invB;

                const double pen = (reach - dist) / sum;
                a.px -= nx * pen * invA;
                a.py -= ny * pen * invA;
                b.px += nx * pen * invB;
                b.py += ny * pen * invB;

                const double vRel = (b.vx - a.vx) * nx + (b.vy - a.vy) * ny;
                if (vRel < 0.0)
                {
                    const double e = std::clamp (std::min (a.bounciness, b.bounciness), 0.0, 1.0);
                    const double impulse = -(1.0 + e) * vRel / sum;
                    a.vx -= nx * impulse * invA;
                    a.vy -= ny * impulse * invA;
                    b.vx += nx * impulse * invB;
                    b.vy += ny * impulse * invB;
                }
            }
        }
    }

    for (int k = 0; k < active; ++k)
    {
        const auto& rec = records[k];
        auto& flight = voices[rec.voice].flight;

        flight.x = std::clamp (rec.px / 40.0, -1.0, 1.0);
        flight.vx = rec.vx / (40.0 * rec.timeFactor);
        if ((rec.px > 40.0 && flight.vx > 0.0) || (rec.px < -40.0 && flight.vx < 0.0))
            flight.vx = -flight.vx;

        flight.y = (rec.py - rec.radius) / rec.scaleC;
        flight.vy = rec.vy / (rec.scaleC * rec.timeFactor);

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
        }
        else if (flight.y > height)
        {
            // A grain rising from the plate, pushed under it by one falling onto it, rises from the surface
            // instead of from inside the plate.
            flight.y = height;
        }
    }
}

} // namespace vesk
