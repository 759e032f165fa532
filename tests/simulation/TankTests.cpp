// The tank: the start grid, the boundary lines, collisions, the called grain's way into the chute and out,
// and the tick against the plain order. A tick of dt = 0 switches off every force and move, which isolates
// the collision and chute-entry rules.
#include "simulation/Tank.h"

#include "ReferenceTank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

using vesk::Tank;
using vesk::TankParticle;

namespace
{
// One tick of 1/240 s, so 240 ticks make a simulated second and bounds such as 240 * 5 or 240 * 60
// read as seconds.
constexpr double tick = 1.0 / 240.0;

// Builds a grain at a given centre with a given velocity and weight. Every other member keeps
// TankParticle's default.
TankParticle particleAt (double x, double y, double vx, double vy, int weight = 1)
{
    TankParticle p;
    p.x = x;
    p.y = y;
    p.vx = vx;
    p.vy = vy;
    p.weight = weight;
    return p;
}
} // namespace

// Grains 7 and 15 both start at x = 254. After reset, grain 7 must be back at 254 rather than the
// 200 written below. Its weight of 9 survives, and time and chuteMask return to zero.
TEST (Tank, StartGridAndResetKeepsWeights)
{
    Tank tank;
    EXPECT_DOUBLE_EQ (tank.particles[0].x, 100.0);
    EXPECT_DOUBLE_EQ (tank.particles[0].y, 75.0);
    EXPECT_DOUBLE_EQ (tank.particles[0].vx, -25.0);
    EXPECT_DOUBLE_EQ (tank.particles[0].vy, -20.0);
    EXPECT_DOUBLE_EQ (tank.particles[15].x, 254.0);
    EXPECT_DOUBLE_EQ (tank.particles[15].y, 87.0);
    EXPECT_DOUBLE_EQ (tank.particles[15].vx, 55.0);
    EXPECT_DOUBLE_EQ (tank.particles[15].vy, -44.0);
    EXPECT_EQ (tank.particles[7].weight, 1);

    tank.particles[7].weight = 9;
    tank.particles[7].x = 200.0;
    tank.time = 3.0;
    tank.chuteMask = 5;
    tank.reset();
    EXPECT_EQ (tank.particles[7].weight, 9);
    EXPECT_DOUBLE_EQ (tank.particles[7].x, 254.0);
    EXPECT_EQ (tank.time, 0.0);
    EXPECT_EQ (tank.chuteMask, 0u);
}

// stepMany takes dt, gravity, the number of grains to step, a skip mask, a called mask and the
// agitation, and returns the mask of grains released from the chute. With a count of zero it
// returns 0 and changes nothing but time.
TEST (Tank, CountZeroOnlyAdvancesTime)
{
    Tank tank;
    // A copy taken before the tick, so positions and velocities can be compared value for value
    // afterwards.
    const Tank before = tank;
    EXPECT_EQ (tank.stepMany (tick, 1.0, 0, 0, 0, 1.0), 0u);
    EXPECT_DOUBLE_EQ (tank.time, tick);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ (tank.particles[i].x, before.particles[i].x);
        EXPECT_EQ (tank.particles[i].vy, before.particles[i].vy);
    }
}

