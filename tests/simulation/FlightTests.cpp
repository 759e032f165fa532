// Flights: the launch, exact falling, the reflecting plate ends, the rebound rules and the collisions of
// grains in the air.
#include "simulation/Flight.h"
#include "simulation/Runtime.h"

#include "ReferenceCollide.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

using vesk::Flight;
using Voice = vesk::Runtime::Voice;

namespace
{
// One sample at 48 kHz; the free-fall tests count whole samples, so their timing tolerance is one
// of these.
constexpr double sampleTime = 1.0 / 48000.0;

// A grain sitting on a plate of height 1, not airborne; positive vy means moving down into the
// plate, negative means moving up.
Flight landedWith (double vx, double vy, int weight = 1)
{
    Flight f;
    f.y = 1.0;
    f.vx = vx;
    f.vy = vy;
    f.weight = weight;
    f.airborne = false;
    return f;
}
} // namespace

TEST (Flight, DroppedGrainLandsAfterFreeFallTime)
{
    struct Case
    {
        double gravity, height;
        int weight;
    };
    // The heights include 0.1-wide gravity and values outside 0.25..3; move must use the height
    // clamped as here and land within one sample of the free-fall time sqrt(2h/a).
    for (const auto c : {Case{1.0, 1.0, 1}, Case{8.0, 3.0, 16}, Case{0.05, 0.25, 2}, Case{0.01, 9.0, 64}})
    {
        Flight f;
        f.launch (0, c.weight, 0.0, c.height, c.gravity);
        EXPECT_EQ (f.x, 0.0);
        EXPECT_EQ (f.vy, 0.0);

        const double a = f.acceleration (c.gravity);
        const double h = std::clamp (c.height, 0.25, 3.0);
        const double expected = std::sqrt (2.0 * h / a);

        int samples = 0;
        // The 60-second cap keeps a grain that never lands from hanging the test.
        while (f.airborne && samples < 48000 * 60)
        {
            f.move (sampleTime, c.gravity, c.height, false);
            ++samples;
        }

        EXPECT_NEAR (samples * sampleTime, expected, sampleTime) << c.gravity << " " << c.height;
        // Landing puts the grain exactly at the plate height, not past it.
        EXPECT_EQ (f.y, h);
        // The landing speed is the speed at the plate, not a sample later.
        EXPECT_NEAR (f.vy, std::sqrt (2.0 * a * h), 1e-9 * std::sqrt (2.0 * a * h));
    }
}

TEST (Flight, LaunchSpreadAndChuteDirection)
{
    Flight f;
    // Weight 100 is limited to 64, and grain index 3 starts the launch at x = 0.225·sin 7.2.
    f.launch (3, 100, 0.0, 1.0, 1.0);
    EXPECT_EQ (f.weight, 64);
    EXPECT_DOUBLE_EQ (f.x, 0.225 * std::sin (7.2));
    EXPECT_TRUE (f.airborne);

    // The direction d is clamped to −1..1 and sets the launch speed |d|·sqrt(0.2·a·h) and its
    // angle d × 0.5235987756 rad, 30°; vx holds half the horizontal part, so −3 behaves as −1 and
    // 0.5 gives half the speed at 15°.
    for (const double d : {-1.0, 1.0, 0.5, -3.0})
    {
        Flight g;
        g.weight = 1;
        g.launch (0, 2, d, 2.0, 1.0);
        const double dc = std::clamp (d, -1.0, 1.0);
        const double speed = std::abs (dc) * std::sqrt (2.0 * g.acceleration (1.0) * 2.0 * 0.1);
        EXPECT_NEAR (g.vy, std::cos (dc * 0.5235987756) * speed, 1e-12) << d;
        EXPECT_NEAR (g.vx * 2.0, std::sin (dc * 0.5235987756) * speed, 1e-12) << d;
        EXPECT_EQ (g.vx > 0.0, d > 0.0);
    }
}

