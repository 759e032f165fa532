// The runtime's clocks, its per-sample step and the firing of impacts.
//
// The order of the steps inside one sample decides on which sample each note falls, so it is fixed:
// release, tank tick, flight motion, flight collisions, landings, flashes, then at most one impact.
#include "simulation/Runtime.h"

#include "simulation/Random.h"
#include "simulation/Tables.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace vesk
{

namespace
{
constexpr double tankTick = 1.0 / 240.0; // the tank moves at 240 ticks a second whatever the sample rate
constexpr double minimumGap = 0.002;     // impacts fire at least 2 ms apart, and no gate is shorter

int clampInt (int value, int low, int high) noexcept
{
    return std::min (std::max (value, low), high);
}

int dividerPower (const Settings& settings) noexcept
{
    return 1 << clampInt (settings.divider, 0, 4);
}
} // namespace

//==============================================================================
double ReleaseClock::next (float random, bool external) noexcept
{
    const double r = std::clamp (static_cast<double> (random), 0.0, 1.0);
    if (r == 0.0)
    {
        burst = 0;
        return 4.0;
    }

    const double quantum = external ? 1.0 : 0.5;
    double raw = 0.0;

    if (burst >= 1)
    {
        rng = xorshiftStepUnguarded (rng);
        --burst;
        // The last note of a burst is followed by a long rest of 8..16 units.
        raw = burst == 0 ? static_cast<double> (rng % 9u + 8u) : BURST_STEPS[rng % 3u];
    }
    else
    {
        rng = xorshiftStepUnguarded (rng);
        const double u = static_cast<double> (rng % 1000u) / 1000.0;
        rng = xorshiftStepUnguarded (rng);

        if (u < 0.8 * r)
        {
            burst = static_cast<int32_t> (rng % 4u) + 2;
            raw = quantum;
        }
        else
        {
            raw = FREE_STEPS[rng % 10u];
        }
    }

    const double blended = 4.0 + (raw - 4.0) * r;
    const double wait = quantum * std::round (blended / quantum); // halves away from zero
    return std::max (wait, quantum);
}

//==============================================================================
Runtime::Runtime() noexcept
{
    reset();
}

double Runtime::unitLengthFor (const Settings& settings) noexcept
{
    // Tempos reach the simulation within 1..999 BPM; the clamp only keeps a stray value from producing an
    // infinite unit (a NaN counts as the slowest tempo).
    const double tempo = settings.tempo >= 1.0f ? std::min (static_cast<double> (settings.tempo), 999.0) : 1.0;
    return (15.0 / tempo) * dividerPower (settings);
}

bool Runtime::configure (const Settings& settings) noexcept
{
    const int grains = clampInt (settings.grains, 1, 16);
    const int root = clampInt (settings.root, 0, 11);
    const int scale = clampInt (settings.scale, 0, 5);
    const int range = clampInt (settings.range, 1, 4);

    const bool rebuild =
        grains != engine.count || root != engine.root || scale != engine.scale || range != engine.range;
    if (rebuild)
    {
        engine.count = grains;
        engine.root = root;
        engine.scale = scale;
        engine.range = range;
        engine.reseed (engine.seed);
    }

    engine.shuffle = settings.shuffle;

    const int length = settings.repeat == 0 ? 0 : (settings.repeat == 1 ? 8 : 16);
    if (length != engine.repeatLength)
    {
        pending = false;
        engine.repeat (length);
    }

    if (rebuild)
        reset();

    return rebuild;
}

void Runtime::reset() noexcept
{
    engine.rng = engine.seed ^ 0x9E3779B9u;
    engine.deal();
    engine.shufflePos = 0;
    engine.phrasePos = 0;

    // Clearing bit 0 and XOR-ing with odd constants keeps both states odd, so the unguarded steps never
    // reach the stuck state 0.
    const uint32_t s = engine.seed & ~1u;
    clock.rng = s ^ 0x6C8E9CF5u;
    clock.burst = 0;
    bounceRng = s ^ 0xB5297A4Du;

    tank.reset();
    airspace.clear();

    for (auto& v : voices)
    {
        v.flight.y = v.flight.vy = v.flight.x = v.flight.vx = 0.0;
        v.flight.airborne = false;
        v.state = Voice::Idle;
        v.bounces = 0;
    }

    queueHead = queueSize = 0;
    physicsClock = countdown = holdoff = impactFlash = gateLength = 0.0;
    pending = false;
}

const Runtime::Voices& Runtime::voicesNow() const noexcept
{
    airspace.writeFlights (voices);
    return voices;
}

Runtime::Voices& Runtime::changeVoices() noexcept
{
    airspace.writeFlights (voices);
    return voices;
}

void Runtime::voicesChanged() noexcept
{
    airspace.clear();

    const uint32_t flying = airborneMask (voices, clampInt (engine.count, 1, 16));
    for (uint32_t bits = flying; bits != 0; bits &= bits - 1)
        airspace.enter (lowestBit (bits));
}

void Runtime::ClockRates::update (double dt, const Settings& settings) noexcept
{
    sampleTime = dt;
    tempo = settings.tempo;
    divider = settings.divider;
    unitLength = unitLengthFor (settings);
    unitsPerSample = dt / unitLength;
    unitsPerTick = 1.0 / static_cast<double> (dividerPower (settings));
}

void Runtime::releaseGrain (const Settings& settings, double unitLength, bool external) noexcept
{
    if (!pending)
    {
        pendingNote = engine.next (1 << clampInt (settings.weight, 0, 2), settings.drift);
        pending = true;
    }

    if (pendingNote.grain >= 0 && pendingNote.grain < 16)
    {
        auto& v = voices[pendingNote.grain];
        if (v.state == Voice::Idle)
        {
            v.note = pendingNote;
            v.unitLength = unitLength;
            v.state = Voice::Called;
            v.bounces = 0;
            pending = false;
        }
    }
    else
    {
        pending = false; // a note for a grain that cannot exist is dropped
    }

    countdown += clock.next (settings.random, external);
}

void Runtime::tickTank (const Settings& settings) noexcept
{
    const int count = clampInt (engine.count, 1, 16);

    // The airspace keeps its own record of the flying voices; a voice written from outside without
    // voicesChanged() would be missed, so debug builds compare the two here, 240 times a second.
    assert (airspace.members() == airborneMask (voices, count));

    const int32_t weightScale = 1 << clampInt (settings.weight, 0, 2);

    uint32_t called = 0, skipped = 0;
    for (int j = 0; j < count; ++j)
    {
        const auto& v = voices[j];
        tank.particles[j].weight = v.state == Voice::Idle ? engine.bank[j].weight * weightScale : v.note.weight;

        if (v.state == Voice::Called)
            called |= 1u << j;
        else if (v.state == Voice::Flying || v.state == Voice::Landed)
            skipped |= 1u << j;
    }

    const uint32_t released = tank.stepMany (tankTick, settings.gravity, count, skipped, called, settings.agitation);

    for (int j = 0; j < count; ++j)
    {
        if (((released >> j) & 1u) == 0)
            continue;

        auto& v = voices[j];
        v.state = Voice::Flying;
        v.flight.launch (j, v.note.weight, settings.direction, settings.height, settings.gravity);
        airspace.enter (j);
    }
}

bool Runtime::step (double dt, const Settings& settings, bool external, bool tick) noexcept
{
    if (!rates.belongTo (dt, settings))
        rates.update (dt, settings);

    // Switching randomness off ends a burst and caps a long wait.
    if (lastRandom > 0.0f && settings.random == 0.0f)
    {
        clock.burst = 0;
        countdown = std::min (countdown, 4.0);
    }
    lastRandom = settings.random;

    if (!external)
        countdown -= rates.unitsPerSample;
    else if (tick)
        countdown -= rates.unitsPerTick;

    if ((!external || tick) && countdown <= 0.0)
        releaseGrain (settings, rates.unitLength, external);

    physicsClock += dt;
    if (physicsClock >= tankTick)
    {
        physicsClock -= tankTick; // at most one tick per sample; the rest waits for the next
        tickTank (settings);
    }

    // Only flying grains move and collide; while none is in the air there is nothing to do for them.
    if (airspace.members() != 0)
    {
        // Every grain that reached the plate joins the impact queue, in voice order.
        for (uint32_t landed = airspace.step (voices, dt, settings, engine.root, engine.scale); landed != 0;
             landed &= landed - 1)
        {
            // A voice is queued only on its way from Flying to Landed and leaves the queue before it can
            // land again, so 16 slots always suffice.
            const int j = lowestBit (landed);
            voices[j].state = Voice::Landed;
            if (queueSize < 16)
            {
                impactQueue[(queueHead + queueSize) % 16] = j;
                ++queueSize;
            }
        }
    }

    // The flashes fade to 0 and the holdoff counts down to 0; once there, they stay without any arithmetic
    // (dt is a sample period, always positive).
    if (engine.generation != seenGeneration)
    {
        seenGeneration = engine.generation;
        bankFlash = 1.0;
    }
    else if (bankFlash > 0.0)
    {
        bankFlash = std::max (bankFlash - 3.0 * dt, 0.0);
    }

    if (impactFlash > 0.0)
        impactFlash = std::max (impactFlash - 4.0 * dt, 0.0);

    if (holdoff > 0.0)
    {
        const double holdoffNext = holdoff - dt;
        holdoff = holdoffNext > 0.0 ? holdoffNext : 0.0;
        if (holdoffNext > 0.0)
            return false;
    }

    if (queueSize == 0)
        return false;

    return fireImpact (settings);
}

bool Runtime::fireImpact (const Settings& settings) noexcept
{
    const int j = impactQueue[queueHead];
    queueHead = (queueHead + 1) % 16;
    --queueSize;
    auto& v = voices[j];

    // Every impact counts, bounces included, until a phrase is looping.
    if (engine.repeatLength == 0 || engine.phraseLength == 0)
        engine.append (v.note);

    const auto& material = PLATE_MATERIALS[clampInt (settings.material, 0, 4)];

    // A random surface tilt of 10..60 degrees, either way, scaled below by the material's roughness.
    bounceRng = xorshiftStepUnguarded (bounceRng);
    const double degrees = 10.0 + static_cast<double> ((bounceRng >> 1) % 50001u) / 1000.0;
    double angle = degrees * 0.0174532925199433;
    if ((bounceRng & 1u) == 0)
        angle = -angle;

    const int degree = scaleDegree (v.note.midi, engine.root, engine.scale);

    bool bounced = false;
    if (v.bounces <= 127)
    {
        // Higher scale degrees keep a little more energy.
        const double restitution =
            std::clamp (static_cast<double> (settings.bounce), 0.0, 1.0) *
            std::sqrt (std::max (
                material.restitution * material.restitution - 0.08 * (0.65 - 0.05 * clampInt (degree, 0, 11)), 0.0));
        const double tilt = angle / 1.0471975512 * material.roughness;
        bounced = v.flight.rebound (restitution, settings.gravity, settings.height, tilt, material.friction);
    }

    if (bounced)
    {
        v.state = Voice::Flying;
        ++v.bounces;
        airspace.enter (j);
    }
    else
    {
        // Back to the top of the tank, thrown gently towards the middle.
        auto& p = tank.particles[j];
        const double rootW = std::sqrt (static_cast<double> (std::max (p.weight, 1)));
        p.x = 103.0 + 22.0 * (j % 8);
        p.y = 74.0 + p.radius();
        p.vx = (j % 2 == 1) ? 35.0 / rootW : -35.0 / rootW;
        p.vy = 0.0;

        v.state = Voice::Idle;
        v.flight.airborne = false;
        v.flight.y = v.flight.vy = v.flight.x = v.flight.vx = 0.0;
    }

    lastMidi = v.note.midi;
    lastTicks = v.note.ticks;
    gateLength = std::max (v.unitLength * v.note.ticks * static_cast<double> (settings.gate), minimumGap);
    holdoff = minimumGap;
    impactFlash = 1.0;
    return true;
}

} // namespace vesk