// The expected values follow from a radius of 2 + 0.15 * weight (2.15 for weight 1), walls at x =
// 87 and 273, the ceiling at y = 68, the floor at y = 113, and a bounce that keeps 0.8 of the
// normal speed. For example, the left-wall grain ends at 87 + 2.15 = 89.15 and its vx goes from
// -10 to 8.
TEST (Tank, ContainPushesBackAndReflects)
{
    struct Case
    {
        const char* boundary;
        TankParticle in;
        bool kick;
        double x, y, vx, vy; // expected
    };
    // The floor kick is 55 / sqrt (weight), so weight 1 gets the full 55. The kicked floor case
    // ends at -55, not at -8 - 55, so the kick takes the place of the reflected speed.
    const double hop = 55.0; // weight 1
    const Case cases[] = {
        {"left wall", particleAt (86.0, 80.0, -10.0, 3.0), false, 89.15, 80.0, 8.0, 3.0},
        {"right wall", particleAt (273.0, 80.0, 10.0, 0.0), true, 270.85, 80.0, -8.0, 0.0},
        {"ceiling", particleAt (150.0, 69.0, 0.0, -20.0), false, 150.0, 70.15, 0.0, 16.0},
        {"floor, no kick", particleAt (180.0, 112.0, 0.0, 10.0), false, 180.0, 110.85, 0.0, -8.0},
        {"floor, kicked", particleAt (180.0, 112.0, 0.0, 10.0), true, 180.0, 110.85, 0.0, -hop},
        {"inside", particleAt (150.0, 80.0, 7.0, -7.0), true, 150.0, 80.0, 7.0, -7.0},
    };

    for (const auto& c : cases)
    {
        auto p = c.in;
        // contain is static: it needs only the grain and whether a floor kick is allowed. The
        // right-wall and inside cases show that the kick flag changes nothing away from the floor.
        Tank::contain (p, c.kick);
        EXPECT_NEAR (p.x, c.x, 1e-9) << c.boundary;
        EXPECT_NEAR (p.y, c.y, 1e-9) << c.boundary;
        EXPECT_NEAR (p.vx, c.vx, 1e-9) << c.boundary;
        EXPECT_NEAR (p.vy, c.vy, 1e-9) << c.boundary;
    }
}

// Weight-4 grains (radius 2.6) sit at equal depth on the two sloped sides, 60 either side of x =
// 180. They must land mirrored about 180 with opposite horizontal speeds, and the kick sends them
// up, toward smaller y.
TEST (Tank, SlopesAreMirrorImagesAndKickLighterGrainsHigher)
{
    auto left = particleAt (120.0, 99.0, 0.0, 0.0, 4);
    auto right = particleAt (240.0, 99.0, 0.0, 0.0, 4);
    Tank::contain (left, true);
    Tank::contain (right, true);
    EXPECT_NEAR (left.x - 180.0, -(right.x - 180.0), 1e-9);
    EXPECT_NEAR (left.y, right.y, 1e-9);
    EXPECT_NEAR (left.vx, -right.vx, 1e-9);
    EXPECT_LT (left.vy, 0.0);

    // The kick is 55 / sqrt (weight) along the normal, with the weight not capped at 16.
    auto heavy = particleAt (180.0, 109.5, 0.0, 0.0, 64);
    // Weight 64 gives a radius of 11.6, so at y = 109.5 the grain reaches past the floor and is
    // kicked at 55 / 8 = 6.875.
    Tank::contain (heavy, true);
    EXPECT_NEAR (heavy.vy, -55.0 / 8.0, 1e-12);
}

TEST (Tank, CoincidentParticlesSeparateAlongX)
{
    Tank tank;
    tank.particles[0] = particleAt (150.0, 90.0, 0.0, 0.0);
    tank.particles[1] = particleAt (150.0, 90.0, 0.0, 0.0);
    // With dt = 0 only the overlap rule acts. Two grains at the same spot are pushed apart along
    // x, grain 0 to the left, until their centres are at least 2.15 + 2.15 = 4.3 apart.
    tank.stepMany (0.0, 1.0, 2, 0, 0, 0.0);

    EXPECT_LT (tank.particles[0].x, 150.0);
    EXPECT_GT (tank.particles[1].x, 150.0);
    EXPECT_DOUBLE_EQ (tank.particles[0].y, 90.0);
    EXPECT_DOUBLE_EQ (tank.particles[1].y, 90.0);
    EXPECT_GE (tank.particles[1].x - tank.particles[0].x, 4.3);
}