TEST (Flight, PlateEndsReflect)
{
    Flight f;
    f.airborne = true;
    f.x = 0.999;
    f.vx = 5.0;
    // 0.999 + 5 × 0.001 = 1.004 passes the end at 1 by 0.004 and is reflected to 0.996, with vx
    // reversed.
    f.move (0.001, 1.0, 1.0, false);
    EXPECT_NEAR (f.x, 0.996, 1e-12);
    EXPECT_EQ (f.vx, -5.0);

    // Even at absurd speeds the position stays on the plate.
    Flight fast;
    fast.airborne = true;
    // A speed that covers many plate widths in one step must still fold back into −1..1 on every
    // step.
    fast.vx = 12345.678;
    for (int i = 0; i < 1000; ++i)
    {
        fast.move (sampleTime * 7.3, 0.05, 3.0, false);
        ASSERT_GE (fast.x, -1.0);
        ASSERT_LE (fast.x, 1.0);
    }
}

TEST (Flight, PlateRemainderMatchesTheLibraryRemainder)
{
    // The shortcut around fmod must give exactly what the straightforward formula gives.
    std::mt19937_64 gen (17);
    std::uniform_real_distribution<double> near (-5.0, 5.0), far (-1.0e6, 1.0e6);
    // A plate from −1 to 1 with reflecting ends repeats every 4 in unfolded position; the
    // reference puts fmod's result into 0..4, and plateRemainder must match it bit for bit.
    auto reference = [] (double a)
    {
        double r = std::fmod (a, 4.0);
        return r < 0.0 ? r + 4.0 : r;
    };

    for (int i = 0; i < 200000; ++i)
    {
        // Alternate draws cover small values near the plate and values up to 1e6.
        const double a = i % 2 == 0 ? near (gen) : far (gen);
        ASSERT_EQ (vesk::plateRemainder (a), reference (a)) << a;
    }
    // Edge values: signed zeros, exact multiples of 4, the largest double below 4 and its
    // negative, and tiny magnitudes.
    for (const double a : {0.0, -0.0, 4.0, -4.0, 3.9999999999999996, -3.9999999999999996, 8.0, 1e-300, -1e-300})
        EXPECT_EQ (vesk::plateRemainder (a), reference (a)) << a;
}

TEST (Flight, LongBounceRunsFourTimesSlower)
{
    Flight normal, slow;
    normal.airborne = slow.airborne = true;
    normal.vy = slow.vy = -2.0;
    normal.vx = slow.vx = 0.4;
    for (int i = 0; i < 400; ++i)
        normal.move (sampleTime, 1.0, 1.0, false);
    for (int i = 0; i < 400; ++i)
        slow.move (4.0 * sampleTime, 1.0, 1.0, true);

    EXPECT_EQ (normal.y, slow.y);
    EXPECT_EQ (normal.x, slow.x);
}

TEST (Flight, ReboundRules)
{
    struct Case
    {
        const char* what;
        Flight in;
        double restitution, gravity, height, tilt, friction;
        bool bounces;
    };
    // Each case names why rebound refuses or that it bounces; a refusal must leave speeds and
    // airborne as they were, a bounce must leave the grain airborne and moving up.
    const Case cases[] = {
        {"restitution 0", landedWith (0.0, 4.0), 0.0, 1.0, 1.0, 0.0, 0.2, false},
        {"negative restitution", landedWith (0.0, 4.0), -1.0, 1.0, 1.0, 0.0, 0.2, false},
        {"moving upward", landedWith (0.0, -4.0), 1.0, 1.0, 1.0, 0.0, 0.2, false},
        {"resting", landedWith (0.0, 0.0), 1.0, 1.0, 1.0, 0.0, 0.2, false},
        {"apex below 0.001", landedWith (0.0, 0.1), 0.9, 1.0, 1.0, 0.0, 0.0, false},
        {"shorter than 20 ms", landedWith (0.0, 0.55), 0.9, 8.0, 1.0, 0.0, 0.0, false},
        {"ordinary bounce", landedWith (0.0, 4.0), 0.8, 1.0, 1.0, 0.0, 0.2, true},
        {"tilted bounce", landedWith (0.3, 4.0), 0.8, 1.0, 1.0, 0.4, 0.5, true},
    };

    for (const auto& c : cases)
    {
        Flight f = c.in;
        EXPECT_EQ (f.rebound (c.restitution, c.gravity, c.height, c.tilt, c.friction), c.bounces) << c.what;
        if (c.bounces)
        {
            EXPECT_TRUE (f.airborne) << c.what;
            EXPECT_LT (f.vy, 0.0) << c.what;
        }
        else
        {
            EXPECT_EQ (f.vy, c.in.vy) << c.what; // left unchanged
            EXPECT_EQ (f.vx, c.in.vx) << c.what;
            EXPECT_FALSE (f.airborne) << c.what;
        }
    }

    // Flat plate: the vertical speed reverses with the restitution.
    Flight flat = landedWith (0.0, 4.0);
    // With no tilt the vertical speed becomes −e·vy, 4 at e 0.5 giving −2, and vx stays 0.
    ASSERT_TRUE (flat.rebound (0.5, 1.0, 1.0, 0.0, 0.3));
    EXPECT_DOUBLE_EQ (flat.vy, -2.0);
    EXPECT_EQ (flat.vx, 0.0);
}

