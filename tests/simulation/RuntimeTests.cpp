// The runtime: the release clock, the way of a note from release to impact, the impact queue and its
// 2 ms spacing, restarts, determinism, and a table of extreme settings run for a simulated minute.
#include "simulation/Random.h"
#include "simulation/Runtime.h"

#include "ReferenceRuntime.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

using vesk::Runtime;
using vesk::Settings;
using Voice = vesk::Runtime::Voice;

namespace
{
// One fired impact or one call: the sample it happened on, the voice, its MIDI note and, for
// impacts, the gate length. Calls record a gate of 0.
struct Impact
{
    long sample;
    int voice, midi;
    double gate;

    bool operator== (const Impact& o) const
    {
        // The exact comparison, gate included, means replays must agree to the last bit of every
        // gate.
        return sample == o.sample && voice == o.voice && midi == o.midi && gate == o.gate;
    }
};

/** Steps a runtime sample by sample, recording impacts and the samples on which grains are called. */
struct Harness
{
    // Each step advances one sample of 1/sampleRate seconds. Defaults to 48 kHz.
    explicit Harness (double sampleRate = 48000.0)
        : dt (1.0 / sampleRate)
    {
    }

    void configure() { runtime.configure (settings); }

    // Voice states are taken before the step so that grains turning from Idle to Called during it
    // can be found.
    bool step (bool external = false, bool tick = false)
    {
        int32_t before[16];
        const auto& voices = runtime.voicesNow();
        for (int i = 0; i < 16; ++i)
            before[i] = voices[i].state;

        // The queue head is read before stepping because a fire advances it. The slot it named is
        // the voice that fired.
        const int head = runtime.queueHead;
        const bool fired = runtime.step (dt, settings, external, tick);

        const auto& after = runtime.voicesNow();
        for (int i = 0; i < 16; ++i)
            if (before[i] == Voice::Idle && after[i].state == Voice::Called)
                calls.push_back ({sample, i, after[i].note.midi, 0.0});

        if (fired)
        {
            const int j = runtime.impactQueue[head];
            impacts.push_back ({sample, j, runtime.lastMidi, runtime.gateLength});
        }

        ++sample;
        return fired;
    }

    void run (double seconds, bool external = false)
    {
        // Rounded to whole samples: 1.01 s at 8 kHz is 8080 steps.
        const long n = std::lround (seconds / dt);
        for (long i = 0; i < n; ++i)
            step (external, false);
    }

    double dt;
    Runtime runtime;
    Settings settings;
    long sample = 0;
    std::vector<Impact> impacts, calls;
};

/** Puts voice j in the air above the plate, as if it had just left the chute (or bounced, with bounces). */
void putInFlight (Runtime& runtime, int j, int midi, int weight, double x, double y, double vy, int bounces = 0)
{
    // The note carries ticks equal to its weight and grain j, so a later impact reports the weight
    // as its ticks. A unitLength of 0.125 s is one unit at 120 BPM with divider 0.
    auto& v = runtime.changeVoices()[j];
    v.state = Voice::Flying;
    v.note = {midi, weight, j, weight};
    v.unitLength = 0.125;
    v.bounces = bounces;
    v.flight.x = x;
    v.flight.y = y;
    // Motion is vertical only, with no sideways speed.
    v.flight.vx = 0.0;
    v.flight.vy = vy;
    v.flight.weight = weight;
    v.flight.airborne = true;
    runtime.voicesChanged();
}
} // namespace

//==============================================================================
TEST (ReleaseClock, SteadyWithoutRandomness)
{
    vesk::ReleaseClock clock;
    clock.burst = 3;
    // Zero randomness gives a fixed wait of 4 units and ends a running burst. A negative amount
    // acts as zero, on the external clock too.
    EXPECT_EQ (clock.next (0.0f, false), 4.0);
    EXPECT_EQ (clock.burst, 0);
    EXPECT_EQ (clock.next (-2.0f, true), 4.0);
}

TEST (ReleaseClock, BurstsAtFullRandomness)
{
    for (const bool external : {false, true})
    {
        // A quantum is half a unit on the internal clock and a whole tick on the external one.
        const double quantum = external ? 1.0 : 0.5;
        vesk::ReleaseClock clock;
        // A fixed generator state makes the 5000 draws repeatable.
        clock.rng = 0x6C8E9CF5u;
        int bursts = 0, rests = 0;

        for (int i = 0; i < 5000; ++i)
        {
            const int burstBefore = clock.burst;
            const double wait = clock.next (1.0f, external);

            // Each draw is sorted by the burst count before and after it: a burst starting, a
            // burst running, its last step turning into a rest, or a free draw outside any burst.
            if (burstBefore == 0 && clock.burst > 0)
            {
                ++bursts;
                EXPECT_EQ (wait, quantum); // a burst starts with one quantum
                EXPECT_GE (clock.burst, 2);
                EXPECT_LE (clock.burst, 5);
            }
            else if (burstBefore > 1)
            {
                EXPECT_EQ (clock.burst, burstBefore - 1);
                if (external)
                    EXPECT_TRUE (wait == 1.0 || wait == 2.0) << wait; // 0.5 and 1.5 round away from zero
                else
                    EXPECT_TRUE (wait == 0.5 || wait == 1.0 || wait == 1.5) << wait;
            }
            else if (burstBefore == 1)
            {
                ++rests;
                EXPECT_EQ (clock.burst, 0);
                // A rest after a burst lasts a whole number of units from 8 to 16.
                EXPECT_GE (wait, 8.0);
                EXPECT_LE (wait, 16.0);
                EXPECT_EQ (wait, std::floor (wait));
            }
            else
            {
                // A free wait lies between one quantum and 16 units.
                EXPECT_GE (wait, quantum);
                EXPECT_LE (wait, 16.0);
            }
        }

        EXPECT_GT (bursts, 500);
        // Every burst is followed by exactly one rest, except a burst still running when the loop
        // ends.
        EXPECT_EQ (rests, bursts - (clock.burst > 0 ? 1 : 0));
    }
}