TEST (Tank, CalledGrainPushesThroughIdleOnes)
{
    Tank tank;
    tank.particles[0] = particleAt (150.0, 90.0, 0.0, 0.0, 16);
    tank.particles[1] = particleAt (152.0, 90.0, 0.0, 0.0, 1);
    // Grain 0 is called (mask 1u), so it holds its place. The idle grain alone is moved out to the
    // touching distance 4.4 + 2.15 (radii at weights 16 and 1) plus a 0.001 margin, ending at x =
    // 156.551.
    tank.stepMany (0.0, 1.0, 2, 0, 1u, 0.0);

    EXPECT_DOUBLE_EQ (tank.particles[0].x, 150.0);
    EXPECT_DOUBLE_EQ (tank.particles[0].y, 90.0);
    EXPECT_NEAR (tank.particles[1].x, 150.0 + 4.4 + 2.15 + 0.001, 1e-9);

    // Two called grains push each other as equals.
    tank.particles[0] = particleAt (150.0, 90.0, 0.0, 0.0, 16);
    tank.particles[1] = particleAt (152.0, 90.0, 0.0, 0.0, 1);
    // Mask 3u calls both grains, so neither holds its place and grain 0 is pushed left as well.
    tank.stepMany (0.0, 1.0, 2, 0, 3u, 0.0);
    EXPECT_LT (tank.particles[0].x, 150.0);
}

// Skip mask 1u: grain 0 keeps its position and velocity over ten ticks, even with gravity on and
// grain 1 overlapping it.
TEST (Tank, SkippedGrainsAreLeftUntouched)
{
    Tank tank;
    tank.particles[0] = particleAt (150.0, 90.0, 10.0, 10.0);
    tank.particles[1] = particleAt (151.0, 90.0, 0.0, 0.0);
    for (int i = 0; i < 10; ++i)
        tank.stepMany (tick, 1.0, 2, 1u, 0, 1.0);

    EXPECT_EQ (tank.particles[0].x, 150.0);
    EXPECT_EQ (tank.particles[0].vx, 10.0);
}

TEST (Tank, ChuteEntryWindowShrinksWithTheRadius)
{
    struct Case
    {
        int weight;
        double x, y;
        bool enters;
    };
    for (const auto c : {Case{16, 186.5, 108.0, true}, Case{16, 186.7, 108.0, false}, Case{64, 173.5, 108.0, true},
                         Case{1, 188.8, 108.0, true}, Case{1, 180.0, 104.0, false}, Case{1, 180.0, 104.1, true}})
    {
        Tank tank;
        tank.particles[0] = particleAt (c.x, c.y, 0.0, 0.0, c.weight);
        tank.stepMany (0.0, 1.0, 1, 0, 1u, 0.0);
        // Bit 0 of chuteMask set means grain 0 went into the chute.
        EXPECT_EQ (tank.chuteMask == 1u, c.enters) << c.weight << " " << c.x << " " << c.y;

        // An idle grain in the same place never enters.
        Tank idle;
        idle.particles[0] = particleAt (c.x, c.y, 0.0, 0.0, c.weight);
        idle.stepMany (0.0, 1.0, 1, 0, 0, 0.0);
        EXPECT_EQ (idle.chuteMask, 0u);
    }
}

// A grain placed in the chute moves straight down at 75 pixels a second, ignoring its velocity and
// the grain it overlaps, until it passes exitY. exitY is 117 plus the radius: 2.15 for weight 1,
// and 4.4 for both 16 and 40, so the exit line does not move further down for weights above 16.
TEST (Tank, ChuteDescentAndExit)
{
    for (const int weight : {1, 16, 40})
    {
        const double exitY = weight == 1 ? 119.15 : 121.4;
        Tank tank;
        tank.particles[0] = particleAt (176.0, 108.0, 50.0, 0.0, weight);
        tank.particles[1] = particleAt (178.0, 110.0, 0.0, 0.0, 1); // overlapping, but ignored in the chute
        tank.chuteMask = 1u;

        double lastY = tank.particles[0].y;
        uint32_t released = 0;
        int ticks = 0;
        // At most one simulated second.
        while (released == 0 && ticks < 240)
        {
            lastY = tank.particles[0].y;
            released = tank.stepMany (tick, 1.0, 2, 0, 0, 1.0);
            ++ticks;
            if (released == 0)
            {
                // Each tick inside the chute moves exactly 75 * tick, with no effect from gravity
                // or agitation.
                EXPECT_NEAR (tank.particles[0].y - lastY, 75.0 * tick, 1e-9);
            }
        }

        EXPECT_EQ (released, 1u) << weight;
        EXPECT_EQ (tank.chuteMask, 0u);
        EXPECT_GE (tank.particles[0].y, exitY);
        // lastY below exitY shows that the release came on the first tick that crossed the line.
        EXPECT_LT (lastY, exitY);
        EXPECT_NEAR (tank.particles[0].x, 180.0, 1.0);
        EXPECT_EQ (tank.particles[0].vx, 50.0); // the chute ignores velocities
    }
}

