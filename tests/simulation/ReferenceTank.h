// The tank's tick written the plain way: every pair of every pass visited and its distance taken with a
// square root. The yardstick the tank's own tick must match bit for bit.
#pragma once

#include "simulation/Tank.h"

#include <algorithm>
#include <cmath>

namespace vesk::reference
{

// Advances the tank by one tick of dt. Grains in skipMask are outside the tank and left untouched.
// Grains in the tank's chuteMask sink through the chute and are released at its exit. The rest get
// gravity, a sway, and either agitation or, if marked in calledMask, steering towards the chute.
// Three passes then separate overlapping grains, with called grains not yielding, and called
// grains that reach the chute mouth join chuteMask for the next tick. hasBit reads bit i of a
// mask.
inline bool hasBit (uint32_t mask, int i)
{
    return ((mask >> i) & 1u) != 0;
}

/** Tank::stepMany, plainly. */
inline uint32_t stepMany (Tank& tank, double dt, double gravity, int count, uint32_t skipMask, uint32_t calledMask,
                          double agitation)
{
    // Time advances even when there is nothing to move.
    tank.time += dt;
    if (count < 1)
        return 0;

    count = std::min (count, 16);
    const double time = tank.time;
    // At dt = 1/240 the chute pull closes 0.125 of the gap per tick and the call pull 0.0625. Both
    // are capped at 1 for long ticks.
    const double chuteLerp = std::min (30.0 * dt, 1.0);
    const double callLerp = std::min (15.0 * dt, 1.0);
    uint32_t released = 0;

    for (int i = 0; i < count; ++i)
    {
        if (hasBit (skipMask, i))
            continue;

        auto& p = tank.particles[i];
        const double r = p.radius();

        if (hasBit (tank.chuteMask, i))
        {
            // The grain eases towards x 180 and sinks 75 per second. Passing 117 plus its radius
            // releases it, and its chute bit is cleared.
            p.x = p.x + (180.0 - p.x) * chuteLerp;
            p.y = p.y + 75.0 * dt;
            if (p.y >= 117.0 + r)
            {
                tank.chuteMask &= ~(1u << i);
                released |= 1u << i;
            }
            continue;
        }

        const double w = static_cast<double> (std::max (p.weight, 1));
        const bool called = hasBit (calledMask, i);
        double vx = p.vx;
        // Heavier grains fall faster: weight 1 gets 0.75 and weight 4 gets 1.5 times gravity times
        // 100.
        double vy = p.vy + gravity * 100.0 * (0.5 + 0.25 * w) * dt;
        // The phase is offset per grain, so neighbours sway out of step. Heavier grains sway less.
        vx = vx + 35.0 * std::sin (3.1 * time + 2.3 * i) / std::sqrt (w) * dt;

        if (agitation > 0.0 && !called)
        {
            const double k = std::min (12.0 * dt * std::min (agitation, 1.0) / std::sqrt (w), 1.0);
            // These targets turn the velocity around the point (180, 84): the x speed follows the
            // height and the y speed follows x. A grain at y 66 aims for an x speed of 130 before
            // the wobble.
            const double targetX = 130.0 * (p.y - 84.0) / (-18.0) + 18.0 * std::sin (2.7 * time + 0.8 * i);
            const double targetY = 45.0 * (p.x - 180.0) / 88.0 + 8.0 * std::sin (1.9 * time + 1.3 * i);
            vx += (targetX - vx) * k;
            vy += (targetY - vy) * k;
        }
        else if (called)
        {
            // Called grains head for x 180 at up to 120 per second and sink towards 75 per second.
            vx += (std::clamp (9.0 * (180.0 - p.x), -120.0, 120.0) - vx) * callLerp;
            vy += (75.0 - vy) * callLerp;
        }

        p.vx = std::clamp (vx, -180.0, 180.0);
        p.vy = std::clamp (vy, -220.0, 220.0);
        p.x += p.vx * dt;
        p.y += p.vy * dt;
        Tank::contain (p, !called);
    }

    for (int pass = 0; pass < 3; ++pass)
    {
        // Grains outside the tank, released this tick or in the chute take no part in contacts.
        const uint32_t excluded = skipMask | released | tank.chuteMask;

        for (int k = 0; k < count; ++k)
        {
            for (int l = k + 1; l < count; ++l)
            {
                if (hasBit (excluded, k) || hasBit (excluded, l))
                    continue;

                auto& a = tank.particles[k];
                auto& b = tank.particles[l];
                const double dx = b.x - a.x;
                const double dy = b.y - a.y;
                const double dist = std::sqrt (dx * dx + dy * dy);
                const double reach = a.radius() + b.radius();
                if (!(dist < reach))
                    continue;

                // A called grain gets zero inverse mass and does not yield. Two called grains fall
                // back to equal shares.
                double invA = hasBit (calledMask, k) ? 0.0 : 1.0 / std::max (a.weight, 1);
                double invB = hasBit (calledMask, l) ? 0.0 : 1.0 / std::max (b.weight, 1);
                if (invA == 0.0 && invB == 0.0)
                    invA = invB = 1.0;

                const double sum = invA + invB;
                double nx = 1.0, ny = 0.0;
                if (dist > 1e-8)
                {
                    nx = dx / dist;
                    ny = dy / dist;
                }

                // The extra 0.001 leaves the separated grains just apart rather than exactly
                // touching.
                const double pen = reach - dist + 0.001;
                a.x -= nx * pen * invA / sum;
                a.y -= ny * pen * invA / sum;
                b.x += nx * pen * invB / sum;
                b.y += ny * pen * invB / sum;

                const double vRel = (b.vx - a.vx) * nx + (b.vy - a.vy) * ny;
                if (vRel < 0.0)
                {
                    // 1.8 is 1 + 0.8, a restitution of 0.8 between grains.
                    const double impulse = -1.8 * vRel / sum;
                    a.vx -= nx * impulse * invA;
                    a.vy -= ny * impulse * invA;
                    b.vx += nx * impulse * invB;
                    b.vy += ny * impulse * invB;
                }
            }
        }

        for (int i = 0; i < count; ++i)
            if (!hasBit (excluded, i))
                Tank::contain (tank.particles[i], false);
    }

    for (int i = 0; i < count; ++i)
    {
        if (!hasBit (calledMask, i) || hasBit (released, i))
            continue;

        const auto& p = tank.particles[i];
        // A called grain enters the chute once its whole body lies within 11 of x 180 and it is
        // below y 104. It starts sinking on the next tick.
        if (std::abs (p.x - 180.0) < 11.0 - p.radius() && p.y > 104.0)
            tank.chuteMask |= 1u << i;
    }

    return released;
}

} // namespace vesk::reference