TEST (ReleaseClock, HalfRandomnessBlendsTowardsFour)
{
    // Find generator states whose free draw picks the longest and the shortest step.
    auto stateFor = [] (uint32_t entry)
    {
        // Only odd states are tried, starting at 1. A state qualifies when its first draw's
        // fraction is at least 0.4 and its second draw falls on the wanted entry.
        for (uint32_t s = 1;; s += 2)
        {
            const uint32_t first = vesk::xorshiftStepUnguarded (s);
            const uint32_t second = vesk::xorshiftStepUnguarded (first);
            if (static_cast<double> (first % 1000u) / 1000.0 >= 0.4 && second % 10u == entry)
                return s;
        }
    };

    struct Case
    {
        uint32_t entry;
        bool external;
        double wait;
    };
    // At half randomness entry 9 gives 10 on either clock. Entry 0 gives 2.5 internally but 2 on
    // the external clock, and entry 5 gives exactly 4.
    for (const auto c :
         {Case{9, false, 10.0}, Case{9, true, 10.0}, Case{0, false, 2.5}, Case{0, true, 2.0}, Case{5, false, 4.0}})
    {
        vesk::ReleaseClock clock;
        clock.rng = stateFor (c.entry);
        EXPECT_EQ (clock.next (0.5f, c.external), c.wait) << c.entry << " " << c.external;
        // A blended draw never starts a burst.
        EXPECT_EQ (clock.burst, 0);
    }
}

//==============================================================================
TEST (Runtime, ConstructionAndReset)
{
    Runtime runtime;
    // A new runtime starts from seed 1 with 8 grains.
    EXPECT_EQ (runtime.engine.seed, 1u);
    EXPECT_EQ (runtime.engine.count, 8);
    EXPECT_EQ (runtime.clock.rng, 0x6C8E9CF5u ^ 0u);
    EXPECT_EQ (runtime.bounceRng, 0xB5297A4Du);

    // The clock states stay odd for every seed, so the unguarded steps never stick at 0.
    for (const uint32_t seed : {1u, 2u, 3u, 0xFFFFFFFFu, 0x6C8E9CF5u, 0xB5297A4Du})
    {
        runtime.engine.reseed (seed);
        // The generator states are checked after a reset, which follows each reseed.
        runtime.reset();
        EXPECT_EQ (runtime.clock.rng & 1u, 1u) << seed;
        EXPECT_EQ (runtime.bounceRng & 1u, 1u) << seed;
    }
}

TEST (Runtime, FirstStepCallsAGrainThenEveryFourUnits)
{
    struct Case
    {
        float tempo;
        int divider;
        double seconds;
    };
    // A unit is a sixteenth at the tempo, doubled per divider step. At 120 BPM a unit is 0.125 s,
    // so 4 units take 0.5 s. Divider 4 makes a unit 2 s and the gap 8 s. At 60 BPM with divider 1
    // a unit is 0.5 s, giving 2 s.
    for (const auto c : {Case{120.0f, 0, 0.5}, Case{120.0f, 4, 8.0}, Case{60.0f, 1, 2.0}})
    {
        Harness h (8000.0);
        h.settings.tempo = c.tempo;
        h.settings.divider = c.divider;
        h.configure();

        // The very first step already releases a grain.
        h.step();
        ASSERT_EQ (h.calls.size(), 1u);
        EXPECT_EQ (h.calls[0].voice, 3); // the first entry of seed 1's deal

        // Running 10 ms past the expected gap leaves room for the second call.
        h.run (c.seconds + 0.01);
        ASSERT_GE (h.calls.size(), 2u);
        // Two samples of tolerance cover rounding between the measured and the expected gap.
        EXPECT_NEAR ((h.calls[1].sample - h.calls[0].sample) * h.dt, c.seconds, 2.0 * h.dt) << c.divider;
    }
}

TEST (Runtime, ExternalClockReleasesOnlyOnTicks)
{
    Harness h (8000.0);
    h.configure();
    h.step(); // one grain called by the internal clock
    ASSERT_EQ (h.calls.size(), 1u);

    // No ticks: nothing more is released, but the called grain still falls and sounds.
    h.run (6.0, true);
    EXPECT_EQ (h.calls.size(), 1u);
    EXPECT_GE (h.impacts.size(), 1u);

    // A tick every sixteenth at 120 BPM: "/1" releases every 4 ticks, "/2" every 8. The first tick already
    // counts towards the second release.
    for (const int divider : {0, 1})
    {
        Harness ext (8000.0);
        ext.settings.divider = divider;
        ext.configure();
        std::vector<long> tickSamples;
        for (long i = 0; i < 8000 * 6; ++i)
        {
            // 1000 samples at 8 kHz is 0.125 s, a sixteenth at 120 BPM. Ticks fall halfway through
            // each stretch of 1000.
            const bool tick = i % 1000 == 500;
            if (tick)
                tickSamples.push_back (i);
            ext.step (true, tick);
        }

        ASSERT_GE (ext.calls.size(), 3u);
        EXPECT_EQ (ext.calls[0].sample, tickSamples[0]);
        // With a wait of 4 units, /1 moves 1 unit per tick and /2 half a unit. The first tick both
        // releases and pays its share, so the second release falls on tick index 3 or 7 and the
        // third on index 7 or 15.
        EXPECT_EQ (ext.calls[1].sample, tickSamples[(4 << divider) - 1]);
        EXPECT_EQ (ext.calls[2].sample, tickSamples[(8 << divider) - 1]);
    }
}

