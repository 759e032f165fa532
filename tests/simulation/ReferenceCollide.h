// The flight collisions written the plain way, one record struct per grain and no kept constants: the
// yardstick the runtime's faster version must match bit for bit.
#pragma once

#include "simulation/Flight.h"
#include "simulation/Tables.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace vesk::reference
{

// Resolves contacts between grains in flight for one sample. Each Flying, airborne voice among the
// first count (at most 16) is copied into a record in one shared frame: x times 40, y times its
// own scaleC and lifted by its radius, and velocities scaled by timeFactor. Two passes over every
// pair push overlapping records apart and trade impulses. Every record is then converted back into
// its voice's flight, where the side walls, the floor at 0 and the plate at height are applied.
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

    // The frame's height grows linearly with the plate height, from 21 at height 0.25 to 46 at
    // height 3. Height 1 gives 21 + 25 × 0.75 / 2.75 ≈ 27.82.
    const double span = 21.0 + 25.0 * (height - 0.25) / 2.75;

    for (int i = 0; i < count; ++i)
    {
        const auto& v = voices[i];
        if (v.state != Voice::Flying || !v.flight.airborne)
            continue;

        auto& rec = records[active++];
        const int32_t w = v.note.weight;
        rec.voice = i;
        // Size stops growing past weight 16, so the radius runs from 2 to 4.4. Weight 4 gives 2.6.
        rec.radius = 2.0 + 0.15 * std::min (w, 16);
        rec.mass = static_cast<double> (w);

        // The degree found by searching the scale row.
        int pc = ((v.note.midi - root) % 12 + 12) % 12;
        // The double modulo keeps the pitch class in 0..11 for notes below the root. A class not
        // found in the row keeps its own value as the degree.
        const int s = std::clamp (scale, 0, 5);
        int degree = pc;
        for (int k = 0; k < SCALE_SIZES[s]; ++k)
            if (SCALES[s][k] == pc)
            {
                degree = k;
                break;
            }

        // Bounciness runs from 0.35 at degree 0 to 0.9 at degree 11.
        rec.bounciness = 0.35 + 0.05 * std::clamp (degree, 0, 11);
        // Height 1 and radius 2.6 give scaleC ≈ (27.82 − 5.2) / 1 ≈ 22.62.
        rec.scaleC = (span - 2.0 * rec.radius) / height;
        // Grains that have bounced under long bounce enter the frame at a quarter of their speed,
        // and the write-back divides by the same factor.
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

                // Written as a negated test so that a NaN distance also counts as no contact.
                if (!(dx * dx + dy * dy < reach * reach))
                    continue;

                const double dist = std::sqrt (dx * dx + dy * dy);
                double nx = 1.0, ny = 0.0;
                // Coincident centres take the x axis as the normal instead of dividing by zero.
                if (dist > 1e-9)
                {
                    nx = dx / dist;
                    ny = dy / dist;
                }

                const double invA = 1.0 / std::max (a.mass, 1.0);
                const double invB = 1.0 / std::max (b.mass, 1.0);
                const double sum = invA + invB;

                // Each grain moves by its share of the inverse masses, so together they part by
                // exactly the overlap, and the lighter grain moves farther.
                const double pen = (reach - dist) / sum;
                a.px -= nx * pen * invA;
                a.py -= ny * pen * invA;
                b.px += nx * pen * invB;
                b.py += ny * pen * invB;

                const double vRel = (b.vx - a.vx) * nx + (b.vy - a.vy) * ny;
                if (vRel < 0.0)
                {
                    // Only approaching pairs get an impulse, and the less bouncy grain's value is
                    // used as the restitution.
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

    // Every active record is written back, even one that touched nothing, so its flight always
    // goes through the conversion and back.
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
            flight.y = height;
        }
    }
}

} // namespace vesk::reference