// Weights 1 + (i * 5) % 16 give each value from 1 to 16 once, since 5 and 16 share no factor; slot
// 3, for example, gets 16. Each slot in turn is the only called grain among all 16, stepped with
// agitation 0.5. It must be released within five seconds, and the loop gives up at twenty.
TEST (Tank, CalledGrainReachesTheChuteFromEverySlot)
{
    for (int called = 0; called < 16; ++called)
    {
        Tank tank;
        for (int i = 0; i < 16; ++i)
            tank.particles[i].weight = 1 + (i * 5) % 16;

        int ticks = 0;
        uint32_t released = 0;
        for (; ticks < 240 * 20 && released == 0; ++ticks)
            released = tank.stepMany (tick, 1.0, 16, 0, 1u << called, 0.5);

        EXPECT_EQ (released, 1u << called) << "grain " << called;
        EXPECT_LT (ticks, 240 * 5) << "grain " << called;
    }
}

// Velocities of a million pixels a second with gravity 8 must not carry the grain through the
// floor at 113, and after the bounce |vx| stays within 180 * 1.8 + 55.
TEST (Tank, VelocitiesAreClampedSoNothingTunnels)
{
    Tank tank;
    tank.particles[0] = particleAt (130.0, 95.0, 1.0e6, 1.0e6);
    tank.stepMany (tick, 8.0, 1, 0, 0, 0.0);
    EXPECT_LE (tank.particles[0].y, 113.0);
    EXPECT_LE (std::abs (tank.particles[0].vx), 180.0 * 1.8 + 55.0);

    // Before containment the move is at most 180 and 220 pixels a second.
    Tank open;
    open.particles[0] = particleAt (180.0, 80.0, 1.0e6, -1.0e6);
    // In open space with no agitation, the move in one tick is exactly the clamp: 180 pixels a
    // second to the right and 220 upward.
    open.stepMany (tick, 1.0, 1, 0, 0, 0.0);
    EXPECT_NEAR (open.particles[0].x, 180.0 + 180.0 * tick, 1e-9);
    EXPECT_NEAR (open.particles[0].y, 80.0 - 220.0 * tick, 1e-9);
}

// Eight grains run for one simulated second. Agitation 5 must give the same values as 1, while
// agitation 0 ends elsewhere.
TEST (Tank, AgitationAboveOneActsAsOneAndZeroIsOff)
{
    Tank one, five, zero, tiny;
    for (int i = 0; i < 240; ++i)
    {
        one.stepMany (tick, 1.0, 8, 0, 0, 1.0);
        five.stepMany (tick, 1.0, 8, 0, 0, 5.0);
        zero.stepMany (tick, 1.0, 8, 0, 0, 0.0);
        tiny.stepMany (tick, 1.0, 8, 0, 0, 1e-9);
    }

    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (one.particles[i].x, five.particles[i].x);
        EXPECT_EQ (one.particles[i].vy, five.particles[i].vy);
        EXPECT_NE (one.particles[i].x, zero.particles[i].x);
    }

    // Any positive agitation switches the stirring path on; zero is a different path altogether.
    bool differs = false;
    for (int i = 0; i < 8; ++i)
        differs = differs || tiny.particles[i].vx != zero.particles[i].vx;
    EXPECT_TRUE (differs);
}