TEST (Runtime, BusyGrainKeepsItsNoteWaiting)
{
    // Free draws with "x2" from seed 1 pick entries 5, 4, 4, 5: the third wants grain 4 while it is busy.
    Harness h (8000.0);
    // Without shuffle the notes come from free draws, and weight 1 doubles every grain's weight.
    h.settings.shuffle = false;
    h.settings.weight = 1;
    h.configure();

    // After 1.01 s two calls have been made and the third note waits for grain 4.
    h.run (1.01);
    ASSERT_EQ (h.calls.size(), 2u);
    ASSERT_TRUE (h.runtime.pending);
    EXPECT_EQ (h.runtime.pendingNote.grain, 4);
    const uint32_t rng = h.runtime.engine.rng;

    // Bounded at 30 s, so a grain that never comes back fails the check rather than hanging.
    while (h.runtime.pending && h.sample < 8000 * 30)
    {
        h.step();
        if (h.runtime.pending)
        {
            EXPECT_EQ (h.runtime.engine.rng, rng); // the engine is not asked again meanwhile
        }
    }

    ASSERT_EQ (h.calls.size(), 3u);
    EXPECT_EQ (h.calls[2].voice, 4);
    // The note delivered to grain 4 is the one drawn while it was busy, carrying 18 ticks.
    EXPECT_EQ (h.runtime.voicesNow()[4].note.ticks, 18);

    // Bounded at 60 s for the same reason as above.
    while (h.calls.size() < 4 && h.sample < 8000 * 60)
        h.step();
    EXPECT_EQ (h.calls[3].voice, 5); // the fourth free draw
}

TEST (Runtime, WithoutBounceEveryCallPlaysOnceAndReturns)
{
    // 16 kHz for 30 s with 6 grains and otherwise default settings, where no grain rebounds.
    Harness h (16000.0);
    h.settings.grains = 6;
    h.configure();
    const auto& runtime = h.runtime;

    std::vector<int> impactsPerVoice (16, 0), callsPerVoice (16, 0);
    for (long i = 0; i < 16000L * 30; ++i)
    {
        if (h.step())
        {
            const auto& impact = h.impacts.back();
            const auto& v = runtime.voicesNow()[impact.voice];
            // When a grain does not rebound, fireImpact returns it to the tank at once, so the
            // voice is already Idle when the fire is reported.
            ASSERT_EQ (v.state, Voice::Idle);
            EXPECT_FALSE (v.flight.airborne);
            // The exact slot is x 103 plus 22 per position in a row of 8, and the particle starts
            // with no vertical speed.
            EXPECT_EQ (runtime.tank.particles[impact.voice].x, 103.0 + 22.0 * (impact.voice % 8));
            EXPECT_EQ (runtime.tank.particles[impact.voice].vy, 0.0);
            ++impactsPerVoice[impact.voice];
        }
    }

    for (const auto& c : h.calls)
        ++callsPerVoice[c.voice];

    int total = 0;
    for (int j = 0; j < 16; ++j)
    {
        const int stillOut = runtime.voicesNow()[j].state != Voice::Idle ? 1 : 0;
        // A voice still out of the tank has one call not yet answered by an impact, so every other
        // call must have sounded exactly once.
        EXPECT_EQ (impactsPerVoice[j] + stillOut, callsPerVoice[j]) << j;
        total += impactsPerVoice[j];
    }
    EXPECT_GT (total, 30);
    // After more than 30 impacts the history is expected to hold 16 notes.
    EXPECT_EQ (runtime.engine.historyCount, 16);
}

TEST (Runtime, SimultaneousLandingsFireTwoMillisecondsApartInVoiceOrder)
{
    Harness h (48000.0);
    h.configure();
    h.step(); // the first call is made; the tank grain is still far from the chute
    // Both grains start at the same height and speed, 40 apart in the collision frame, far more
    // than their radii. They therefore land on the same sample without touching.
    putInFlight (h.runtime, 6, 64, 2, 0.5, 0.9, 1.0);
    putInFlight (h.runtime, 2, 60, 2, -0.5, 0.9, 1.0);

    while (h.impacts.size() < 2 && h.sample < 48000)
        h.step();

    ASSERT_EQ (h.impacts.size(), 2u);
    // Voice 2 fires first because landings are queued in voice order, not in the order the grains
    // were put in flight.
    EXPECT_EQ (h.impacts[0].voice, 2);
    EXPECT_EQ (h.impacts[1].voice, 6);
    const double gap = (h.impacts[1].sample - h.impacts[0].sample) * h.dt;
    EXPECT_GE (gap, 0.002);
    // The holdoff runs down by dt per sample, so the second fire comes on the first sample after 2
    // ms has passed.
    EXPECT_LE (gap, 0.002 + 1.5 * h.dt);

    const auto& e = h.runtime.engine;
    ASSERT_EQ (e.historyCount, 2);
    EXPECT_EQ (e.history[0].midi, 60);
    EXPECT_EQ (e.history[1].midi, 64);
    EXPECT_EQ (h.runtime.lastMidi, 64);
    // Ticks equal the weight, as set by putInFlight.
    EXPECT_EQ (h.runtime.lastTicks, 2);
}

TEST (Runtime, GateLengthFollowsTicksUnitAndGate)
{
    struct Case
    {
        float gate;
        double expected;
    };
    // The expected value multiplies the float 0.8f converted to double, so 0.5 s × 6 ticks × gate
    // comes to about 2.4 s. A gate of 0 falls to the 2 ms floor.
    for (const auto c : {Case{0.8f, 0.5 * 6 * static_cast<double> (0.8f)}, Case{0.0f, 0.002}})
    {
        Harness h (8000.0);
        h.settings.divider = 2; // "/4" at 120 BPM: half a second per unit
        h.settings.gate = c.gate;
        h.configure();
        // Bank weight 6 turns into the note's 6 ticks.
        h.runtime.engine.bank[3].weight = 6; // the first grain dealt from seed 1

        while (h.impacts.empty() && h.sample < 8000 * 10)
            h.step();

        ASSERT_EQ (h.impacts.size(), 1u);
        EXPECT_EQ (h.impacts[0].voice, 3);
        EXPECT_EQ (h.runtime.lastTicks, 6);
        EXPECT_DOUBLE_EQ (h.runtime.gateLength, c.expected);
    }
}

