// The airspace, the runtime's record of the grains in the air, against the plain order: every flying grain
// moved, then the plain collisions. Grains meeting head on after a long quiet approach, grains joining and
// bouncing, and settings changing under grains in flight must all give the same flights on the same samples,
// with the grains stepped two or four side by side alike (a processor without 256-bit vectors takes two).
#include "simulation/Airspace.h"
#include "simulation/Runtime.h"

#include "ReferenceCollide.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

using vesk::Settings;
using Voice = vesk::Runtime::Voice;

namespace
{
bool sameBits (double a, double b)
{
    return std::memcmp (&a, &b, sizeof (double)) == 0;
}

/** The same grains stepped twice: through an airspace taking the given number of grains side by side, and moved
    and collided the plain way. */
struct TwoSkies
{
    explicit TwoSkies (int grainsAtOnce)
    {
        airspace.useGrainsAtOnce (grainsAtOnce);
        settings.grains = 16;
        settings.gravity = 1.0f;
        settings.height = 1.0f;
    }

    /** Puts grain j in the air in both. */
    void launch (int j, double x, double y, double vx, double vy, int weight = 1, int midi = 60, int bounces = 0)
    {
        for (auto* voices : {fast, plain})
        {
            auto& v = voices[j];
            v.state = Voice::Flying;
            v.note = {midi, 1, j, weight};
            v.bounces = bounces;
            v.flight.x = x;
            v.flight.y = y;
            v.flight.vx = vx;
            v.flight.vy = vy;
            v.flight.weight = std::clamp (weight, 1, 64);
            v.flight.airborne = true;
        }

        airspace.enter (j);
    }

    /** Bounces grain j, which has landed, off a plate tilted by tilt, in both. */
    void bounce (int j, double tilt)
    {
        bool again = false;
        for (auto* voices : {fast, plain})
        {
            auto& v = voices[j];
            again = v.flight.rebound (0.95, settings.gravity, settings.height, tilt, 0.3);
            if (again)
            {
                v.state = Voice::Flying;
                ++v.bounces;
            }
        }

        if (again)
            airspace.enter (j);
    }

    /** One sample both ways; fails when the flights or the landings differ. */
    ::testing::AssertionResult step()
    {
        const uint32_t fastLanded = airspace.step (fast, dt, settings, root, scale);
        airspace.writeFlights (fast); // the flights of the grains still in the air stay in its lanes

        uint32_t plainFlying = 0;
        for (int j = 0; j < 16; ++j)
        {
            auto& v = plain[j];
            if (v.state != Voice::Flying || !v.flight.airborne)
                continue;

            plainFlying |= 1u << j;
            v.flight.move (dt, settings.gravity, settings.height, settings.longBounce && v.bounces >= 1);
        }

        touched = anyOverlap();
        vesk::reference::collideFlights (plain, 16, root, scale, settings.height, settings.longBounce);

        uint32_t plainLanded = 0;
        for (int j = 0; j < 16; ++j)
        {
            if (((plainFlying >> j) & 1u) != 0 && !plain[j].flight.airborne)
            {
                plainLanded |= 1u << j;
                plain[j].state = Voice::Landed;
            }
            if (((fastLanded >> j) & 1u) != 0)
                fast[j].state = Voice::Landed;
        }

        if (fastLanded != plainLanded)
            return ::testing::AssertionFailure() << "landed " << fastLanded << " instead of " << plainLanded;

        for (int j = 0; j < 16; ++j)
        {
            const auto& f = fast[j].flight;
            const auto& g = plain[j].flight;
            if (!sameBits (f.x, g.x) || !sameBits (f.y, g.y) || !sameBits (f.vx, g.vx) || !sameBits (f.vy, g.vy) ||
                f.airborne != g.airborne)
                return ::testing::AssertionFailure()
                       << "grain " << j << " at " << f.x << ", " << f.y << " instead of " << g.x << ", " << g.y;
        }

        return ::testing::AssertionSuccess();
    }