TEST (Flight, FrictionSlowsButNeverReverses)
{
    // With friction 0 the tangential speed is unchanged on a flat plate.
    Flight slide = landedWith (0.7, 4.0);
    ASSERT_TRUE (slide.rebound (0.9, 1.0, 2.0, 0.0, 0.0));
    EXPECT_DOUBLE_EQ (slide.vx, 0.7);

    // Huge friction stops the sliding exactly, in either direction.
    for (const double vx : {0.3, -0.3})
    {
        Flight f = landedWith (vx, 4.0);
        // Friction far beyond what is needed must stop the slide at exactly 0, not push it the
        // other way.
        ASSERT_TRUE (f.rebound (0.9, 1.0, 1.0, 0.0, 100.0));
        EXPECT_EQ (f.vx, 0.0) << vx;
    }

    // Some friction only slows it.
    Flight some = landedWith (0.7, 4.0);
    ASSERT_TRUE (some.rebound (0.9, 1.0, 1.0, 0.0, 0.05));
    EXPECT_GT (some.vx, 0.0);
    EXPECT_LT (some.vx, 0.7);
}

TEST (Flight, TiltIsLimitedToThirtyDegrees)
{
    Flight limit = landedWith (0.0, 4.0);
    Flight beyond = landedWith (0.0, 4.0);
    ASSERT_TRUE (limit.rebound (0.8, 1.0, 1.0, -0.5235987756, 0.1));
    ASSERT_TRUE (beyond.rebound (0.8, 1.0, 1.0, -2.0, 0.1));
    // Tilt −30° and −2.0 rad give identical speeds, so tilt is clamped to ±30° before use.
    EXPECT_EQ (limit.vx, beyond.vx);
    EXPECT_EQ (limit.vy, beyond.vy);
    EXPECT_LT (limit.vx, 0.0); // a plate tilted that way throws the grain towards -x
}

namespace
{
// Sixteen voices for collideFlights; add puts slot i in flight with the given position, speeds and
// pitch, a note whose ticks and weight both equal weight, and grain i.
struct Air
{
    Voice voices[16];

    Voice& add (int i, double x, double y, double vx, double vy, int midi = 60, int weight = 1, int bounces = 0)
    {
        auto& v = voices[i];
        v.state = Voice::Flying;
        v.note = {midi, weight, i, weight};
        v.bounces = bounces;
        v.flight.x = x;
        v.flight.y = y;
        v.flight.vx = vx;
        v.flight.vy = vy;
        v.flight.weight = weight;
        v.flight.airborne = true;
        return v;
    }
};
} // namespace

TEST (CollideFlights, CoincidentGrainsSeparateHorizontally)
{
    Air air;
    air.add (2, 0.1, 0.5, 0.0, 1.0);
    air.add (5, 0.1, 0.5, 0.0, 1.0);
    // Two grains at one spot have no direction between them; they must still be parted along x,
    // the lower slot to −x, with y kept, ending 4.3/40 apart.
    vesk::collideFlights (air.voices, 16, 0, 2, 1.0, false);

    EXPECT_LT (air.voices[2].flight.x, 0.1);
    EXPECT_GT (air.voices[5].flight.x, 0.1);
    EXPECT_NEAR (air.voices[2].flight.y, 0.5, 1e-12);
    EXPECT_NEAR (air.voices[5].flight.x - air.voices[2].flight.x, 4.3 / 40.0, 1e-12);
}