TEST (Runtime, TurningRandomnessOffCapsTheWait)
{
    Harness h (8000.0);
    h.settings.random = 0.7f;
    h.configure();
    h.step();
    // A long wait and a running burst are set by hand before randomness is turned off.
    h.runtime.countdown = 12.0;
    h.runtime.clock.burst = 3;

    h.settings.random = 0.0f;
    h.step();
    EXPECT_LE (h.runtime.countdown, 4.0);
    // The cap leaves 4, then this sample's 1/8000 s over a 0.125 s unit takes 0.001 off, leaving
    // 3.999.
    EXPECT_GT (h.runtime.countdown, 3.99);
    EXPECT_EQ (h.runtime.clock.burst, 0);
}

TEST (Runtime, RepeatChangeDropsPendingWithoutRestart)
{
    Harness h (8000.0);
    h.configure();
    h.run (2.0);
    h.runtime.pending = true;
    const double tankTime = h.runtime.tank.time;
    const auto calledBefore = h.runtime.voicesNow()[3].state;

    h.settings.repeat = 1;
    // A false result from configure means no restart took place. The tank keeps its time, and the
    // called grain stays called.
    EXPECT_FALSE (h.runtime.configure (h.settings));
    EXPECT_FALSE (h.runtime.pending);
    // Repeat 1 gives a phrase of 8 notes.
    EXPECT_EQ (h.runtime.engine.repeatLength, 8);
    EXPECT_EQ (h.runtime.tank.time, tankTime);
    EXPECT_EQ (h.runtime.voicesNow()[3].state, calledBefore);

    // Any out-of-range choice counts as "Last 16".
    h.settings.repeat = 7;
    h.runtime.configure (h.settings);
    EXPECT_EQ (h.runtime.engine.repeatLength, 16);
}

TEST (Runtime, RepeatLoopsThePlayedNotes)
{
    Harness h (8000.0);
    h.settings.repeat = 1;
    h.settings.tempo = 240.0f;
    h.configure();

    // 40 s at 240 BPM is enough to fill the history and start the 8-note phrase.
    h.run (40.0);
    const auto& e = h.runtime.engine;
    ASSERT_EQ (e.phraseLength, 8);
    EXPECT_EQ (e.historyCount, 8);

    // Once the phrase plays, the calls follow it note for note.
    std::vector<int> phrase;
    for (int i = 0; i < 8; ++i)
        phrase.push_back (e.phrase[i].midi);

    const size_t firstCall = h.calls.size();
    h.run (30.0);
    ASSERT_GE (h.calls.size(), firstCall + 8);
    // Compared as multisets: the last 8 calls must use the phrase's notes, each as often as in the
    // phrase, in any order.
    std::multiset<int> called, expected (phrase.begin(), phrase.end());
    for (size_t i = h.calls.size() - 8; i < h.calls.size(); ++i)
        called.insert (h.calls[i].midi);
    EXPECT_EQ (called, expected);
}

TEST (Runtime, RetiresAfterOneHundredTwentyEightRebounds)
{
    // At 127 bounces a rebound is still allowed, which raises the count to 128. At 128 the grain
    // is retired and keeps its count, so both cases end at 128.
    for (const int bounces : {127, 128})
    {
        Harness h (48000.0);
        h.settings.bounce = 1.0f;
        h.settings.material = 3;
        h.configure();
        h.step();
        // The grain is dropped from rest at height 0 with material 3 and full bounce.
        putInFlight (h.runtime, 0, 60, 1, 0.0, 0.0, 0.0, bounces);

        while (h.impacts.empty() && h.sample < 48000 * 5)
            h.step();

        ASSERT_EQ (h.impacts.size(), 1u);
        EXPECT_EQ (h.runtime.voicesNow()[0].state, bounces == 127 ? Voice::Flying : Voice::Idle) << bounces;
        EXPECT_EQ (h.runtime.voicesNow()[0].bounces, bounces == 127 ? 128 : 128) << bounces;
    }
}

TEST (Runtime, BankChangeRebuildsAndRestarts)
{
    Harness h (8000.0);
    h.configure();
    h.run (5.0);
    const uint32_t seed = h.runtime.engine.seed;
    ASSERT_GT (h.runtime.engine.historyCount, 0);

    // configure returns true only when a bank setting changed and the runtime restarted.
    EXPECT_FALSE (h.runtime.configure (h.settings)); // nothing changed

    h.settings.grains = 12;
    EXPECT_TRUE (h.runtime.configure (h.settings));
    const auto& r = h.runtime;
    EXPECT_EQ (r.engine.count, 12);
    EXPECT_EQ (r.engine.seed, seed);
    EXPECT_EQ (r.engine.historyCount, 0);
    EXPECT_EQ (r.tank.time, 0.0);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ (r.voicesNow()[i].state, Voice::Idle);
        // A restart lays particles out from x 100, 3 to the left of where a fired grain is put
        // back.
        EXPECT_EQ (r.tank.particles[i].x, 100.0 + 22.0 * (i % 8));
    }

    // Out-of-range bank settings are clamped before they are compared.
    h.settings.grains = 99;
    h.settings.root = -4;
    EXPECT_TRUE (h.runtime.configure (h.settings));
    EXPECT_EQ (r.engine.count, 16);
    EXPECT_EQ (r.engine.root, 0);
    h.settings.grains = 16;
    h.settings.root = 0;
    // The clamped values equal the stored ones, so this counts as no change.
    EXPECT_FALSE (h.runtime.configure (h.settings));

    // The bank flash lights on the next step after a rebuild.
    h.step();
    // The rebuild's new generation is noticed on the first step after it.
    EXPECT_EQ (r.bankFlash, 1.0);
}

TEST (Runtime, ResetReplaysTheSameMusic)
{
    Harness h (16000.0);
    h.settings.random = 0.6f;
    h.settings.bounce = 0.5f;
    h.configure();
    h.run (20.0);
    const auto first = h.impacts;

    h.runtime.reset();
    h.impacts.clear();
    // Impacts are compared together with their sample numbers, so the counter starts again from 0.
    h.sample = 0;
    h.runtime.engine.historyCount = 0; // history is kept by a reset; it does not steer the music
    h.run (20.0);

    ASSERT_GT (first.size(), 10u);
    // Every impact's sample, voice, note and gate must repeat exactly.
    EXPECT_EQ (h.impacts, first);
}

