// The grain simulation as the processor sees it: the note engine, the tank, sixteen voices with their
// flights, the release clock that decides when the next grain is called, and the queue of impacts.
//
// The processor calls configure once per block with the settings snapshot, step once per audio sample, and
// reset whenever the simulation restarts; step returns true on exactly the samples on which a note starts,
// and the note is then in lastMidi and gateLength. All of it runs on the audio thread (or on the state
// loader's thread under the processor's callback lock). It is a plain value: fixed arrays of 16, no
// allocation after construction, freely copyable.
//
// Between samples the flights of the grains in the air live in the airspace's vector lanes, not in their voices
// (Airspace.h): the voices are brought up to date only when something reads them, through voicesNow().
#pragma once

#include "simulation/Airspace.h"
#include "simulation/Engine.h"
#include "simulation/Flight.h"
#include "simulation/Settings.h"
#include "simulation/Tank.h"

#include <cstdint>

namespace vesk
{

/** Decides the wait before the next grain is called, in release units: a steady 4 without randomness,
    otherwise free waits and bursts of quick notes ending in a long rest. */
struct ReleaseClock
{
    /** The wait until the next release, in release units. random is the "Clock randomness" (clamped to
        0..1); external (a MIDI clock drives releases) quantises to whole units instead of halves. */
    double next (float random, bool external) noexcept;

    uint32_t rng = 1;  // unguarded xorshift state, kept odd by the runtime's reset
    int32_t burst = 0; // notes still to come in a running burst
};

/** Waits of a burst, in release units. */
inline constexpr double BURST_STEPS[3] = {0.5, 1.0, 1.5};

/** Waits outside a burst, in release units. */
inline constexpr double FREE_STEPS[10] = {0.5, 1.0, 1.5, 2.0, 3.0, 4.0, 6.0, 8.0, 12.0, 16.0};

class Runtime
{
public:
    /** One grain's voice: the note it carries and its flight onto the plate. */
    struct Voice
    {
        /** Voice states, stored as int32 in state. */
        enum State : int32_t
        {
            Idle = 0,   // resting in the tank
            Called = 1, // steered to the chute for its note
            Flying = 2, // falling or bouncing
            Landed = 3  // on the plate, its impact queued
        };

        Flight flight;
        Note note;
        double unitLength = 0.125; // seconds per release unit when the grain was called
        int32_t state = Idle;
        int32_t bounces = 0; // successful rebounds since the grain was called
    };

    /** Builds the engine from seed 1, the tank and the voices, then resets. */
    Runtime() noexcept;

    /** Applies the bank settings (grains, root, scale, range, clamped), the draw mode and the repeat length.
        A change of the bank settings rebuilds the bank from the same seed and resets; returns true then.
        A change of repeat drops a pending note but does not restart. Audio thread, once per block. */
    bool configure (const Settings& settings) noexcept;

    /** Restarts from the engine's seed: all grains back in the tank, clocks and queue cleared, the same deal
        as the last restart. Bank, history and phrase are kept. */
    void reset() noexcept;

    /** Advances by one audio sample of dt seconds (1 / sample rate). external: a MIDI clock drives the
        releases, and tick marks a sample on which one of its sixteenth steps falls. Returns true when a note
        starts now; lastMidi, lastTicks and gateLength then describe it. Audio thread. */
    bool step (double dt, const Settings& settings, bool external, bool tick) noexcept;

    /** Seconds per release unit (a sixteenth note times 2^divider) at the given tempo. */
    static double unitLengthFor (const Settings& settings) noexcept;

    using Voices = Voice[16];

    /** The voices as they stand now: voice i belongs to grain i. The flights of the grains in the air are
        written from the airspace's lanes into their voices first, so this is the one way to read the voices
        from outside the step (the processor's snapshot, the tests, the tools). Changes nothing the simulation
        goes on from; the same thread as step, or under the same lock. */
    const Voices& voicesNow() const noexcept;

    /** The voices, brought up to date as by voicesNow(), to be written from outside (a test placing a grain in
        flight); call voicesChanged() once they are written. */
    Voices& changeVoices() noexcept;

    /** Re-reads which grains are in the air after a voice's state, note, bounces or flight, or the engine's
        count, was written from outside through changeVoices(). The runtime keeps that record itself between
        samples; nothing it does on its own needs this. */
    void voicesChanged() noexcept;

    Engine engine{1};
    Tank tank;
    ReleaseClock clock;
    int32_t impactQueue[16]{}; // ring buffer of landed voice indices
    int32_t queueHead = 0;
    int32_t queueSize = 0;
    int32_t lastMidi = 48;     // MIDI note of the last note fired
    int32_t lastTicks = 0;     // its ticks
    double physicsClock = 0.0; // seconds not yet consumed by tank ticks
    double countdown = 0.0;    // release units until the next release
    double holdoff = 0.0;      // seconds before the next impact may fire
    double impactFlash = 0.0;  // 1 at each impact, falling by 4 per second
    double gateLength = 0.0;   // seconds, the gate of the last note fired
    bool pending = false;      // a drawn note is waiting for its grain
    Note pendingNote;
    float lastRandom = 0.0f; // "Clock randomness" at the previous step
    uint32_t bounceRng = 1;  // unguarded xorshift state for the random tilt of impacts
    uint64_t seenGeneration = 0;
    double bankFlash = 0.0; // 1 when the bank was rebuilt or mutated, falling by 3 per second

private:
    /** The release clock's per-sample constants for one tempo, divider and sample period. */
    struct ClockRates
    {
        /** Rates that belong to their own key from the start, so that a first step with any values is
            compared against a true record. */
        ClockRates() noexcept { update (0.0, Settings()); }

        /** Whether these are the rates for dt and the settings' tempo and divider. */
        bool belongTo (double dt, const Settings& settings) const noexcept
        {
            return sameBits (dt, sampleTime) && sameBits (settings.tempo, tempo) && settings.divider == divider;
        }

        /** Works the rates out for dt and the settings' tempo and divider. */
        void update (double dt, const Settings& settings) noexcept;

        double sampleTime = 0.0;
        float tempo = 0.0f;
        int32_t divider = 0;
        double unitLength = 0.0;     // seconds per release unit
        double unitsPerSample = 0.0; // dt / unitLength, what the internal clock counts down per sample
        double unitsPerTick = 0.0;   // 1 / 2^divider, what an external step counts down
    };

    // The voices; the flights of those in the air lag behind the airspace's lanes between samples, and
    // voicesNow() writes them (hence mutable: bringing them up to date changes nothing the runtime goes on from).
    mutable Voices voices;
    Airspace airspace; // the flying voices, kept in step with their states, and their flights
    ClockRates rates;

    void releaseGrain (const Settings& settings, double unitLength, bool external) noexcept;
    void tickTank (const Settings& settings) noexcept;
    bool fireImpact (const Settings& settings) noexcept;
};

} // namespace vesk