TEST (CollideFlights, OnlyFlyingAirborneVoicesBelowCountTakePart)
{
    Air air;
    air.add (0, 0.0, 0.5, 0.0, 1.0);
    air.add (1, 0.0, 0.5, 0.0, 1.0).state = Voice::Called;
    air.add (2, 0.0, 0.5, 0.0, 1.0).flight.airborne = false;
    air.add (9, 0.0, 0.5, 0.0, 1.0);
    // Voice 1 is Called, voice 2 is on the plate and voice 9 is not below the count of 9, so only
    // voice 0 takes part and nothing moves although all four share one spot.
    vesk::collideFlights (air.voices, 9, 0, 2, 1.0, false);

    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR (air.voices[i].flight.x, 0.0, 1e-15) << i;
}

TEST (CollideFlights, EqualBouncinessIsTheRestitution)
{
    // Two identical grains meeting head on; degree 0 of the scale gives e = 0.35, and a note outside the
    // scale uses its pitch class: 61 in C major pentatonic is pitch class 1, e = 0.4.
    for (const auto& [midi, e] : {std::pair{60, 0.35}, std::pair{61, 0.4}, std::pair{71, 0.9}})
    {
        Air air;
        air.add (0, -0.05, 0.5, 1.0, 0.0, midi);
        air.add (1, 0.05, 0.5, -1.0, 0.0, midi);
        // Equal weights meeting head on at ±1 leave at ∓e, so the pair's restitution is the shared
        // value for its pitch; 71 gives 0.9.
        vesk::collideFlights (air.voices, 2, 0, 2, 1.0, false);
        EXPECT_NEAR (air.voices[0].flight.vx, -e, 1e-12) << midi;
        EXPECT_NEAR (air.voices[1].flight.vx, e, 1e-12) << midi;
    }
}

TEST (CollideFlights, HeavierGrainMovesLess)
{
    Air air;
    air.add (0, 0.0, 0.5, 0.0, 0.0, 60, 8);
    air.add (1, 0.05, 0.5, 0.0, 0.0, 60, 1);
    // Weights 8 and 1 overlapping at rest: the heavy grain moves to −x, and the light one moves
    // eight times as far, shares inverse to weight.
    vesk::collideFlights (air.voices, 2, 0, 2, 1.0, false);
    EXPECT_GT (-air.voices[0].flight.x * 8.0, 0.0);
    EXPECT_NEAR (air.voices[1].flight.x - 0.05, -air.voices[0].flight.x * 8.0, 1e-12);
}

TEST (CollideFlights, CeilingAndPlate)
{
    // Above the chute mouth: stopped at 0 and sent back down at 60% of its speed.
    Air air;
    air.add (0, 0.0, -0.01, 0.0, -2.0);
    air.add (1, 0.5, 1.0 + 1e-9, 0.0, 0.5);
    air.add (2, -0.5, 0.999, 0.0, 0.5);
    // Voice 0, above the mouth and moving up at 2, is set at y 0 and sent down at 0.6 × 2 = 1.2;
    // voice 1, just past plate height 1 and moving down, lands; voice 2 at 0.999 stays airborne.
    vesk::collideFlights (air.voices, 3, 0, 2, 1.0, false);

    EXPECT_EQ (air.voices[0].flight.y, 0.0);
    EXPECT_NEAR (air.voices[0].flight.vy, 1.2, 1e-12);
    EXPECT_TRUE (air.voices[0].flight.airborne);

    // At the plate moving down: landed at once.
    EXPECT_EQ (air.voices[1].flight.y, 1.0);
    EXPECT_FALSE (air.voices[1].flight.airborne);
    EXPECT_TRUE (air.voices[2].flight.airborne);
}

TEST (CollideFlights, GrainRisingFromThePlateIsNotPushedIntoIt)
{
    // Grain 0 has just bounced (on the plate, moving up); grain 1 falls onto it from just above.
    Air air;
    air.add (0, 0.0, 1.0, 0.0, -0.5);
    air.add (1, 0.0, 0.95, 0.0, 3.0);
    // The rising grain must stay between mouth and plate, and if it is no longer airborne it must
    // not be left moving up.
    vesk::collideFlights (air.voices, 2, 0, 2, 1.0, false);

    const auto& rising = air.voices[0].flight;
    EXPECT_LE (rising.y, 1.0);
    EXPECT_GE (rising.y, 0.0);
    EXPECT_TRUE (rising.airborne || rising.vy >= 0.0);
    EXPECT_LE (air.voices[1].flight.y, 1.0);
}