//==============================================================================
TEST (Runtime, SameSeedAndSettingsGiveIdenticalImpacts)
{
    Settings busy;
    busy.grains = 12;
    busy.random = 0.6f;
    busy.drift = 0.2f;
    busy.bounce = 0.8f;
    busy.material = 2;
    busy.longBounce = true;
    busy.agitation = 0.5f;
    busy.direction = -0.3f;
    busy.weight = 1;

    Harness a, b;
    a.settings = b.settings = busy;
    // Reseed, configure and reset happen in the same order on both harnesses.
    for (auto* h : {&a, &b})
    {
        h->runtime.engine.reseed (0xC0FFEEu);
        h->configure();
        h->runtime.reset();
    }

    a.run (30.0);
    b.run (30.0);

    // A copy taken halfway carries on exactly like the original.
    Harness c = b;
    a.run (30.0);
    b.run (30.0);
    c.run (30.0);

    ASSERT_GT (a.impacts.size(), 100u);
    EXPECT_EQ (a.impacts, b.impacts);
    EXPECT_EQ (c.impacts, b.impacts);
    // Equal generations mean neither runtime rebuilt its bank a different number of times.
    EXPECT_EQ (a.runtime.engine.generation, b.runtime.engine.generation);
}

//==============================================================================
// The runtime's own step keeps records between samples and skips work that cannot change a result; the
// plain step keeps nothing. Both must give the same simulation bit for bit, sample after sample.
namespace
{
bool sameBits (double a, double b)
{
    // Compares bit patterns: 0.0 and −0.0 differ, and two NaNs with the same bits match, unlike
    // with ==.
    return std::memcmp (&a, &b, sizeof (double)) == 0;
}

bool sameNote (const vesk::Note& a, const vesk::Note& b)
{
    return a.midi == b.midi && a.ticks == b.ticks && a.grain == b.grain && a.weight == b.weight;
}

/** Every value of the two runtimes that the simulation moves, compared bit for bit. */
::testing::AssertionResult sameState (const Runtime& a, const Runtime& b)
{
    // Returns at the first difference, with a label naming it.
    auto differs = [] (const std::string& what) { return ::testing::AssertionFailure() << what << " differs"; };
    const auto& voicesOfA = a.voicesNow();
    const auto& voicesOfB = b.voicesNow();

    for (int j = 0; j < 16; ++j)
    {
        const auto& v = voicesOfA[j];
        const auto& w = voicesOfB[j];
        const auto& f = v.flight;
        const auto& g = w.flight;
        const std::string voice = "voice " + std::to_string (j) + " ";
        if (!sameBits (f.x, g.x) || !sameBits (f.y, g.y) || !sameBits (f.vx, g.vx) || !sameBits (f.vy, g.vy))
            return differs (voice + "flight");
        if (f.airborne != g.airborne || f.weight != g.weight || v.state != w.state || v.bounces != w.bounces)
            return differs (voice + "state");
        if (!sameNote (v.note, w.note) || !sameBits (v.unitLength, w.unitLength))
            return differs (voice + "note");

        const auto& p = a.tank.particles[j];
        const auto& q = b.tank.particles[j];
        if (!sameBits (p.x, q.x) || !sameBits (p.y, q.y) || !sameBits (p.vx, q.vx) || !sameBits (p.vy, q.vy) ||
            p.weight != q.weight)
            return differs ("particle " + std::to_string (j));

        // All 16 slots are compared, including those outside the live part of the ring.
        if (a.impactQueue[j] != b.impactQueue[j])
            return differs ("impact queue");
    }

    if (!sameBits (a.tank.time, b.tank.time) || a.tank.chuteMask != b.tank.chuteMask)
        return differs ("tank");
    if (a.queueHead != b.queueHead || a.queueSize != b.queueSize)
        return differs ("queue");
    if (a.lastMidi != b.lastMidi || a.lastTicks != b.lastTicks || !sameBits (a.gateLength, b.gateLength))
        return differs ("last note");
    if (!sameBits (a.physicsClock, b.physicsClock) || !sameBits (a.countdown, b.countdown) ||
        !sameBits (a.holdoff, b.holdoff))
        return differs ("clocks");
    if (!sameBits (a.impactFlash, b.impactFlash) || !sameBits (a.bankFlash, b.bankFlash))
        return differs ("flashes");
    if (a.pending != b.pending || !sameNote (a.pendingNote, b.pendingNote))
        return differs ("pending note");
    if (a.clock.rng != b.clock.rng || a.clock.burst != b.clock.burst || a.bounceRng != b.bounceRng)
        return differs ("generators");
    if (a.engine.rng != b.engine.rng || a.engine.generation != b.engine.generation ||
        a.engine.historyCount != b.engine.historyCount || a.engine.phraseLength != b.engine.phraseLength)
        return differs ("engine");

    return ::testing::AssertionSuccess();
}

/** A runtime stepped by its own step next to one stepped by the plain step, from the same start. */
struct Pair
{
    Pair (const Settings& start, uint32_t seed, double sampleRate)
        : settings (start)
        , dt (1.0 / sampleRate)
    {
        // The same seed, settings and reset on both, so any later parting comes from the steps
        // themselves.
        for (auto* r : {&fast, &plain})
        {
            r->engine.reseed (seed);
            r->configure (settings);
            r->reset();
        }
    }

    /** One block's configure on both. */
    void configure()
    {
        fast.configure (settings);
        plain.configure (settings);
    }

    /** One sample on both; fails when their results or states part. */
    ::testing::AssertionResult step (bool external = false, bool tick = false)
    {
        const bool fastFired = fast.step (dt, settings, external, tick);
        const bool plainFired = vesk::reference::step (plain, dt, settings, external, tick);
        // Counts the plain step's fires, used to show that a run was busy.
        impacts += plainFired ? 1 : 0;
        // A difference in firing is reported before any state is compared.
        if (fastFired != plainFired)
            return ::testing::AssertionFailure() << "one fired and the other did not";

        return sameState (fast, plain);
    }