    /** Whether any two flying grains of the plain sky overlap now, in display pixels (the flight collisions
        will push them apart). */
    bool anyOverlap() const
    {
        for (int i = 0; i < 16; ++i)
            for (int j = i + 1; j < 16; ++j)
            {
                const auto& a = plain[i];
                const auto& b = plain[j];
                if (a.state != Voice::Flying || b.state != Voice::Flying || !a.flight.airborne || !b.flight.airborne)
                    continue;

                const double h = settings.height;
                const auto bodyA = vesk::FlightBody::make (a.note.weight, a.note.midi, false, root, scale, h);
                const auto bodyB = vesk::FlightBody::make (b.note.weight, b.note.midi, false, root, scale, h);
                const auto pa = vesk::FlightPixels::of (a.flight, bodyA);
                const auto pb = vesk::FlightPixels::of (b.flight, bodyB);
                const double dx = pb.px - pa.px, dy = pb.py - pa.py, reach = bodyA.radius + bodyB.radius;
                if (dx * dx + dy * dy < reach * reach)
                    return true;
            }

        return false;
    }

    Voice fast[16], plain[16];
    bool touched = false; // grains overlapped in the last step, after moving
    vesk::Airspace airspace;
    Settings settings;
    double dt = 1.0 / 48000.0;
    int root = 0, scale = 2;
};
// The parameter: how many grains the airspace steps side by side. A width this processor cannot take is skipped.
class AirspaceMatchesThePlainOrder : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        if (GetParam() > vesk::Airspace::widestGrainsAtOnce())
            GTEST_SKIP() << "this machine cannot step " << GetParam() << " grains at once";
    }
};
} // namespace

TEST_P (AirspaceMatchesThePlainOrder, SlowApproachesMeetOnTheSameSample)
{
    // Pairs closing in from further and further apart, at a range of speeds: head on across the plate
    // with hardly any gravity (the gap closes exactly as fast as the grains move), and a heavy grain
    // falling from rest onto a light one below it (only gravity closes the gap, ever faster). A near list
    // that lived too long would miss the first touch.
    struct Approach
    {
        const char* what;
        double speed; // x-units per second for head on, gravity for falling
        bool falling;
    };
    const Approach approaches[] = {
        {"head on", 0.002, false}, {"head on", 0.05, false}, {"head on", 0.9, false}, {"head on", 7.0, false},
        {"falling", 0.05, true},   {"falling", 1.0, true},   {"falling", 8.0, true},
    };

    for (const auto& approach : approaches)
    {
        for (const double gap : {0.2, 0.26, 1.0, 3.0, 12.0})
        {
            TwoSkies skies (GetParam());
            if (approach.falling)
            {
                skies.settings.gravity = static_cast<float> (approach.speed);
                skies.settings.height = 3.0f;
                const double scale = vesk::FlightBody::make (1, 60, false, 0, 2, 3.0).scale;
                const double apart = (vesk::grainRadius (16) + vesk::grainRadius (1) + gap) / scale;
                skies.launch (3, 0.1, 0.2, 0.0, 0.0, 16);
                skies.launch (7, 0.1, 0.2 + apart, 0.0, 0.0, 1);
            }
            else
            {
                skies.settings.gravity = 0.05f;
                const double half = 0.5 * (2.0 * vesk::grainRadius (1) + gap) / 40.0;
                skies.launch (3, -half, 0.5, approach.speed, 0.0);
                skies.launch (7, half, 0.5, -approach.speed, 0.0);
            }

            bool met = false;
            for (int i = 0; i < 48000 && !met; ++i)
            {
                ASSERT_TRUE (skies.step())
                    << approach.what << " " << approach.speed << ", gap " << gap << ", sample " << i;
                met = skies.touched;
            }

            // All but the slowest and furthest meet within the second.
            if (approach.speed >= 0.05 && gap <= 3.0)
            {
                EXPECT_TRUE (met) << approach.what << " " << approach.speed << ", gap " << gap;
            }
        }
    }
}