// Sixty simulated seconds with weights from 1 to 61 in steps of 4. Gravity switches between 8 and
// 0.05 every five seconds, and agitation between on and off every ten. Centres must stay finite
// and within x 87 to 273 and y 68 to 113, with 1e-6 slack, and ASSERT stops at the first slip.
TEST (Tank, ParticlesStayInsideOverALongRun)
{
    Tank tank;
    for (int i = 0; i < 16; ++i)
        tank.particles[i].weight = 1 + i * 4;

    for (int t = 0; t < 240 * 60; ++t)
    {
        tank.stepMany (tick, t % 2400 < 1200 ? 8.0 : 0.05, 16, 0, 0, (t / 2400) % 2 == 0 ? 1.0 : 0.0);
        for (int i = 0; i < 16; ++i)
        {
            const auto& p = tank.particles[i];
            ASSERT_TRUE (std::isfinite (p.x) && std::isfinite (p.y) && std::isfinite (p.vx) && std::isfinite (p.vy));
            ASSERT_GE (p.x, 87.0 - 1e-6);
            ASSERT_LE (p.x, 273.0 + 1e-6);
            ASSERT_GE (p.y, 68.0 - 1e-6);
            ASSERT_LE (p.y, 113.0 + 1e-6);
        }
    }
}

TEST (Tank, CalledGrainOnTheFloorIsNotKicked)
{
    // Resting on the floor left of the chute mouth: a free grain is kicked up, a called one slides on.
    for (const bool called : {false, true})
    {
        Tank tank;
        // 113 - 2.15 puts the weight-1 grain exactly on the floor. With agitation 0, a free grain
        // gets the full kick of 55, while a called one keeps vy above -20.
        tank.particles[0] = particleAt (175.0, 113.0 - 2.15, 0.0, 0.0);
        tank.stepMany (tick, 1.0, 1, 0, called ? 1u : 0u, 0.0);
        if (called)
        {
            EXPECT_GT (tank.particles[0].vy, -20.0);
        }
        else
        {
            EXPECT_LE (tank.particles[0].vy, -55.0 + 1e-9);
        }
    }
}

//==============================================================================
namespace
{
// Compares the stored bits, so 0.0 and -0.0 count as different and a NaN matches itself, which ==
// would not give.
bool sameBits (double a, double b)
{
    return std::memcmp (&a, &b, sizeof (double)) == 0;
}

::testing::AssertionResult sameTanks (const Tank& a, const Tank& b)
{
    // Compares position and velocity in all 16 slots, then chuteMask and time. Weights are not
    // compared.
    for (int i = 0; i < 16; ++i)
    {
        const auto& p = a.particles[i];
        const auto& q = b.particles[i];
        if (!sameBits (p.x, q.x) || !sameBits (p.y, q.y) || !sameBits (p.vx, q.vx) || !sameBits (p.vy, q.vy))
            return ::testing::AssertionFailure()
                   << "particle " << i << " at " << p.x << ", " << p.y << " instead of " << q.x << ", " << q.y;
    }

    if (a.chuteMask != b.chuteMask || !sameBits (a.time, b.time))
        return ::testing::AssertionFailure() << "chute or time differs";

    return ::testing::AssertionSuccess();
}
} // namespace