    Settings settings;
    double dt;
    Runtime fast, plain;
    long impacts = 0;
};

struct LongRun
{
    std::string name;
    double sampleRate, seconds;
    uint32_t seed;
    std::function<void (Settings&)> start;

    /** Called before every block of 64 samples; may change the settings or poke the runtimes. */
    std::function<void (Pair&, uint32_t& rng, long block)> everyBlock;

    /** Whether a MIDI clock drives the releases, with a step on every sample for which it says so. */
    std::function<bool (long sample)> tick;
};

Settings busySettings()
{
    // As busy as the instrument gets: every grain out, bouncing long on rubber, the tank stirred.
    Settings s;
    s.grains = 16;
    s.bounce = 1.0f;
    s.material = 3;
    s.longBounce = true;
    s.agitation = 1.0f;
    return s;
}

uint32_t nextRandom (uint32_t& rng)
{
    // Advances the caller's generator and returns its new state. The generator lives outside both
    // runtimes, so it changes both of them alike.
    rng = vesk::xorshiftStepUnguarded (rng);
    return rng;
}

/** Moves one setting at random, as automation would at the start of a block. */
void automate (Settings& s, uint32_t& rng)
{
    // A value from 0 to 1 in steps of 0.001.
    const auto unit = [&rng] { return static_cast<float> (nextRandom (rng) % 1001u) / 1000.0f; };
    // Twelve outcomes: 0 to 10 each change one setting, and 11 lands on the default branch.
    switch (nextRandom (rng) % 12u)
    {
        case 0:
            s.height = 0.25f + 2.75f * unit();
            break;
        case 1:
            s.gravity = 0.05f + 7.95f * unit();
            break;
        case 2:
            s.tempo = 1.0f + 998.0f * unit();
            break;
        case 3:
            s.weight = static_cast<int32_t> (nextRandom (rng) % 3u);
            break;
        case 4:
            s.material = static_cast<int32_t> (nextRandom (rng) % 5u);
            break;
        case 5:
            s.bounce = unit();
            break;
        case 6:
            s.longBounce = !s.longBounce;
            break;
        case 7:
            s.direction = 2.0f * unit() - 1.0f;
            break;
        case 8:
            s.agitation = unit();
            break;
        case 9:
            // One time in three, randomness is switched right off, which exercises the cap on the
            // wait.
            s.random = nextRandom (rng) % 3u == 0 ? 0.0f : unit();
            break;
        case 10:
            s.divider = static_cast<int32_t> (nextRandom (rng) % 5u);
            break;
        default:
            // The root changes only one time in eight.
            s.root = nextRandom (rng) % 8u == 0 ? static_cast<int32_t> (nextRandom (rng) % 12u) : s.root;
            break;
    }
}

// gtest prints a parameter by its name instead of its raw bytes.
void PrintTo (const LongRun& run, std::ostream* os)
{
    *os << run.name;
}

std::vector<LongRun> longRuns()
{
    const auto nothing = [] (Pair&, uint32_t&, long) {};
    // An empty tick function means the internal clock drives the releases.
    const auto internal = std::function<bool (long)>();

    std::vector<LongRun> runs;
    runs.push_back ({"busy", 48000.0, 60.0, 1, [] (Settings&) {}, nothing, internal});
    runs.push_back ({"busy, fast clock, heavy grains thrown sideways", 44100.0, 40.0, 99,
                     [] (Settings& s)
                     {
                         s.random = 1.0f;
                         s.tempo = 400.0f;
                         s.weight = 2;
                         s.direction = -1.0f;
                         s.gravity = 8.0f;
                         s.material = 0;
                     },
                     nothing, internal});
    runs.push_back ({"busy, low plate, 96 kHz", 96000.0, 20.0, 5,
                     [] (Settings& s)
                     {
                         s.height = 0.25f;
                         s.direction = 1.0f;
                         s.tempo = 600.0f;
                         s.random = 0.5f;
                     },
                     nothing, internal});
    runs.push_back ({"busy, high plate, weak gravity, 22.05 kHz", 22050.0, 60.0, 11,
                     [] (Settings& s)
                     {
                         s.height = 3.0f;
                         s.gravity = 0.05f;
                         s.tempo = 400.0f;
                         s.bounce = 0.9f;
                         s.material = 2;
                     },
                     nothing, internal});
    runs.push_back ({"busy, MIDI clock", 48000.0, 40.0, 13, [] (Settings& s) { s.random = 0.8f; }, nothing,
                     [] (long sample) { return sample % 3000 == 0; }});
    runs.push_back ({"busy, settings automated every block", 48000.0, 60.0, 14, [] (Settings&) {},
                     [] (Pair& pair, uint32_t& rng, long)
                     {
                         // Settings change in about one block in four.
                         if (nextRandom (rng) % 4u == 0)
                             automate (pair.settings, rng);
                     },
                     internal});
    runs.push_back ({"busy, restarts and grains put in flight by hand", 48000.0, 40.0, 16,
                     [] (Settings& s) { s.material = 1; },
                     [] (Pair& pair, uint32_t& rng, long)
                     {
                         // About one block in 400 restarts both runtimes. Otherwise about one in
                         // 100 puts a grain in flight on both, provided the plain runtime's voice
                         // is idle.
                         if (nextRandom (rng) % 400u == 0)
                         {
                             pair.fast.reset();
                             pair.plain.reset();
                         }
                         else if (nextRandom (rng) % 100u == 0)
                         {
                             const int j = static_cast<int> (nextRandom (rng) % 16u);
                             const double x = static_cast<double> (nextRandom (rng) % 2001u) / 1000.0 - 1.0;
                             const int bounces = static_cast<int> (nextRandom (rng) % 3u);
                             if (pair.plain.voicesNow()[j].state == Voice::Idle)
                             {
                                 // Both get the same grain: x in −1..1 in steps of 0.001, bounces
                                 // 0 to 2, and weight and note set by the voice number.
                                 putInFlight (pair.fast, j, 60 + j, 1 + j, x, 0.3, -0.5, bounces);
                                 putInFlight (pair.plain, j, 60 + j, 1 + j, x, 0.3, -0.5, bounces);
                             }
                         }
                     },
                     internal});
    return runs;
}
} // namespace

