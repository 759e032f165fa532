// One runtime step written the plain way: every mask rebuilt from the voice states, every constant worked
// out where it is used, the flights moved one by one and collided by the plain collision code. The
// yardstick the runtime's own step must match bit for bit. It works on a Runtime's public state (the voices
// through changeVoices), so a runtime stepped only through here behaves as the instrument would if it kept
// nothing between samples.
#pragma once

#include "simulation/Random.h"
#include "simulation/Runtime.h"
#include "simulation/Tables.h"

#include "ReferenceCollide.h"

#include <algorithm>
#include <cmath>

namespace vesk::reference
{

// Reproduces one runtime sample from a Runtime's fields and its voices, reached through
// changeVoices. The step function counts down the release clock and calls releaseGrain, runs
// tickTank at 240 Hz, moves and collides the flights, and queues new landings in voice order. It
// then lets fireImpact sound the queue head once the 2 ms holdoff has run out, so at most one
// impact fires per sample. clampInt bounds the integer settings.
inline int clampInt (int value, int low, int high)
{
    return std::min (std::max (value, low), high);
}

inline void releaseGrain (Runtime& r, const Settings& s, double unitLength, bool external)
{
    auto& voices = r.changeVoices();
    if (!r.pending)
    {
        // Weight setting 0..2 becomes a multiplier of 1, 2 or 4. A note is drawn only when none is
        // waiting, so a note kept back for a busy grain does not draw from the engine again.
        r.pendingNote = r.engine.next (1 << clampInt (s.weight, 0, 2), s.drift);
        r.pending = true;
    }

    // A note for a busy grain stays pending and is retried at the next release. A grain index
    // outside 0..15 drops the note.
    if (r.pendingNote.grain >= 0 && r.pendingNote.grain < 16)
    {
        auto& v = voices[r.pendingNote.grain];
        if (v.state == Runtime::Voice::Idle)
        {
            v.note = r.pendingNote;
            v.unitLength = unitLength;
            v.state = Runtime::Voice::Called;
            v.bounces = 0;
            r.pending = false;
        }
    }
    else
    {
        r.pending = false;
    }

    // The next wait is added rather than assigned, so an overshoot below zero shortens it. It is
    // added even when the note had to stay pending.
    r.countdown += r.clock.next (s.random, external);
}

inline void tickTank (Runtime& r, const Settings& s)
{
    auto& voices = r.changeVoices();
    using Voice = Runtime::Voice;
    const int count = clampInt (r.engine.count, 1, 16);
    const int32_t weightScale = 1 << clampInt (s.weight, 0, 2);

    uint32_t called = 0, skipped = 0;
    for (int j = 0; j < count; ++j)
    {
        const auto& v = voices[j];
        // Idle grains weigh their bank weight times the multiplier. Grains holding a note weigh
        // what their note says.
        r.tank.particles[j].weight = v.state == Voice::Idle ? r.engine.bank[j].weight * weightScale : v.note.weight;
        if (v.state == Voice::Called)
            called |= 1u << j;
        else if (v.state == Voice::Flying || v.state == Voice::Landed)
            skipped |= 1u << j;
    }

    // One tank tick of 1/240 s. Called grains are steered to the chute, and Flying or Landed
    // grains are left out. Each bit of the result marks a grain that left the chute during this
    // tick and is launched now.
    const uint32_t released = r.tank.stepMany (1.0 / 240.0, s.gravity, count, skipped, called, s.agitation);
    for (int j = 0; j < count; ++j)
    {
        if (((released >> j) & 1u) == 0)
            continue;

        auto& v = voices[j];
        v.state = Voice::Flying;
        v.flight.launch (j, v.note.weight, s.direction, s.height, s.gravity);
    }
}

inline bool fireImpact (Runtime& r, const Settings& s)
{
    auto& voices = r.changeVoices();
    using Voice = Runtime::Voice;
    const int j = r.impactQueue[r.queueHead];
    r.queueHead = (r.queueHead + 1) % 16;
    --r.queueSize;
    auto& v = voices[j];

    // Played notes are recorded only while no repeat phrase is in force.
    if (r.engine.repeatLength == 0 || r.engine.phraseLength == 0)
        r.engine.append (v.note);

    const auto& material = PLATE_MATERIALS[clampInt (s.material, 0, 4)];
    // The angle is drawn between 10 and 60 degrees in steps of 0.001, converted by π/180, and the
    // low bit of the generator picks its sign.
    r.bounceRng = xorshiftStepUnguarded (r.bounceRng);
    const double degrees = 10.0 + static_cast<double> ((r.bounceRng >> 1) % 50001u) / 1000.0;
    double angle = degrees * 0.0174532925199433;
    if ((r.bounceRng & 1u) == 0)
        angle = -angle;

    const int degree = scaleDegree (v.note.midi, r.engine.root, r.engine.scale);
    bool bounced = false;
    // At most 128 rebounds are allowed. A voice already at 128 is retired, however hard it would
    // bounce.
    if (v.bounces <= 127)
    {
        // Low scale degrees bounce less. Degree 0 takes 0.052 off the material's squared
        // restitution, and degree 11 takes only 0.008.
        const double restitution =
            std::clamp (static_cast<double> (s.bounce), 0.0, 1.0) *
            std::sqrt (std::max (
                material.restitution * material.restitution - 0.08 * (0.65 - 0.05 * clampInt (degree, 0, 11)), 0.0));
        // Dividing the angle by π/3 keeps it within ±1, so the tilt reaches the full roughness at
        // 60 degrees.
        const double tilt = angle / 1.0471975512 * material.roughness;
        bounced = v.flight.rebound (restitution, s.gravity, s.height, tilt, material.friction);
    }

    if (bounced)
    {
        v.state = Voice::Flying;
        ++v.bounces;
    }
    else
    {
        // A grain that does not rebound goes back to one of 8 slots 22 apart from x 103. It drifts
        // right for odd voices and left for even ones, slower when heavier: weight 4 gives 35 / 2
        // = 17.5.
        auto& p = r.tank.particles[j];
        const double rootW = std::sqrt (static_cast<double> (std::max (p.weight, 1)));
        p.x = 103.0 + 22.0 * (j % 8);
        p.y = 74.0 + p.radius();
        p.vx = (j % 2 == 1) ? 35.0 / rootW : -35.0 / rootW;
        p.vy = 0.0;
        v.state = Voice::Idle;
        v.flight.airborne = false;
        v.flight.y = v.flight.vy = v.flight.x = v.flight.vx = 0.0;
    }

    r.lastMidi = v.note.midi;
    r.lastTicks = v.note.ticks;
    // The gate is the note's ticks in units times the gate setting, never under 2 ms. The holdoff
    // keeps the next impact at least 2 ms later.
    r.gateLength = std::max (v.unitLength * v.note.ticks * static_cast<double> (s.gate), 0.002);
    r.holdoff = 0.002;
    r.impactFlash = 1.0;
    return true;
}

/** Runtime::step, plainly. */
inline bool step (Runtime& r, double dt, const Settings& s, bool external, bool tick)
{
    auto& voices = r.changeVoices();
    using Voice = Runtime::Voice;
    const int count = clampInt (r.engine.count, 1, 16);
    // Divider 0..4 makes each external tick worth 1, 1/2, 1/4, 1/8 or 1/16 of a unit.
    const double mult = static_cast<double> (1 << clampInt (s.divider, 0, 4));
    const double unitLength = Runtime::unitLengthFor (s);

    // Turning randomness off ends any burst and caps a long wait at 4 units.
    if (s.random == 0.0f && r.lastRandom > 0.0f)
    {
        r.clock.burst = 0;
        r.countdown = std::min (r.countdown, 4.0);
    }
    r.lastRandom = s.random;

    if (!external)
        r.countdown -= dt / unitLength;
    else if (tick)
        r.countdown -= 1.0 / mult;

    if ((!external || tick) && r.countdown <= 0.0)
        releaseGrain (r, s, unitLength, external);

    r.physicsClock += dt;
    // At most one tank tick runs per sample, and the remainder carries over, so the tank averages
    // 240 ticks a second.
    if (r.physicsClock >= 1.0 / 240.0)
    {
        r.physicsClock -= 1.0 / 240.0;
        tickTank (r, s);
    }

    for (int j = 0; j < count; ++j)
    {
        auto& v = voices[j];
        if (v.state == Voice::Flying && v.flight.airborne)
            v.flight.move (dt, s.gravity, s.height, s.longBounce && v.bounces >= 1);
    }

    reference::collideFlights (voices, count, r.engine.root, r.engine.scale, s.height, s.longBounce);

    // Scanning in voice order queues simultaneous landings lowest voice first.
    for (int j = 0; j < count; ++j)
    {
        auto& v = voices[j];
        if (v.state != Voice::Flying || v.flight.airborne)
            continue;

        v.state = Voice::Landed;
        if (r.queueSize < 16)
        {
            r.impactQueue[(r.queueHead + r.queueSize) % 16] = j;
            ++r.queueSize;
        }
    }

    // A new engine generation lights the bank flash, which otherwise fades at 3 per second.
    if (r.engine.generation != r.seenGeneration)
    {
        r.seenGeneration = r.engine.generation;
        r.bankFlash = 1.0;
    }
    else
    {
        r.bankFlash = std::max (r.bankFlash - 3.0 * dt, 0.0);
    }

    const double holdoffNext = r.holdoff - dt;
    r.holdoff = holdoffNext > 0.0 ? holdoffNext : 0.0;
    r.impactFlash = std::max (r.impactFlash - 4.0 * dt, 0.0);

    // The decision uses the unclamped value. From a holdoff of 0 it is −dt, so a landing can fire
    // at once, while each fire leaves 2 ms to run down.
    if (holdoffNext > 0.0 || r.queueSize == 0)
        return false;

    return fireImpact (r, s);
}

} // namespace vesk::reference
