// A grain's journey from the chute mouth onto the plate and its bounces there, plus the collisions of
// grains that are in the air at the same time.
//
// Vertically a flight runs in drop-height units: 0 at the chute mouth, h (the "Drop height", 0.25..3) on
// the plate, growing downward. Horizontally it runs from -1 to 1 across the plate, both ends acting as
// walls. Collisions between flights are worked out in the display's pixel space, where grains have their
// drawn radius. The runtime steps every flight once per audio sample on the audio thread.
//
// The per-sample work comes in two layers: the constants of a flight's motion (FlightMotion) and of its
// collision body (FlightBody), which change only when the grain is launched or bounces or a setting moves,
// and the steps that use them. collideFlights below puts them together for one call; the runtime keeps
// them between samples (Airspace). Every value is computed with the same operations in the same order
// either way, so both give bit-identical flights.
#pragma once

#include "simulation/Masks.h"
#include "simulation/Tables.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace vesk
{

/** What one sample of a flight's motion needs besides the flight itself: fixed while the grain is in the
    air with the same weight, bounce count and settings. */
struct FlightMotion
{
    double dtF = 0.0;  // seconds of flight time per audio sample (a quarter of it for a slowed bounce)
    double fall = 0.0; // 0.5 a dtF^2: how far gravity alone carries the grain in one sample
    double gain = 0.0; // a dtF: the speed gravity adds in one sample
    double a = 0.0;    // downward acceleration, units per second squared
    double h = 0.25;   // the drop height, clamped
};

struct Flight
{
    /** Starts the flight of grain index as it leaves the chute: at rest, or thrown at up to 30 degrees from
        the vertical by the chute direction (-1..1), spread across the middle of the plate by index. */
    void launch (int index, int32_t noteWeight, double direction, double height, double gravity) noexcept;

    /** The motion constants of this flight for samples of dt seconds. slowed (a bounce with "Long x4")
        runs the motion four times slower. */
    FlightMotion motion (double dt, double gravity, double height, bool slowed) const noexcept;

    /** Moves an airborne flight through one sample of exact constant-acceleration motion, reflecting at
        the plate's ends. When it reaches the plate it stops there with airborne false (the caller queues
        the impact) and false is returned; otherwise true. */
    bool move (const FlightMotion& m) noexcept;

    /** The same, working out the motion constants for this one sample. */
    bool move (double dt, double gravity, double height, bool slowed) noexcept
    {
        return move (motion (dt, gravity, height, slowed));
    }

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

inline FlightMotion Flight::motion (double dt, double gravity, double height, bool slowed) const noexcept
{
    FlightMotion m;
    m.dtF = slowed ? dt / 4.0 : dt;
    m.a = acceleration (gravity);
    m.h = clampedHeight (height);
    m.fall = 0.5 * m.a * (m.dtF * m.dtF);
    m.gain = m.a * m.dtF;
    return m;
}

// Defined here so the runtime's per-sample loop over the flights can inline it.
inline bool Flight::move (const FlightMotion& m) noexcept
{
    // Shifted by 1, a position on the plate lies in 0..2; only beyond it is the wrap worked out.
    const double shifted = x + vx * m.dtF + 1.0;
    const double r = (shifted >= 0.0 && shifted <= 2.0) ? shifted : plateRemainder (shifted);
    if (r <= 2.0)
    {
        x = r - 1.0;
    }
    else
    {
        x = 3.0 - r;
        vx = -vx;
    }

    const double yNext = y + vy * m.dtF + m.fall;
    const double vyNext = vy + m.gain;

    if (yNext >= m.h && vyNext >= 0.0)
    {
        // Land with the speed at the plate itself rather than a sample later.
        if (y <= m.h)
            vy = std::sqrt (std::max (vy * vy + 2.0 * m.a * (m.h - y), 0.0));

        y = m.h;
        airborne = false;
        return false;
    }

    y = yNext;
    vy = vyNext;
    return true;
}

//==============================================================================
/** Radius in display pixels of a grain of the given weight: 2.15 to 4.4, capped from weight 16. */
constexpr double grainRadius (int32_t weight) noexcept
{
    return 2.0 + 0.15 * std::min (weight, 16);
}

/** A grain as the flight collisions see it: its size, mass and bounciness, and the scales between its
    flight and the display's pixels. Fixed while the grain is in the air with the same note, bounce count
    and settings. */
struct FlightBody
{
    /** The body of a grain carrying a note of noteWeight and midi, at the "Drop height" height as set (not
        clamped). slowed: a bounce with "Long x4", whose speeds count four times lower on screen. */
    static FlightBody make (int32_t noteWeight, int32_t midi, bool slowed, int root, int scale, double height) noexcept;

    double radius = 2.15;     // display pixels
    double scale = 1.0;       // C, pixels per drop-height unit for this radius
    double inverseMass = 1.0; // 1 / max (note weight, 1)
    double bounciness = 0.35; // 0.35 + 0.05 degree: higher scale degrees bounce more
    double timeFactor = 1.0;  // D, 0.25 for a slowed bounce
    double xBack = 40.0;      // 40 D: divides a pixel speed back into x-units per second
    double yBack = 1.0;       // C D: divides a pixel speed back into units per second
};

/** A grain in the display's pixel space, where the flight collisions work: position (40 x, C y + r) and
    velocity D (40 vx, C vy). */
struct FlightPixels
{
    /** The flight in pixels. */
    static FlightPixels of (const Flight& flight, const FlightBody& body) noexcept
    {
        return {40.0 * flight.x, body.scale * flight.y + body.radius, body.timeFactor * (40.0 * flight.vx),
                body.timeFactor * (body.scale * flight.vy)};
    }

    /** Writes the grain back into flight: x held within the plate (an outward speed at its ends reversed),
        y stopped at the chute mouth (a rising grain sent back down at 60% of its speed), and a grain at or
        under the plate moving down landed there. Returns true when it landed. pushed: the pixels come
        from a relaxation, which can push a grain beyond the plate's ends; a grain that was only moved lies
        on the plate (the motion wraps it there), and holding it within the plate has nothing to do. */
    bool giveBack (Flight& flight, const FlightBody& body, double height, bool pushed) const noexcept
    {
        double x = px / 40.0;
        double xSpeed = vx / body.xBack;
        if (pushed)
        {
            x = std::clamp (x, -1.0, 1.0);
            if ((px > 40.0 && xSpeed > 0.0) || (px < -40.0 && xSpeed < 0.0))
                xSpeed = -xSpeed;
        }

        double y = (py - body.radius) / body.scale;
        double ySpeed = vy / body.yBack;
        if (y < 0.0)
        {
            y = 0.0;
            if (ySpeed < 0.0)
                ySpeed = -0.6 * ySpeed;
        }

        // At or under the plate moving down, the grain lands there. A grain rising from the plate, pushed
        // under it by one falling onto it, rises from the surface instead of from inside the plate.
        const bool lands = y >= height && ySpeed >= 0.0;
        if (lands || y > height)
            y = height;

        // The flight is written only once everything is worked out: the compiler cannot tell the pixels
        // from the flight in memory, and would read the pixels again after every store.
        flight.x = x;
        flight.vx = xSpeed;
        flight.y = y;
        flight.vy = ySpeed;
        if (lands)
            flight.airborne = false;

        return lands;
    }

    double px, py, vx, vy;
};

/** One grain in the air as the per-sample steps see it: the constants of its motion and body, and its
    pixels during a collision step. */
struct FlightRecord
{
    FlightMotion motion;
    FlightBody body;
    FlightPixels pixels{};
};

/** Whether two grains overlap. */
inline bool touching (const FlightRecord& a, const FlightRecord& b) noexcept
{
    const double dx = b.pixels.px - a.pixels.px;
    const double dy = b.pixels.py - a.pixels.py;
    const double reach = a.body.radius + b.body.radius;
    return dx * dx + dy * dy < reach * reach;
}

/** One sample of a grain in the air as the runtime steps it: the motion, then the way through pixels and
    back, its pixels kept in the record for a collision step. Returns false when it landed in its motion;
    landsBack tells whether it landed on the way back. */
inline bool stepFlight (Flight& flight, FlightRecord& record, double height, bool& landsBack) noexcept
{
    if (!flight.move (record.motion))
        return false;

    record.pixels = FlightPixels::of (flight, record.body);
    landsBack = record.pixels.giveBack (flight, record.body, height, false);
    return true;
}

/** Up to sixteen grains in the air side by side, one array per quantity: slot k holds one grain's flight (x, vx,
    y, vy), its pixels and the constants of its motion and body. Two neighbouring slots k, k + 1 (k even) load and
    store as one vector of two doubles each, four slots from a multiple of 4 as one vector of four. */
struct FlightLanes
{
    /** Puts a grain's flight and the constants of its record into slot k. */
    void put (int k, const Flight& flight, const FlightRecord& record) noexcept
    {
        putFlight (k, flight);
        putPixels (k, record.pixels);
        dtF[k] = record.motion.dtF;
        fall[k] = record.motion.fall;
        gain[k] = record.motion.gain;
        h[k] = record.motion.h;
        scale[k] = record.body.scale;
        radius[k] = record.body.radius;
        timeFactor[k] = record.body.timeFactor;
        xBack[k] = record.body.xBack;
        yBack[k] = record.body.yBack;
    }

    void putFlight (int k, const Flight& flight) noexcept
    {
        x[k] = flight.x;
        vx[k] = flight.vx;
        y[k] = flight.y;
        vy[k] = flight.vy;
    }

    void putPixels (int k, const FlightPixels& p) noexcept
    {
        px[k] = p.px;
        py[k] = p.py;
        pvx[k] = p.vx;
        pvy[k] = p.vy;
    }

    /** Writes slot k's position and speeds into flight. */
    void writeFlight (int k, Flight& flight) const noexcept
    {
        flight.x = x[k];
        flight.vx = vx[k];
        flight.y = y[k];
        flight.vy = vy[k];
    }

    FlightPixels pixels (int k) const noexcept { return {px[k], py[k], pvx[k], pvy[k]}; }

    /** Whether the grains in slots a and b overlap: touching() on the lanes. */
    bool touching (int a, int b) const noexcept
    {
        const double dx = px[b] - px[a];
        const double dy = py[b] - py[a];
        const double reach = radius[a] + radius[b];
        return dx * dx + dy * dy < reach * reach;
    }

    alignas (32) double x[16]{}, vx[16]{}, y[16]{}, vy[16]{};
    alignas (32) double px[16]{}, py[16]{}, pvx[16]{}, pvy[16]{};
    alignas (32) double dtF[16]{}, fall[16]{}, gain[16]{}, h[16]{};
    alignas (32) double scale[16]{}, radius[16]{}, timeFactor[16]{}, xBack[16]{}, yBack[16]{};
};

// GCC and Clang offer vectors of two doubles on every target; there the runtime steps the grains in the air
// two at a time. Elsewhere each goes through stepFlight alone.
#if defined(__GNUC__) || defined(__clang__)
#define VESK_FLIGHT_PAIRS 1

/** Two doubles side by side. Every operation works on each lane exactly as on a double of its own. */
typedef double DoublePair __attribute__ ((vector_size (16)));

/** Four doubles side by side, for processors with 256-bit vectors. */
typedef double DoubleQuad __attribute__ ((vector_size (32)));

/** Bit l set for each lane l of a comparison of vectors V that is all ones (true). */
template <typename V, typename Mask>
__attribute__ ((always_inline)) inline uint32_t laneBits (const Mask& mask) noexcept;

#if defined(__x86_64__) || defined(__i386__)
// The lanes' sign bits in one instruction. Taken by reference, for no function may pass a 256-bit vector by value
// where the caller lacks AVX; only inline, not forced, so that the AVX one inlines into the AVX step alone.
template <typename Mask>
__attribute__ ((target ("avx"))) inline uint32_t quadSigns (const Mask& mask) noexcept
{
    return (uint32_t) __builtin_ia32_movmskpd256 ((DoubleQuad) mask);
}

template <typename Mask>
inline uint32_t pairSigns (const Mask& mask) noexcept
{
    return (uint32_t) __builtin_ia32_movmskpd ((DoublePair) mask);
}

template <typename V, typename Mask>
__attribute__ ((always_inline)) inline uint32_t laneBits (const Mask& mask) noexcept
{
    if constexpr (sizeof (V) == sizeof (DoubleQuad))
        return quadSigns (mask);
    else
        return pairSigns (mask);
}
#else
template <typename V, typename Mask>
__attribute__ ((always_inline)) inline uint32_t laneBits (const Mask& mask) noexcept
{
    uint32_t bits = 0;
    for (int lane = 0; lane < (int) (sizeof (V) / sizeof (double)); ++lane)
        bits |= (mask[lane] != 0 ? 1u : 0u) << lane;
    return bits;
}
#endif

/** stepFlight for the grains in the slots 0 .. count - 1 of lanes, as many at a time as a vector V holds, in the
    common case: each stays within the plate's span, neither lands nor goes above the chute mouth or under the
    plate. The operations are those of stepFlight, in the same order, lane by lane, so every value comes out bit
    for bit the same. A grain whose sample takes the common way has its flight and pixels written in its slot; any
    other slot below count is left untouched, for stepFlight to take that grain on alone. The slots from count up
    to the end of the last vector are worked on too and may be overwritten: nothing reads them. Returns bit k set
    when slot k (below count) was written. Always inlined, so that it is compiled for the vectors of its caller. */
template <typename V>
__attribute__ ((always_inline)) inline uint32_t stepFlightLanes (FlightLanes& lanes, int count, double height) noexcept
{
    constexpr int width = (int) (sizeof (V) / sizeof (double));
    constexpr uint32_t all = (1u << width) - 1u;
    uint32_t written = 0;

    for (int k = 0; k < count; k += width)
    {
        // Plain copies in and out of the arrays: no function passes a vector by value, which a processor without
        // the wider vectors could not do the same way.
        V x, vx, y, vy, dtF, fall, gain, h, scale, radius, timeFactor, xSpeedBack, ySpeedBack;
        std::memcpy (&x, lanes.x + k, sizeof (V));
        std::memcpy (&vx, lanes.vx + k, sizeof (V));
        std::memcpy (&y, lanes.y + k, sizeof (V));
        std::memcpy (&vy, lanes.vy + k, sizeof (V));
        std::memcpy (&dtF, lanes.dtF + k, sizeof (V));
        std::memcpy (&fall, lanes.fall + k, sizeof (V));
        std::memcpy (&gain, lanes.gain + k, sizeof (V));
        std::memcpy (&h, lanes.h + k, sizeof (V));
        std::memcpy (&scale, lanes.scale + k, sizeof (V));
        std::memcpy (&radius, lanes.radius + k, sizeof (V));
        std::memcpy (&timeFactor, lanes.timeFactor + k, sizeof (V));
        std::memcpy (&xSpeedBack, lanes.xBack + k, sizeof (V));
        std::memcpy (&ySpeedBack, lanes.yBack + k, sizeof (V));

        // The motion within the plate's span, without landing.
        const V shifted = x + vx * dtF + 1.0;
        const V xMoved = shifted - 1.0;
        const V yMoved = y + vy * dtF + fall;
        const V vyMoved = vy + gain;

        // Into pixels and back.
        const V px = 40.0 * xMoved;
        const V py = scale * yMoved + radius;
        const V pvx = timeFactor * (40.0 * vx);
        const V pvy = timeFactor * (scale * vyMoved);
        const V xBack = px / 40.0;
        const V vxBack = pvx / xSpeedBack;
        const V yBack = (py - radius) / scale;
        const V vyBack = pvy / ySpeedBack;

        // Lanes that keep to the common way: all ones in a lane's mask. A lane that is not a number in any of
        // these fails them and goes alone.
        const auto commonMask =
            (shifted >= 0.0) & (shifted <= 2.0) & ((yMoved < h) | (vyMoved < 0.0)) & (yBack >= 0.0) & (yBack < height);
        const uint32_t common = laneBits<V> (commonMask);
        written |= common << k;

        if (common == all)
        {
            std::memcpy (lanes.px + k, &px, sizeof (V));
            std::memcpy (lanes.py + k, &py, sizeof (V));
            std::memcpy (lanes.pvx + k, &pvx, sizeof (V));
            std::memcpy (lanes.pvy + k, &pvy, sizeof (V));
            std::memcpy (lanes.x + k, &xBack, sizeof (V));
            std::memcpy (lanes.vx + k, &vxBack, sizeof (V));
            std::memcpy (lanes.y + k, &yBack, sizeof (V));
            std::memcpy (lanes.vy + k, &vyBack, sizeof (V));
            continue;
        }

        for (int lane = 0; lane < width; ++lane)
        {
            if (((common >> lane) & 1u) == 0)
                continue;

            const int slot = k + lane;
            lanes.px[slot] = px[lane];
            lanes.py[slot] = py[lane];
            lanes.pvx[slot] = pvx[lane];
            lanes.pvy[slot] = pvy[lane];
            lanes.x[slot] = xBack[lane];
            lanes.vx[slot] = vxBack[lane];
            lanes.y[slot] = yBack[lane];
            lanes.vy[slot] = vyBack[lane];
        }
    }

    return written & ((1u << count) - 1u);
}

/** stepFlightLanes two slots at a time: available on every processor. */
inline uint32_t stepFlightPairs (FlightLanes& lanes, int count, double height) noexcept
{
    return stepFlightLanes<DoublePair> (lanes, count, height);
}

#if defined(__x86_64__) || defined(__i386__)
#define VESK_FLIGHT_QUADS 1

/** Whether this processor has 256-bit vectors (AVX), for stepFlightQuads. */
bool hasFlightQuads() noexcept;

/** stepFlightLanes four slots at a time. Only where hasFlightQuads(). */
uint32_t stepFlightQuads (FlightLanes& lanes, int count, double height) noexcept;
#else
#define VESK_FLIGHT_QUADS 0
#endif

#else
#define VESK_FLIGHT_PAIRS 0
#endif

/** Two relaxation passes over the pairs i < j of the grains in active, in index order: overlapping pairs
    are pushed apart in proportion to their inverse masses and, when they approach, exchange an impulse
    with the smaller bounciness of the two. Returns whether any pair touched. */
bool relaxFlights (FlightRecord (&records)[16], uint32_t active) noexcept;

/** Bit i set for each voice i below count that is flying (state Voice::Flying) with an airborne flight:
    the grains that take part in the flight collisions. */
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

/** Lets airborne grains knock into each other. Only voices below count that are flying (state
    Voice::Flying) with an airborne flight take part; each voice's note (midi, weight), bounces and flight
    are read, and only the flight is written. height is the "Drop height" as set (not clamped), longBounce
    the "Long x4" bounce time. A grain pushed onto the plate lands at once; one pushed above the chute
    mouth is stopped there and comes back down at 60% of its speed. Audio thread.

    Voices is any array of 16 voice records (the runtime's voice array). Work happens in the display's
    pixel space: a flight's x maps to 40 x pixels and its y to C y + r pixels, with C the pixels per unit of
    drop height for the grain's radius r. */
template <typename Voices>
void collideFlights (Voices& voices, int count, int root, int scale, double height, bool longBounce) noexcept
{
    const uint32_t active = airborneMask (voices, count);

    FlightRecord records[16];
    for (uint32_t bits = active; bits != 0; bits &= bits - 1)
    {
        const int j = lowestBit (bits);
        const auto& v = voices[j];
        auto& record = records[j];
        record.body = FlightBody::make (v.note.weight, v.note.midi, longBounce && v.bounces > 0, root, scale, height);
        record.pixels = FlightPixels::of (v.flight, record.body);
    }

    relaxFlights (records, active);

    for (uint32_t bits = active; bits != 0; bits &= bits - 1)
    {
        const int j = lowestBit (bits);
        records[j].pixels.giveBack (voices[j].flight, records[j].body, height, true);
    }
}

} // namespace vesk