/** A long run played on a pair of runtimes from its start, with its changes at the start of every block of 64. */
struct LongRunPlay
{
    explicit LongRunPlay (const LongRun& longRun)
        : run (longRun)
        , pair (startOf (longRun), longRun.seed, longRun.sampleRate)
        , rng (0x2545F491u ^ longRun.seed)
    {
    }

    static Settings startOf (const LongRun& longRun)
    {
        Settings start = busySettings();
        longRun.start (start);
        return start;
    }

    /** The samples of the run, or of its first `longest` seconds. */
    long samples (double longest) const { return std::lround (std::min (run.seconds, longest) * run.sampleRate); }

    /** Whether a MIDI clock drives the releases. */
    bool external() const { return static_cast<bool> (run.tick); }

    /** Makes the block's changes when a block starts at sample i; returns whether the clock ticks there. */
    bool before (long i)
    {
        // Changes and configure happen only at block starts, the way a host's block would deliver
        // them.
        if (i % 64 == 0)
        {
            run.everyBlock (pair, rng, i / 64);
            pair.configure();
        }

        // Without a tick function there are no ticks.
        return external() && run.tick (i);
    }

    const LongRun& run;
    Pair pair;
    uint32_t rng;
};

class MatchesThePlainStep : public ::testing::TestWithParam<LongRun>
{
};

TEST_P (MatchesThePlainStep, SampleForSample)
{
    LongRunPlay play (GetParam());
    const auto& run = play.run;
    auto& pair = play.pair;

    // Every sample of the whole run is compared.
    for (long i = 0, samples = play.samples (run.seconds); i < samples; ++i)
    {
        const bool tick = play.before (i);
        const auto same = pair.step (play.external(), tick);
        // Stopping at the first sample where the two part gives its number as the first
        // divergence.
        ASSERT_TRUE (same) << run.name << ", sample " << i;
    }

    // More than 100 impacts shows the run actually exercised the impact path.
    EXPECT_GT (pair.impacts, 100) << run.name;
}