TEST (CollideFlights, BounceTimeFactorRoundTrips)
{
    // A grain slowed by "Long x4" keeps its own speeds through the pixel round trip.
    Air air;
    air.add (0, 0.2, 0.4, 0.3, -1.5, 60, 4, 2);
    // Two bounces with the long-bounce flag and nothing to hit: speeds and height must come back
    // from the pixel units within 1e-12.
    vesk::collideFlights (air.voices, 1, 0, 2, 1.5, true);
    EXPECT_NEAR (air.voices[0].flight.vx, 0.3, 1e-12);
    EXPECT_NEAR (air.voices[0].flight.vy, -1.5, 1e-12);
    EXPECT_NEAR (air.voices[0].flight.y, 0.4, 1e-12);
}

TEST (CollideFlights, WallClampReversesOutwardSpeed)
{
    Air air;
    // A heavy grain pushes a light one at the right end outward: it is held at 1 and sent back.
    air.add (0, 1.0, 0.5, 0.5, 0.0, 60, 1);
    air.add (1, 0.99, 0.5, 0.0, 0.0, 60, 16);
    // The light grain at the right end, pushed outward, is held at x 1 and its outward vx 0.5
    // reversed to −0.5.
    vesk::collideFlights (air.voices, 2, 0, 2, 1.0, false);
    EXPECT_EQ (air.voices[0].flight.x, 1.0);
    EXPECT_NEAR (air.voices[0].flight.vx, -0.5, 1e-12);
}

//==============================================================================
namespace
{
// Compares bit patterns, so −0 and 0 differ and a NaN matches a NaN of the same bits; the two
// collision paths must agree to the bit.
bool sameBits (double a, double b)
{
    return std::memcmp (&a, &b, sizeof (double)) == 0;
}

::testing::AssertionResult sameFlights (const Voice (&a)[16], const Voice (&b)[16])
{
    // All 16 voices are checked, not only those below the count, so touching a voice that should
    // be skipped also fails; the first differing voice is reported.
    for (int i = 0; i < 16; ++i)
    {
        const auto& f = a[i].flight;
        const auto& g = b[i].flight;
        if (!sameBits (f.x, g.x) || !sameBits (f.y, g.y) || !sameBits (f.vx, g.vx) || !sameBits (f.vy, g.vy) ||
            f.airborne != g.airborne || f.weight != g.weight)
            return ::testing::AssertionFailure()
                   << "voice " << i << " differs: " << f.x << " " << f.y << " " << f.vx << " " << f.vy << " vs " << g.x
                   << " " << g.y << " " << g.vx << " " << g.vy;
    }
    return ::testing::AssertionSuccess();
}
} // namespace

TEST (CollideFlights, MatchesThePlainOrderOnRandomCrowds)
{
    // A fixed seed makes every trial repeatable; each trial builds a random crowd and collides
    // copies through reference::collideFlights and collideFlights.
    std::mt19937 gen (2024);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    const double heights[] = {0.25, 1.0, 1.7300000190734863, 3.0, 2.2};
    // Weights 0, −3 and 70 fall outside 1..64, so both paths must treat such values alike.
    const int weights[] = {1, 2, 3, 4, 8, 11, 16, 17, 32, 64, 0, -3, 70};
    int collisions = 0;

    for (int trial = 0; trial < 20000; ++trial)
    {
        Voice voices[16];
        const double height = heights[trial % 5];
        // Between 1 and 16 voices take part; unit stays below 1, so 16 is the most.
        const int count = 1 + static_cast<int> (unit (gen) * 16.0);
        const double spread = trial % 3 == 0 ? 0.05 : 0.6; // tight clusters collide a lot
        const double centre = unit (gen) * 2.0 - 1.0;

        for (int i = 0; i < 16; ++i)
        {
            auto& v = voices[i];
            const double roll = unit (gen);
            // About 80% Flying, 10% Landed and 10% Called, and a tenth not airborne, so the
            // filters of both paths are exercised.
            v.state = roll < 0.8 ? Voice::Flying : (roll < 0.9 ? Voice::Landed : Voice::Called);
            v.bounces = unit (gen) < 0.5 ? 0 : 3;
            v.note.midi = 48 + static_cast<int> (unit (gen) * 60.0);
            v.note.weight = weights[static_cast<size_t> (unit (gen) * 13.0)];
            v.flight.airborne = unit (gen) < 0.9;
            v.flight.x = std::clamp (centre + (unit (gen) - 0.5) * spread, -1.0, 1.0);
            // y may lie a little above the mouth or past the plate, which reaches the ceiling and
            // plate cases.
            v.flight.y = std::clamp (height * (0.5 + (unit (gen) - 0.5) * spread * 2.5), -0.01, height * 1.01);
            v.flight.vx = (unit (gen) - 0.5) * 4.0;
            v.flight.vy = (unit (gen) - 0.5) * 8.0;
        }

        Voice plain[16], fast[16];
        std::copy (voices, voices + 16, plain);
        std::copy (voices, voices + 16, fast);

        const int root = trial % 12;
        // Roots cycle through 0..11, scales through 0..6, and long bounce alternates.
        const int scale = (trial / 12) % 7;
        const bool longBounce = trial % 2 == 1;
        vesk::reference::collideFlights (plain, count, root, scale, height, longBounce);
        vesk::collideFlights (fast, count, root, scale, height, longBounce);
        ASSERT_TRUE (sameFlights (plain, fast)) << "trial " << trial;

        // A voice whose vx the reference changed counts as a collision; the 5000 floor shows the
        // crowds met often.
        for (int i = 0; i < 16; ++i)
            collisions += (plain[i].flight.vx != voices[i].flight.vx) ? 1 : 0;
    }

    EXPECT_GT (collisions, 5000); // the crowds really did collide
}

