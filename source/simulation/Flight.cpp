// A flight's launch and its rebound off the tilted plate, and the collision step of grains in the air:
// their bodies, the relaxation passes and the way back from pixels to flight units.
#include "simulation/Flight.h"

namespace vesk
{

namespace
{
constexpr double maxAngle = 0.5235987756; // 30 degrees
} // namespace

void Flight::launch (int index, int32_t noteWeight, double direction, double height, double gravity) noexcept
{
    y = vy = x = vx = 0.0;
    weight = std::clamp (noteWeight, 1, 64);
    airborne = true;

    x = 0.225 * std::sin (2.4 * index);

    const double d = std::clamp (direction, -1.0, 1.0);
    if (d != 0.0)
    {
        const double h = clampedHeight (height);
        // The speed of a free fall through a tenth of the drop height.
        const double speed = std::abs (d) * std::sqrt (2.0 * acceleration (gravity) * h * 0.1);
        const double angle = d * maxAngle;
        vy = std::cos (angle) * speed;
        vx = std::sin (angle) * speed / h;
    }
}

bool Flight::rebound (double restitution, double gravity, double height, double tilt, double friction) noexcept
{
    const double h = clampedHeight (height);
    const double e = std::clamp (restitution, 0.0, 1.0);
    if (e == 0.0)
        return false;

    // Plate normal (s, -c) and tangent (c, s) in (horizontal, vertical-down) components; horizontal speed
    // is brought into vertical units by h.
    const double theta = std::clamp (tilt, -maxAngle, maxAngle);
    const double s = std::sin (theta);
    const double c = std::cos (theta);

    const double vn = h * vx * s - c * vy;
    if (vn >= 0.0)
        return false;

    const double vt = h * vx * c + s * vy;

    // Coulomb friction can stop the sliding but never reverse it.
    double f = std::min (std::max (friction, 0.0) * (1.0 + e) * (-vn), std::abs (vt));
    if (vt < 0.0)
        f = -f;

    const double vtAfter = vt - f;
    const double vnAfter = -e * vn;

    const double vyAfter = s * vtAfter - c * vnAfter;
    if (vyAfter >= 0.0)
        return false;

    const double g = std::clamp (gravity, 0.05, 8.0) * 9.81 * (0.5 + 0.25 * weight);
    if (vyAfter * vyAfter / (2.0 * g) < 0.001)
        return false;

    if (-2.0 * vyAfter / g < 0.02)
        return false;

    y = h;
    vy = vyAfter;
    vx = (c * vtAfter + s * vnAfter) / h;
    airborne = true;
    return true;
}

//==============================================================================
FlightBody FlightBody::make (int32_t noteWeight, int32_t midi, bool slowed, int root, int scale, double height) noexcept
{
    // Pixels from the chute exit (y 117) to the plate surface, which sinks as the drop height grows.
    const double span = 21.0 + 25.0 * (height - 0.25) / 2.75;

    FlightBody body;
    body.radius = grainRadius (noteWeight);
    body.scale = (span - 2.0 * body.radius) / height;
    body.inverseMass = 1.0 / std::max (static_cast<double> (noteWeight), 1.0);
    body.bounciness = 0.35 + 0.05 * std::clamp (scaleDegree (midi, root, scale), 0, 11);
    body.timeFactor = slowed ? 0.25 : 1.0;
    body.xBack = 40.0 * body.timeFactor;
    body.yBack = body.scale * body.timeFactor;
    return body;
}

bool relaxFlights (FlightRecord (&records)[16], uint32_t active) noexcept
{
    bool touched = false;

    for (int pass = 0; pass < 2; ++pass)
    {
        bool separated = false;

        for (uint32_t first = active; first != 0; first &= first - 1)
        {
            const int i = lowestBit (first);
            auto& a = records[i].pixels;
            const auto& bodyA = records[i].body;

            for (uint32_t second = first & (first - 1); second != 0; second &= second - 1)
            {
                const int j = lowestBit (second);
                if (!touching (records[i], records[j]))
                    continue;

                separated = true;

                auto& b = records[j].pixels;
                const auto& bodyB = records[j].body;
                const double dx = b.px - a.px;
                const double dy = b.py - a.py;
                const double reach = bodyA.radius + bodyB.radius;
                const double dist = std::sqrt (dx * dx + dy * dy);
                double nx = 1.0, ny = 0.0;
                if (dist > 1e-9)
                {
                    nx = dx / dist;
                    ny = dy / dist;
                }

                const double invA = bodyA.inverseMass;
                const double invB = bodyB.inverseMass;
                const double sum = invA + invB;

                const double pen = (reach - dist) / sum;
                a.px -= nx * pen * invA;
                a.py -= ny * pen * invA;
                b.px += nx * pen * invB;
                b.py += ny * pen * invB;

                const double vRel = (b.vx - a.vx) * nx + (b.vy - a.vy) * ny;
                if (vRel < 0.0)
                {
                    const double e = std::clamp (std::min (bodyA.bounciness, bodyB.bounciness), 0.0, 1.0);
                    const double impulse = -(1.0 + e) * vRel / sum;
                    a.vx -= nx * impulse * invA;
                    a.vy -= ny * impulse * invA;
                    b.vx += nx * impulse * invB;
                    b.vy += ny * impulse * invB;
                }
            }
        }

        // A pass that separates nothing changes nothing, so the second would repeat it exactly.
        if (!separated)
            break;

        touched = true;
    }

    return touched;
}

#if VESK_FLIGHT_QUADS
bool hasFlightQuads() noexcept
{
    static const bool quads = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx") != 0;
    }();
    return quads;
}

// Compiled for AVX, and called only where the processor has it. Every lane's arithmetic is that of the two-lane
// and single steps: AVX changes the width, not the operations (no fused multiply-adds, which it lacks).
__attribute__ ((target ("avx"))) uint32_t stepFlightQuads (FlightLanes& lanes, int count, double height) noexcept
{
    return stepFlightLanes<DoubleQuad> (lanes, count, height);
}
#endif

} // namespace vesk