// Between samples the runtime keeps the flights of the grains in the air in its airspace, and the voices catch
// up only when read. Read after every sample, as above, they are always current; here they are read only at the
// end of blocks of irregular length, as the processor reads them, so nothing inside the step may lean on a voice
// that lags behind.
TEST_P (MatchesThePlainStep, WithVoicesReadOnlyBetweenBlocks)
{
    LongRunPlay play (GetParam());
    const auto& run = play.run;
    auto& pair = play.pair;
    long blockEnd = 0;

    for (long i = 0, samples = play.samples (20.0); i < samples; ++i)
    {
        const bool tick = play.before (i);
        const bool fastFired = pair.fast.step (pair.dt, pair.settings, play.external(), tick);
        // Fires are compared every sample, but states only at block ends.
        ASSERT_EQ (fastFired, vesk::reference::step (pair.plain, pair.dt, pair.settings, play.external(), tick))
            << run.name << ", sample " << i;

        if (i == blockEnd)
        {
            ASSERT_TRUE (sameState (pair.fast, pair.plain)) << run.name << ", sample " << i;
            // The next check falls 1 to 700 samples later, drawn from the same generator as the
            // block changes.
            blockEnd += 1 + static_cast<long> (nextRandom (play.rng) % 700u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Runtime, MatchesThePlainStep, ::testing::ValuesIn (longRuns()),
                          [] (const ::testing::TestParamInfo<LongRun>& runInfo)
                          {
                              std::string name;
                              for (const char ch : runInfo.param.name)
                                  name += std::isalnum (static_cast<unsigned char> (ch)) ? ch : '_';
                              return name;
                          });

//==============================================================================
namespace
{
struct Extreme
{
    std::string name;
    Settings settings;
    double sampleRate;
};

Settings busyBase()
{
    Settings s;
    s.bounce = 0.5f;
    s.random = 0.2f;
    return s;
}

std::vector<Extreme> extremes()
{
    std::vector<Extreme> cases;
    // Each case starts from busyBase and then applies its own change.
    auto add = [&cases] (std::string name, auto change, double rate = 48000.0)
    {
        Settings s = busyBase();
        change (s);
        cases.push_back ({std::move (name), s, rate});
    };

    add ("1 grain", [] (Settings& s) { s.grains = 1; });
    add ("16 grains", [] (Settings& s) { s.grains = 16; });
    for (const float tempo : {1.0f, 30.0f, 240.0f, 999.0f})
        add ("tempo " + std::to_string (tempo),
             [tempo] (Settings& s)
             {
                 s.tempo = tempo;
                 s.grains = 16;
             });
    for (const float gravity : {0.05f, 8.0f})
        add ("gravity " + std::to_string (gravity),
             [gravity] (Settings& s)
             {
                 s.gravity = gravity;
                 s.grains = 16;
             });
    for (const float height : {0.25f, 3.0f})
        add ("height " + std::to_string (height),
             [height] (Settings& s)
             {
                 s.height = height;
                 s.grains = 16;
             });
    for (int material = 0; material < 5; ++material)
        add ("bounce 1, Long x4, material " + std::to_string (material),
             [material] (Settings& s)
             {
                 s.grains = 16;
                 s.bounce = 1.0f;
                 s.longBounce = true;
                 s.material = material;
                 s.tempo = 240.0f;
             });
    for (const float direction : {-1.0f, 1.0f})
        add ("agitation 1, direction " + std::to_string (direction),
             [direction] (Settings& s)
             {
                 s.grains = 16;
                 s.agitation = 1.0f;
                 s.direction = direction;
             });
    add ("drift 1",
         [] (Settings& s)
         {
             s.drift = 1.0f;
             s.grains = 16;
             s.tempo = 240.0f;
         });
    add ("random 1",
         [] (Settings& s)
         {
             s.random = 1.0f;
             s.grains = 16;
             s.tempo = 240.0f;
         });
    for (int divider = 0; divider < 5; ++divider)
        add ("divider " + std::to_string (divider), [divider] (Settings& s) { s.divider = divider; });
    add ("weights x4, heavy and fast",
         [] (Settings& s)
         {
             s.weight = 2;
             s.grains = 16;
             s.gravity = 8.0f;
             s.tempo = 999.0f;
         });
    // Every integer setting is set below its range, which the clamps must absorb.
    add ("integers below range",
         [] (Settings& s)
         {
             s.grains = -5;
             s.root = -3;
             s.scale = -1;
             s.range = 0;
             s.repeat = -1;
             s.divider = -2;
             s.material = -1;
             s.weight = -1;
         });
    add ("integers above range",
         [] (Settings& s)
         {
             // Every integer setting is set above its range.
             s.grains = 40;
             s.root = 99;
             s.scale = 17;
             s.range = 9;
             s.repeat = 5;
             s.divider = 9;
             s.material = 12;
             s.weight = 9;
         });
    add ("grains 0",
         [] (Settings& s)
         {
             // Zero grains, which the runtime raises to at least 1.
             s.grains = 0;
             s.scale = 5;
             s.range = 4;
         });
    return cases;
}

bool finite (double v)
{
    return std::isfinite (v);
}

/** Every invariant that must hold after any step; returns an empty string when all hold. */
std::string checkInvariants (const Runtime& r, const Settings& s)
{
    // The height is clamped to 0.25..3 before it bounds the flights.
    const double h = std::clamp (static_cast<double> (s.height), 0.25, 3.0);
    const int count = r.engine.count;

    for (const double v :
         {r.physicsClock, r.countdown, r.holdoff, r.impactFlash, r.gateLength, r.bankFlash, r.tank.time})
        if (!finite (v))
            return "runtime value not finite";

    const auto& voices = r.voicesNow();
    int landed = 0;
    for (int j = 0; j < 16; ++j)
    {
        const auto& v = voices[j];
        const auto& p = r.tank.particles[j];
        const auto& f = v.flight;
        if (!finite (p.x) || !finite (p.y) || !finite (p.vx) || !finite (p.vy))
            return "particle " + std::to_string (j) + " not finite";
        if (!finite (f.x) || !finite (f.y) || !finite (f.vx) || !finite (f.vy) || !finite (v.unitLength))
            return "flight " + std::to_string (j) + " not finite";

        // All 16 voices must stay finite, but position bounds apply only to grains in use.
        if (j >= count)
            continue;

        // The lower bound allows one tick of chute fall, 75/240, beyond the exit line at 117 plus
        // a grain's radius.
        if (p.x < 87.0 - 1e-9 || p.x > 273.0 + 1e-9 || p.y < 68.0 - 1e-9 || p.y > 117.0 + 4.4 + 75.0 / 240.0)
            return "particle " + std::to_string (j) + " outside the tank at " + std::to_string (p.x) + ", " +
                   std::to_string (p.y);

        const bool inChute = ((r.tank.chuteMask >> j) & 1u) != 0;
        const bool outOfTank = v.state == Voice::Flying || v.state == Voice::Landed;
        // Grains in the tank proper stay above y 113.
        if (!inChute && !outOfTank && p.y > 113.0 + 1e-9)
            return "particle " + std::to_string (j) + " below the floor";

        if (v.state == Voice::Flying || v.state == Voice::Landed)
        {
            if (f.x < -1.0 || f.x > 1.0 || f.y < 0.0 || f.y > h)
                return "flight " + std::to_string (j) + " off its path at " + std::to_string (f.x) + ", " +
                       std::to_string (f.y);
        }
        if (v.state == Voice::Landed)
            ++landed;
    }

    // Each landed voice must be in the queue, and the queue must hold nothing else.
    if (r.queueSize < 0 || r.queueSize > 16 || r.queueSize != landed)
        return "queue holds " + std::to_string (r.queueSize) + " with " + std::to_string (landed) + " landed";

    for (int k = 0; k < r.queueSize; ++k)
        if (voices[r.impactQueue[(r.queueHead + k) % 16]].state != Voice::Landed)
            return "queue entry is not a landed voice";

    return {};
}
} // namespace

class ExtremeSettings : public ::testing::TestWithParam<Extreme>
{
};

TEST_P (ExtremeSettings, StaySaneForAMinute)
{
    const auto& c = GetParam();
    Harness h (c.sampleRate);
    h.settings = c.settings;
    h.runtime.engine.reseed (0x5EED5EEDu);
    h.configure();
    h.runtime.reset();

    const long samples = std::lround (60.0 * c.sampleRate);
    for (long i = 0; i < samples; ++i)
    {
        if (h.step())
        {
            // Every fire's gate respects the 2 ms floor.
            ASSERT_GE (h.impacts.back().gate, 0.002) << c.name;
        }

        const auto problem = checkInvariants (h.runtime, h.settings);
        ASSERT_TRUE (problem.empty()) << c.name << " at sample " << i << ": " << problem;
    }

    for (const auto& impact : h.impacts)
    {
        // Notes stay within MIDI 48 to 107 under any settings.
        EXPECT_GE (impact.midi, 48);
        EXPECT_LE (impact.midi, 107);
    }
    // At tempo 1 a unit lasts 15 s, so a wait of 4 units takes the whole minute. Cases that slow
    // or divide the clock are therefore not held to a count.
    if (c.settings.tempo >= 30.0f && c.settings.divider == 0)
    {
        EXPECT_GT (h.impacts.size(), 5u) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P (Runtime, ExtremeSettings, ::testing::ValuesIn (extremes()),
                          [] (const ::testing::TestParamInfo<Extreme>& caseInfo)
                          {
                              std::string name;
                              for (const char ch : caseInfo.param.name)
                                  name += std::isalnum (static_cast<unsigned char> (ch)) ? ch : '_';
                              // The index is appended so names stay unique even if two sanitized
                              // names coincide.
                              return name + "_" + std::to_string (caseInfo.index);
                          });
