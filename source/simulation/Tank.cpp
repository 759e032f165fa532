// The tank's tick: forces, steering to the chute, the chute descent, collision relaxation and containment.
//
// Everything happens in index order and in a fixed sequence, so the tank moves identically on every run
// from the same start. The boundary is six lines with inward unit normals; the two funnel slopes are
// mirror images about the chute at x 180.
#include "simulation/Tank.h"

#include "simulation/Masks.h"

#include <algorithm>
#include <cmath>

namespace vesk
{

namespace
{
struct Boundary
{
    double nx, ny, c; // inward unit normal and offset: signed distance = nx x + ny y + c, positive inside
    bool kicks;       // the slopes and the floor keep free grains hopping
};

// The slope normals are (+-23, -82) / sqrt (7253), their offsets 5297 / sqrt (7253) and 13577 / sqrt (7253).
constexpr Boundary boundaries[6] = {
    {1.0, 0.0, -87.0, false},                                             // left wall x = 87
    {-1.0, 0.0, 273.0, false},                                            // right wall x = 273
    {0.0, 1.0, -68.0, false},                                             // ceiling y = 68
    {0.2700654311493585, -0.9628419719237997, 62.197242991223995, true},  // left slope (87, 89)-(169, 112)
    {-0.2700654311493585, -0.9628419719237997, 159.42079820499305, true}, // right slope (273, 89)-(191, 112)
    {0.0, -1.0, 113.0, true},                                             // floor y = 113
};

constexpr double chuteX = 180.0;

// A squared distance at least this many times the squared reach gives a distance of at least the reach,
// however the square root rounds.
constexpr double clearlyApart = 1.0 + 1.0e-9;

bool hasBit (uint32_t mask, int i) noexcept
{
    return ((mask >> i) & 1u) != 0;
}
} // namespace

Tank::Tank() noexcept
{
    for (auto& p : particles)
        p.weight = 1;

    reset();
}

void Tank::reset() noexcept
{
    for (int i = 0; i < 16; ++i)
    {
        auto& p = particles[i];
        p.x = 100.0 + 22.0 * (i % 8);
        p.y = 75.0 + 12.0 * (i / 8);
        p.vx = (i % 2 == 1) ? (25.0 + 2.0 * i) : -(25.0 + 2.0 * i);
        p.vy = -20.0 - 8.0 * (i % 4);
    }

    time = 0.0;
    chuteMask = 0;
}

void Tank::contain (TankParticle& p, bool kick) noexcept
{
    const double r = p.radius();

    for (const auto& line : boundaries)
    {
        const double s = line.nx * p.x + line.ny * p.y + line.c;
        if (!(s < r))
            continue;

        p.x += line.nx * (r - s);
        p.y += line.ny * (r - s);

        const double vn = line.nx * p.vx + line.ny * p.vy;
        if (vn < 0.0)
        {
            p.vx += line.nx * (-1.8 * vn);
            p.vy += line.ny * (-1.8 * vn);
        }

        if (kick && line.kicks)
        {
            // The weight is not capped here: heavy grains hop lower.
            const double hop = 55.0 / std::sqrt (static_cast<double> (std::max (p.weight, 1)));
            const double vnAfter = line.nx * p.vx + line.ny * p.vy;
            if (vnAfter < hop)
            {
                p.vx += line.nx * (hop - vnAfter);
                p.vy += line.ny * (hop - vnAfter);
            }
        }
    }
}

uint32_t Tank::stepMany (double dt, double gravity, int count, uint32_t skipMask, uint32_t calledMask,
                         double agitation) noexcept
{
    time += dt;
    if (count < 1)
        return 0;

    count = std::min (count, 16);

    const double chuteLerp = std::min (30.0 * dt, 1.0);
    const double callLerp = std::min (15.0 * dt, 1.0);
    uint32_t released = 0;

    for (int i = 0; i < count; ++i)
    {
        if (hasBit (skipMask, i))
            continue;

        auto& p = particles[i];
        const double r = p.radius();

        if (hasBit (chuteMask, i))
        {
            // Inside the chute: no forces, no collisions, a steady slide down the middle.
            p.x = p.x + (chuteX - p.x) * chuteLerp;
            p.y = p.y + 75.0 * dt;

            if (p.y >= 117.0 + r)
            {
                chuteMask &= ~(1u << i);
                released |= 1u << i;
            }

            continue;
        }

        const double w = static_cast<double> (std::max (p.weight, 1));
        const double rootW = std::sqrt (w);
        const bool called = hasBit (calledMask, i);
        const double index = static_cast<double> (i);

        double vx = p.vx;
        double vy = p.vy + gravity * 100.0 * (0.5 + 0.25 * w) * dt;
        vx = vx + 35.0 * std::sin (3.1 * time + 2.3 * index) / rootW * dt;

        if (agitation > 0.0 && !called)
        {
            // A vortex around (180, 84): the targets use the position before this tick's move.
            const double k = std::min (12.0 * dt * std::min (agitation, 1.0) / rootW, 1.0);
            const double targetX = 130.0 * (p.y - 84.0) / (-18.0) + 18.0 * std::sin (2.7 * time + 0.8 * index);
            const double targetY = 45.0 * (p.x - chuteX) / 88.0 + 8.0 * std::sin (1.9 * time + 1.3 * index);
            vx += (targetX - vx) * k;
            vy += (targetY - vy) * k;
        }
        else if (called)
        {
            vx += (std::clamp (9.0 * (chuteX - p.x), -120.0, 120.0) - vx) * callLerp;
            vy += (75.0 - vy) * callLerp;
        }

        // Clamped before the move so nothing tunnels through the floor at the fixed tick.
        p.vx = std::clamp (vx, -180.0, 180.0);
        p.vy = std::clamp (vy, -220.0, 220.0);
        p.x += p.vx * dt;
        p.y += p.vy * dt;

        contain (p, !called);
    }

    // The weights stay as they are through the passes, and so do the radii.
    double radius[16];
    for (int i = 0; i < count; ++i)
        radius[i] = particles[i].radius();

    // Nothing enters or leaves the chute during the passes, so the same grains take part in all three.
    const uint32_t inPlay = count < 32 ? (1u << count) - 1u : ~0u;
    const uint32_t movable = inPlay & ~(skipMask | released | chuteMask);

    for (int pass = 0; pass < 3; ++pass)
    {
        for (uint32_t first = movable; first != 0; first &= first - 1)
        {
            const int k = lowestBit (first);

            for (uint32_t second = first & (first - 1); second != 0; second &= second - 1)
            {
                const int l = lowestBit (second);
                auto& a = particles[k];
                auto& b = particles[l];
                const double dx = b.x - a.x;
                const double dy = b.y - a.y;
                const double reach = radius[k] + radius[l];

                // Most pairs are far apart: their squared distance, with room for rounding, already shows
                // that the distance will not come out below the reach, so its square root is not needed.
                const double squared = dx * dx + dy * dy;
                if (!(squared < reach * reach * clearlyApart))
                    continue;

                const double dist = std::sqrt (squared);
                if (!(dist < reach))
                    continue;

                // A called grain is immovable for idle ones, so it pushes through them to the chute.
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

                const double pen = reach - dist + 0.001;
                a.x -= nx * pen * invA / sum;
                a.y -= ny * pen * invA / sum;
                b.x += nx * pen * invB / sum;
                b.y += ny * pen * invB / sum;

                const double vRel = (b.vx - a.vx) * nx + (b.vy - a.vy) * ny;
                if (vRel < 0.0)
                {
                    const double impulse = -1.8 * vRel / sum;
                    a.vx -= nx * impulse * invA;
                    a.vy -= ny * impulse * invA;
                    b.vx += nx * impulse * invB;
                    b.vy += ny * impulse * invB;
                }
            }
        }

        for (uint32_t bits = movable; bits != 0; bits &= bits - 1)
            contain (particles[lowestBit (bits)], false);
    }

    for (int i = 0; i < count; ++i)
    {
        if (!hasBit (calledMask, i) || hasBit (released, i))
            continue;

        const auto& p = particles[i];
        if (std::abs (p.x - chuteX) < 11.0 - p.radius() && p.y > 104.0)
            chuteMask |= 1u << i;
    }

    return released;
}

} // namespace vesk