TEST (CollideFlights, MatchesThePlainOrderOnARunningRuntimesCrowds)
{
    // Real crowds: a busy runtime's voices, taken every few samples, collided both ways.
    vesk::Settings s;
    s.grains = 16;
    s.bounce = 1.0f;
    s.material = 3;
    s.longBounce = true;
    s.tempo = 240.0f;
    s.random = 1.0f;
    s.height = 0.6f;
    vesk::Runtime runtime;
    runtime.configure (s);

    // Twenty seconds at 48 kHz of a busy 16-grain runtime; every seventh sample its voices are
    // collided both ways with the engine's root and scale.
    for (int i = 0; i < 48000 * 20; ++i)
    {
        runtime.step (1.0 / 48000.0, s, false, false);
        if (i % 7 != 0)
            continue;

        Voice plain[16], fast[16];
        const auto& voices = runtime.voicesNow();
        std::copy (voices, voices + 16, plain);
        std::copy (voices, voices + 16, fast);
        vesk::reference::collideFlights (plain, 16, runtime.engine.root, runtime.engine.scale, s.height, true);
        vesk::collideFlights (fast, 16, runtime.engine.root, runtime.engine.scale, s.height, true);
        ASSERT_TRUE (sameFlights (plain, fast)) << "sample " << i;
    }
}