TEST (Tank, PairsAtTheEdgeOfTouchingMatchThePlainTick)
{
    // Two grains whose distance is within a few roundings of their reach, either side: the tick leaves out
    // the square root only for pairs that are clearly apart, and must decide every one of these exactly
    // as the plain tick does.
    for (const int weight : {1, 3, 16})
    {
        // The sum of two equal radii, 2 * (2 + 0.15 * weight): 4.3 for weight 1, 4.9 for weight 3
        // and 8.8 for weight 16.
        const double reach = 2.0 * (2.0 + 0.15 * weight);
        // Scales within 2e-16 of 1 move the distance by about one rounding, on each side of
        // touching.
        for (const double scale : {1.0 - 1e-9, 1.0 - 1e-15, 1.0 - 2e-16, 1.0, 1.0 + 2e-16, 1.0 + 1e-15, 1.0 + 1e-9})
        {
            for (const double angle : {0.0, 0.3, 1.1, 2.9})
            {
                Tank tank;
                tank.particles[0] = particleAt (150.0, 95.0, 3.0, 0.0, weight);
                tank.particles[1] = particleAt (150.0 + reach * scale * std::cos (angle),
                                                95.0 + reach * scale * std::sin (angle), -3.0, 0.0, weight);
                // A copy for the reference tick from ReferenceTank.h. Both ticks must give the
                // same release mask and the same bits.
                Tank plain = tank;

                const uint32_t released = tank.stepMany (0.0, 1.0, 2, 0, 0, 0.0);
                const uint32_t plainReleased = vesk::reference::stepMany (plain, 0.0, 1.0, 2, 0, 0, 0.0);
                EXPECT_EQ (released, plainReleased);
                EXPECT_TRUE (sameTanks (tank, plain)) << weight << " " << scale << " " << angle;
            }
        }
    }
}

TEST (Tank, MatchesThePlainTickInCrowds)
{
    // Crowded tanks with every kind of grain: free, called, in the chute and skipped, light and heavy.
    std::mt19937 gen (11);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    // Weights include 0, -4 and 300 as well as values around 16, and both ticks must agree for
    // each of them.
    const int weights[] = {1, 2, 5, 16, 17, 64, 0, -4, 300};
    long touches = 0;

    for (int trial = 0; trial < 300; ++trial)
    {
        Tank tank;
        const double centreX = 100.0 + 160.0 * unit (gen);
        // Even trials pack the grains into 12 pixels across; odd ones spread them over 80.
        const double spread = trial % 2 == 0 ? 12.0 : 80.0;
        for (auto& p : tank.particles)
            p = particleAt (centreX + (unit (gen) - 0.5) * spread, 70.0 + 42.0 * unit (gen), (unit (gen) - 0.5) * 300.0,
                            (unit (gen) - 0.5) * 300.0, weights[static_cast<size_t> (unit (gen) * 9.0)]);

        const int count = trial % 19; // 0 to 18: none, some, all and beyond
        uint32_t skip = 0, called = 0;
        // Per grain: 15% are skipped, 20% called and 5% placed already in the chute; the rest are
        // free.
        for (int i = 0; i < 16; ++i)
        {
            const double roll = unit (gen);
            if (roll < 0.15)
                skip |= 1u << i;
            else if (roll < 0.35)
                called |= 1u << i;
            else if (roll < 0.4)
                tank.chuteMask |= 1u << i;
        }

        const double gravity = 0.05 + 7.95 * unit (gen);
        // Every third trial has agitation 0 and the rest draw up to 1.5, so the above-one case
        // comes up too.
        const double agitation = trial % 3 == 0 ? 0.0 : 1.5 * unit (gen);
        Tank plain = tank;

        for (int t = 0; t < 60; ++t)
        {
            // Counts overlapping pairs among the stepped grains of the reference tank before each
            // tick. The min keeps counts of 17 and 18 within the 16 slots.
            for (int i = 0; i < std::min (count, 16); ++i)
                for (int j = i + 1; j < std::min (count, 16); ++j)
                {
                    const auto& a = plain.particles[i];
                    const auto& b = plain.particles[j];
                    touches += std::hypot (a.x - b.x, a.y - b.y) < a.radius() + b.radius() ? 1 : 0;
                }

            const uint32_t released = tank.stepMany (tick, gravity, count, skip, called, agitation);
            const uint32_t plainReleased =
                vesk::reference::stepMany (plain, tick, gravity, count, skip, called, agitation);
            ASSERT_EQ (released, plainReleased) << "trial " << trial << ", tick " << t;
            ASSERT_TRUE (sameTanks (tank, plain)) << "trial " << trial << ", tick " << t;
        }
    }

    EXPECT_GT (touches, 1000); // the crowds really did overlap
}