TEST_P (AirspaceMatchesThePlainOrder, ShorterDropUnderARisingGrain)
{
    // A grain rising from the plate when the drop height shrinks below it is held at the new plate, a jump
    // no motion makes; its neighbour must still meet it where it really is.
    TwoSkies skies (GetParam());
    skies.settings.height = 2.0f;
    skies.launch (0, 0.0, 2.0, 0.0, -0.3, 4);
    skies.launch (1, 0.12, 1.2, -0.05, -0.2, 4);
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE (skies.step()) << i;

    skies.settings.height = 1.25f;
    for (int i = 0; i < 48000; ++i)
        ASSERT_TRUE (skies.step()) << i;
}

TEST_P (AirspaceMatchesThePlainOrder, InChangingCrowds)
{
    // Crowds of grains launched, landing, bouncing and colliding while the settings move under them.
    std::mt19937 gen (7);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    const double rates[] = {48000.0, 44100.0, 22050.0, 96000.0};
    const float heights[] = {0.25f, 1.0f, 1.7300000190734863f, 3.0f, 0.1f, 4.5f};
    const int weights[] = {1, 2, 4, 9, 16, 40, 64, 0, -2, 80};
    long contacts = 0;

    for (int trial = 0; trial < 120; ++trial)
    {
        TwoSkies skies (GetParam());
        skies.dt = 1.0 / rates[trial % 4];
        skies.settings.height = heights[trial % 6];
        skies.settings.gravity = static_cast<float> (0.05 + 7.95 * unit (gen) * unit (gen));
        skies.settings.longBounce = trial % 3 == 0;
        skies.root = trial % 12;
        skies.scale = trial % 6;
        const double spread = trial % 2 == 0 ? 0.15 : 0.8; // tight crowds meet often

        for (int i = 0; i < 3000; ++i)
        {
            // A new grain now and then, and landed grains bounce again.
            if (unit (gen) < 0.01)
            {
                const int j = static_cast<int> (unit (gen) * 16.0);
                if (skies.plain[j].state != Voice::Flying)
                    skies.launch (j, (unit (gen) - 0.5) * spread, unit (gen) * skies.settings.height,
                                  (unit (gen) - 0.5) * 0.6, (unit (gen) - 0.5) * 4.0,
                                  weights[static_cast<size_t> (unit (gen) * 10.0)],
                                  48 + static_cast<int> (unit (gen) * 60.0), static_cast<int> (unit (gen) * 3.0));
            }
            for (int j = 0; j < 16; ++j)
                if (skies.plain[j].state == Voice::Landed && unit (gen) < 0.05)
                    skies.bounce (j, (unit (gen) - 0.5) * 0.6);

            // Settings move under the grains in flight.
            if (unit (gen) < 0.002)
            {
                switch (static_cast<int> (unit (gen) * 5.0))
                {
                    case 0:
                        skies.settings.height = static_cast<float> (0.25 + 2.75 * unit (gen));
                        break;
                    case 1:
                        skies.settings.gravity = static_cast<float> (0.05 + 7.95 * unit (gen));
                        break;
                    case 2:
                        skies.settings.longBounce = !skies.settings.longBounce;
                        break;
                    case 3:
                        skies.dt = 1.0 / rates[static_cast<size_t> (unit (gen) * 4.0)];
                        break;
                    default:
                        skies.scale = static_cast<int> (unit (gen) * 6.0);
                        break;
                }
            }

            ASSERT_TRUE (skies.step()) << "trial " << trial << ", sample " << i;
            contacts += skies.touched ? 1 : 0;
        }
    }

    EXPECT_GT (contacts, 1000); // the crowds really did meet
}

INSTANTIATE_TEST_SUITE_P (Airspace, AirspaceMatchesThePlainOrder, ::testing::Values (2, 4),
                          [] (const ::testing::TestParamInfo<int>& width)
                          { return std::to_string (width.param) + "GrainsAtOnce"; });