#if VESK_FLIGHT_PAIRS
namespace
{
/** Grains stepped side by side, `width` at a time by `step`, must come out exactly as each does alone, whatever
    their sample holds: the plate's ends, landing, the chute mouth, a plate above them, values that are not
    numbers. */
template <int width, typename Step>
void checkSideBySide (Step step)
{
    // A fixed seed; the heights include 0.1 and 5.0 as well as the usual range.
    std::mt19937 gen (5);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    const double heights[] = {0.25, 1.0, 2.5, 3.0, 0.1, 5.0};
    const double odd[] = {0.0, -0.0, 1.0, -1.0, 0.9999999999999999, 1e-300, std::nan (""), 1e9};
    int together = 0, apart = 0;

    for (int trial = 0; trial < 200000; ++trial)
    {
        Flight flights[width];
        vesk::FlightRecord records[width];
        const double height = heights[trial % 6];
        for (int k = 0; k < width; ++k)
        {
            auto& f = flights[k];
            // Weights 1..64; y spans a tenth of the height above the mouth to a tenth past the
            // plate.
            f.weight = 1 + static_cast<int> (unit (gen) * 64.0);
            f.airborne = true;
            f.x = unit (gen) * 2.0 - 1.0;
            f.y = unit (gen) * height * 1.2 - 0.1 * height;
            // Every fifth trial uses horizontal speeds up to ±1000.
            f.vx = (unit (gen) - 0.5) * (trial % 5 == 0 ? 2000.0 : 2.0);
            f.vy = (unit (gen) - 0.5) * 20.0;
            // In trial t the grain k equal to t mod 7, if there is one, gets one odd value, in x
            // on even trials and in vy on odd ones, NaN and signed zeros among them.
            if (trial % 7 == k)
                (trial % 2 == 0 ? f.x : f.vy) = odd[static_cast<size_t> (unit (gen) * 8.0)];

            // Each grain gets its own time step, gravity in 0.05..8, slow flag and pitch, recorded
            // in motion and body.
            const bool slowed = unit (gen) < 0.5;
            const double dt = 1.0 / (trial % 3 == 0 ? 8000.0 : 48000.0);
            records[k].motion = f.motion (dt, 0.05 + 7.95 * unit (gen), height, slowed);
            records[k].body = vesk::FlightBody::make (f.weight, 48 + trial % 60, slowed, 0, 2, height);
        }

        Flight alone[width];
        vesk::FlightRecord aloneRecords[width];
        bool movedAlone[width], landsBack[width];
        for (int k = 0; k < width; ++k)
        {
            alone[k] = flights[k];
            aloneRecords[k] = records[k];
            landsBack[k] = false;
            // The single-grain result on copies, with whether stepFlight moved the grain and
            // whether it set landsBack.
            movedAlone[k] = vesk::stepFlight (alone[k], aloneRecords[k], height, landsBack[k]);
        }

        // Side by side in the lanes, with pixels that must stay as they are when a grain is left alone.
        vesk::FlightLanes lanes;
        for (int k = 0; k < width; ++k)
        {
            // Known sentinel pixels reveal any write to a lane that should be left alone.
            records[k].pixels = {1.5, -2.5, 3.5, -4.5};
            lanes.put (k, flights[k], records[k]);
        }

        // The returned mask has bit k set for each lane the wide step moved itself; the rest are
        // left for the single-grain step.
        const uint32_t written = step (lanes, height);
        for (int k = 0; k < width; ++k)
        {
            Flight f = flights[k];
            lanes.writeFlight (k, f);
            const auto p = lanes.pixels (k);

            if (((written >> k) & 1u) == 0)
            {
                // Left for the single-grain step, untouched.
                ++apart;
                const auto& b = flights[k];
                ASSERT_TRUE (sameBits (f.x, b.x) && sameBits (f.y, b.y) && sameBits (f.vx, b.vx) &&
                             sameBits (f.vy, b.vy) && sameBits (p.px, 1.5) && sameBits (p.py, -2.5) &&
                             sameBits (p.vx, 3.5) && sameBits (p.vy, -4.5))
                    << "trial " << trial << ", grain " << k;
                continue;
            }

            ++together;
            // A lane the wide step moved must be one stepFlight also moved without landsBack, and
            // must match it bit for bit in flight and pixels.
            ASSERT_TRUE (movedAlone[k] && !landsBack[k]) << "trial " << trial;
            const auto& g = alone[k];
            ASSERT_TRUE (sameBits (f.x, g.x) && sameBits (f.y, g.y) && sameBits (f.vx, g.vx) && sameBits (f.vy, g.vy) &&
                         f.airborne == g.airborne)
                << "trial " << trial << ", grain " << k;
            const auto& q = aloneRecords[k].pixels;
            ASSERT_TRUE (sameBits (p.px, q.px) && sameBits (p.py, q.py) && sameBits (p.vx, q.vx) &&
                         sameBits (p.vy, q.vy))
                << "trial " << trial << ", grain " << k;
        }
    }

    // Most samples take the common way; the others went to the single-grain step.
    EXPECT_GT (together, 50000 * width);
    // Both branches must be reached often: more than 50000 and 5000 per lane.
    EXPECT_GT (apart, 5000 * width);
}
} // namespace

TEST (FlightPair, GivesWhatEachGrainGivesAlone)
{
    // Two lanes at a time through stepFlightPairs.
    checkSideBySide<2> ([] (vesk::FlightLanes& lanes, double height)
                        { return vesk::stepFlightPairs (lanes, 2, height); });
}

#if VESK_FLIGHT_QUADS
TEST (FlightQuad, GivesWhatEachGrainGivesAlone)
{
    // Four lanes need 256-bit vectors at run time; without them the test is skipped rather than
    // failed.
    if (!vesk::hasFlightQuads())
        GTEST_SKIP() << "this processor has no 256-bit vectors";

    checkSideBySide<4> ([] (vesk::FlightLanes& lanes, double height)
                        { return vesk::stepFlightQuads (lanes, 4, height); });
}
#endif
#endif
