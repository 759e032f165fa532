// The airspace's conditions, and the near list with its life, which prove most samples free of contact.
#include "simulation/Airspace.h"

#include <cmath>

namespace vesk
{

namespace
{
// Pairs further apart than this (pixels) are left off the near list. Grains in the air move a few
// thousandths of a pixel per sample, so a list lives hundreds of samples while holding only the pairs that
// are really close.
constexpr double nearGap = 0.25;

// Room for rounding. Within reasonablePixels of the plate's centre every rounding error in positions and
// distances stays far below a millionth of a pixel. Grains further out (only absurd settings put them
// there) are never left off the list.
constexpr double roundingRoom = 1.0e-6;
constexpr double reasonablePixels = 1.0e4;

// The bound on a grain's travel is computed generously, so that its own rounding cannot make it short.
constexpr double generous = 1.001;

// A list of grains that hardly move still gets made again now and then.
constexpr double longestLife = 1 << 20;

bool reasonable (const FlightPixels& pixels) noexcept
{
    return std::abs (pixels.px) <= reasonablePixels && std::abs (pixels.py) <= reasonablePixels;
}
} // namespace

void Airspace::clear() noexcept
{
    inAir = stale = listed = nearAny = held = 0;
    lifeLeft = 0;
    rearrange = true;
}

int Airspace::widestGrainsAtOnce() noexcept
{
#if VESK_FLIGHT_QUADS
    if (hasFlightQuads())
        return 4;
#endif

    return VESK_FLIGHT_PAIRS ? 2 : 1;
}

void Airspace::useGrainsAtOnce (int grainsWanted) noexcept
{
#if VESK_FLIGHT_QUADS
    quads = grainsWanted >= 4 && hasFlightQuads();
#else
    static_cast<void> (grainsWanted); // one width is all this machine takes
#endif
}

void Airspace::enter (int j) noexcept
{
    inAir |= 1u << j;
    stale |= 1u << j;
    held &= ~(1u << j);   // its voice has its flight now
    listed &= ~(1u << j); // it is somewhere else now
}

void Airspace::adopt (double dt, const Settings& settings, int root, int scale) noexcept
{
    seenDt = dt;
    seenGravity = settings.gravity;
    seenHeight = settings.height;
    seenLongBounce = settings.longBounce;
    seenRoot = root;
    seenScale = scale;

    stale = inAir;
    listed = 0; // the pixel scales and the speeds may have changed
}

bool Airspace::anyContact (uint32_t active) const noexcept
{
    for (uint32_t first = active; first != 0; first &= first - 1)
    {
        const int i = lowestBit (first);
        for (uint32_t second = first & (first - 1); second != 0; second &= second - 1)
        {
            const int j = lowestBit (second);
            if (lanes.touching (slotOf[i], slotOf[j]))
                return true;
        }
    }

    return false;
}

bool Airspace::nearContact (uint32_t active) const noexcept
{
    for (uint32_t first = active & nearAny; first != 0; first &= first - 1)
    {
        const int i = lowestBit (first);
        for (uint32_t second = near[i] & active; second != 0; second &= second - 1)
        {
            const int j = lowestBit (second);
            if (lanes.touching (slotOf[i], slotOf[j]))
                return true;
        }
    }

    return false;
}

void Airspace::makeList (uint32_t active) noexcept
{
    nearAny = 0;

    for (uint32_t first = active; first != 0; first &= first - 1)
    {
        const int i = lowestBit (first);
        const auto& a = records[i].pixels;
        const bool wild = !reasonable (a);
        near[i] = 0;

        for (uint32_t second = first & (first - 1); second != 0; second &= second - 1)
        {
            const int j = lowestBit (second);
            const auto& b = records[j].pixels;
            const double dx = b.px - a.px;
            const double dy = b.py - a.py;
            const double reach = records[i].body.radius + records[j].body.radius + nearGap;

            // Near, far out or not a number: tested every sample.
            if (wild || !reasonable (b) || !(dx * dx + dy * dy >= reach * reach))
            {
                near[i] |= 1u << j;
                nearAny |= (1u << i) | (1u << j);
            }
        }
    }

    listed = active;
    lifeLeft = listLife (active);
}

int32_t Airspace::listLife (uint32_t active) const noexcept
{
    // A grain's pixels move per sample by its pixel speed times dtF / D, and gravity adds C fall pixels
    // per sample squared: after k samples it has travelled at most speed k + pull k^2 (the walls and the
    // chute mouth only turn it back, and the plate ends its flight).
    constexpr double reach = 0.5 * nearGap - roundingRoom;
    double life = longestLife;

    for (uint32_t bits = active; bits != 0; bits &= bits - 1)
    {
        const int j = lowestBit (bits);
        const auto& record = records[j];
        const auto& pixels = record.pixels;
        const double speed =
            generous * (std::abs (pixels.vx) + std::abs (pixels.vy)) / record.body.timeFactor * record.motion.dtF;
        const double pull = generous * std::abs (record.body.scale) * record.motion.fall;

        const double samples =
            pull > 0.0 ? (std::sqrt (speed * speed + 4.0 * pull * reach) - speed) / (2.0 * pull) : reach / speed;
        if (!(samples >= 1.0)) // not even one sample, or not a number
            return 0;

        life = std::min (life, samples);
    }

    return static_cast<int32_t> (life) - 1;
}

} // namespace vesk
