// A flight's launch, its per-sample motion and the rebound off the tilted plate, and the per-height
// constants of the flight collisions.
#include "simulation/Flight.h"

#include <cstring>

namespace vesk
{

namespace
{
constexpr double maxAngle = 0.5235987756; // 30 degrees
}

FlightScales::FlightScales() noexcept
{
    for (int w = 0; w <= 64; ++w)
        inverseByWeight[w] = 1.0 / std::max (static_cast<double> (w), 1.0);
}

void FlightScales::update (double newHeight) noexcept
{
    // Compared bit for bit: any change of the value, however small, rebuilds the table.
    if (valid && std::memcmp (&height, &newHeight, sizeof (double)) == 0)
        return;

    height = newHeight;
    valid = true;
    span = 21.0 + 25.0 * (height - 0.25) / 2.75;

    for (int w = 1; w <= 16; ++w)
        scaleByWeight[w] = (span - 2.0 * grainRadius (w)) / height;
}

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

} // namespace vesk
