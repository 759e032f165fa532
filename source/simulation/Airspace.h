// The grains in the air between the chute and the plate, as the runtime steps them once per audio sample:
// which voices are flying, the constants of their motion and collision bodies, and the bookkeeping that
// lets a sample in which no two grains touch skip the pair tests.
//
// Each sample every grain in the air moves, goes into display pixels and comes back out again (clamped to
// the plate and the chute mouth, landed when it reaches the plate), and only when some pair overlaps do
// the full relaxation passes run in between. That is exactly what the motion step followed by
// collideFlights does, with the same operations in the same order; only work that cannot change a result
// is left out. Since the way back depends on nothing but a grain's pixels, each grain goes back at once,
// and in a sample with contact all go back a second time from their relaxed pixels.
//
// The grains in the air sit side by side in FlightLanes, in voice order, so that two or four of them step as one
// vector. Between samples the truth about a grain in the air lives in the lanes, not in its voice: a sample
// moves the lanes alone, and a voice's flight lags behind until writeFlights() brings it up to date (the
// runtime's voicesNow(), which every reader outside the step goes through). A voice is current again whenever it
// leaves the air (landing writes its flight) and whenever the voices are read through writeFlights(); before the
// lanes read the flights again (a grain entering, the settings changing, a relaxation) they are written back.
//
// Skipping the pair tests rests on a list of near pairs, made from the grains' flights at the end of a
// sample. Every pair whose gap is at least nearGap pixels is left off it, and the list is given a life: the
// number of samples in which no grain, at its present speed and gaining speed from gravity, can travel
// half of nearGap. While the list lives only its pairs are tested. Nothing but the motion moves a grain
// between two samples, except a relaxation, a grain joining or a change of the settings the constants
// depend on (a shorter drop can put the plate above a rising grain, which is then held at it); each of
// those makes a new list.
#pragma once

#include "simulation/Flight.h"
#include "simulation/Settings.h"

#include <cstdint>

namespace vesk
{

class Airspace
{
public:
    /** Nothing in the air. */
    void clear() noexcept;

    /** Voice j has just been launched or has bounced: it moves with the others from the next call of step
        on. Its constants are worked out there, from its note, bounce count and flight as they are then. */
    void enter (int j) noexcept;

    /** Bit j set for each voice in the air (flying, with an airborne flight). */
    uint32_t members() const noexcept { return inAir; }

    /** How many grains in the air step side by side: 2, or 4 where the processor has 256-bit vectors (1 where the
        compiler offers no vectors at all); a width this machine cannot take falls back to the next narrower. Every
        width gives the same flights; the tests use this to hold each to the plain order. The widest this machine
        takes is the default. */
    void useGrainsAtOnce (int grainsWanted) noexcept;

    /** The widest useGrainsAtOnce takes on this machine. */
    static int widestGrainsAtOnce() noexcept;

    /** Writes the flights of the grains in the air from the lanes into their voices, which lag behind them
        between samples. Changes nothing the simulation goes on from: the lanes keep the same flights. */
    template <typename Voices>
    void writeFlights (Voices& voices) const noexcept;

    /** Moves every grain in the air through one sample of dt seconds and lets them collide, with the
        "Gravity", "Drop height" and "Bounce time" of settings and the engine's root and scale. Returns the
        voices that reached the plate; they have left the air, and their voices hold their flights. The flights
        of the grains still in the air stay in the lanes (see writeFlights). Audio thread, once per sample. */
    template <typename Voices>
    uint32_t step (Voices& voices, double dt, const Settings& settings, int root, int scale) noexcept;

private:
    /** Whether the per-grain constants were worked out for these conditions. */
    bool sameConditions (double dt, const Settings& settings, int root, int scale) const noexcept;

    /** Remembers new conditions: every grain's constants and the near list are out of date. */
    void adopt (double dt, const Settings& settings, int root, int scale) noexcept;

    /** Works out the motion and body of the stale grains from their voices. */
    template <typename Voices>
    void prepare (const Voices& voices) noexcept;

    /** Tests the grains in active (two or more, all in the air after this sample's motion and already given
        back to their flights) for contact; on contact relaxes them and gives them back again. fresh: the
        near list does not speak for them, so every pair is tested and a new list is made. Returns landed
        with the grains that land now. */
    template <typename Voices>
    uint32_t meet (Voices& voices, uint32_t active, uint32_t landed, bool fresh, double height) noexcept;

    /** Puts the grains in the air into the lanes, in voice order, with their flights and constants; the lanes
        write back what they hold first. */
    template <typename Voices>
    void arrange (Voices& voices) noexcept;

    /** Whether any pair of the grains in active overlaps. */
    bool anyContact (uint32_t active) const noexcept;

    /** Whether any pair of the grains in active on the near list overlaps. */
    bool nearContact (uint32_t active) const noexcept;

    /** Makes the near list of the grains in active from their pixels, and gives it its life. */
    void makeList (uint32_t active) noexcept;

    /** The number of samples after this one for which none of the grains in active can travel half of
        nearGap. */
    int32_t listLife (uint32_t active) const noexcept;

    uint32_t inAir = 0;   // voices in the air
    uint32_t stale = 0;   // voices in the air whose constants must be worked out before they move
    uint32_t listed = 0;  // voices the near list was made for
    uint32_t nearAny = 0; // voices with at least one pair on the near list
    int32_t lifeLeft = 0; // samples the near list still holds; 0 asks for a new one
    uint32_t near[16]{};  // for each listed grain i, the listed grains j > i close to it

    uint32_t arranged = 0; // voices in the lanes; a change of inAir asks for a new arrangement
    uint32_t held = 0;     // voices whose flights live in the lanes, ahead of the voices' own
    bool rearrange = true; // the lanes must read the flights and constants again
    int slotCount = 0;     // grains in the lanes
    int slotVoice[16]{};   // the voice in each slot
    int slotOf[16]{};      // the slot of each voice in the lanes
    FlightLanes lanes;
#if VESK_FLIGHT_QUADS
    bool quads = hasFlightQuads(); // four grains at a time where the processor has 256-bit vectors
#endif

    // The conditions the constants belong to, compared bit for bit. Until the first grain enters, they
    // need not be true: a grain's constants are worked out from them only after they were compared.
    double seenDt = 0.0;
    float seenGravity = 0.0f;
    float seenHeight = 0.0f;
    bool seenLongBounce = false;
    int seenRoot = 0;
    int seenScale = 0;

    FlightRecord records[16];
};

//==============================================================================
inline bool Airspace::sameConditions (double dt, const Settings& settings, int root, int scale) const noexcept
{
    return sameBits (dt, seenDt) && sameBits (settings.gravity, seenGravity) &&
           sameBits (settings.height, seenHeight) && settings.longBounce == seenLongBounce && root == seenRoot &&
           scale == seenScale;
}

template <typename Voices>
uint32_t Airspace::step (Voices& voices, double dt, const Settings& settings, int root, int scale) noexcept
{
    if (!sameConditions (dt, settings, root, scale))
        adopt (dt, settings, root, scale);

    if (stale != 0)
        prepare (voices);

    if (rearrange || arranged != inAir)
        arrange (voices);

    // Every sample uses up one sample of the near list's life.
    const bool listHolds = lifeLeft > 0;
    if (listHolds)
        --lifeLeft;

    const double height = settings.height;

    // Each grain goes back to its flight at once; in the rare sample in which two touch, all go back again
    // from their pixels, once they are relaxed. The grains step side by side in their lanes; a grain off the
    // common way steps alone, from its lane's flight and its record, in its voice, and its lane takes the result.
#if VESK_FLIGHT_QUADS
    const uint32_t written =
        quads ? stepFlightQuads (lanes, slotCount, height) : stepFlightPairs (lanes, slotCount, height);
#elif VESK_FLIGHT_PAIRS
    const uint32_t written = stepFlightPairs (lanes, slotCount, height);
#else
    const uint32_t written = 0; // slots the vector step wrote: none without vectors
#endif

    // Every voice in the air has a slot (the arrangement was brought up to date above).
    uint32_t landed = 0, active = inAir;
    for (uint32_t alone = ((1u << slotCount) - 1u) & ~written; alone != 0; alone &= alone - 1)
    {
        const int k = lowestBit (alone);
        const int j = slotVoice[k];
        auto& flight = voices[j].flight;
        lanes.writeFlight (k, flight);
        bool landsBack = false;
        if (!stepFlight (flight, records[j], height, landsBack))
        {
            landed |= 1u << j;
            active &= ~(1u << j);
            continue;
        }

        lanes.putFlight (k, flight);
        lanes.putPixels (k, records[j].pixels);
        if (landsBack)
            landed |= 1u << j;
    }

    // The lanes now hold this sample's flight of every grain still in the air.
    held = active;

    // A lone grain has nobody to touch. While the near list lives and knows every grain, it names the only
    // pairs that can.
    if ((active & (active - 1)) != 0)
    {
        const bool fresh = !listHolds || (active & ~listed) != 0;
        if (fresh || (active & nearAny) != 0)
            landed = meet (voices, active, landed, fresh, height);
    }

    inAir &= ~landed;
    held &= ~landed;
    return landed;
}

template <typename Voices>
void Airspace::writeFlights (Voices& voices) const noexcept
{
    for (uint32_t bits = held; bits != 0; bits &= bits - 1)
    {
        const int j = lowestBit (bits);
        lanes.writeFlight (slotOf[j], voices[j].flight);
    }
}

template <typename Voices>
void Airspace::arrange (Voices& voices) noexcept
{
    writeFlights (voices);
    held = 0;
    slotCount = 0;

    for (uint32_t bits = inAir; bits != 0; bits &= bits - 1)
    {
        const int j = lowestBit (bits);
        slotVoice[slotCount] = j;
        slotOf[j] = slotCount;
        lanes.put (slotCount, voices[j].flight, records[j]);
        ++slotCount;
    }

    arranged = inAir;
    rearrange = false;
}

template <typename Voices>
void Airspace::prepare (const Voices& voices) noexcept
{
    const double gravity = seenGravity;
    const double height = seenHeight;

    for (uint32_t bits = stale; bits != 0; bits &= bits - 1)
    {
        const int j = lowestBit (bits);
        const auto& v = voices[j];
        const bool slowed = seenLongBounce && v.bounces >= 1;
        records[j].motion = v.flight.motion (seenDt, gravity, height, slowed);
        records[j].body = FlightBody::make (v.note.weight, v.note.midi, slowed, seenRoot, seenScale, height);
    }

    stale = 0;
    rearrange = true;
}

template <typename Voices>
uint32_t Airspace::meet (Voices& voices, uint32_t active, uint32_t landed, bool fresh, double height) noexcept
{
    const bool contact = fresh ? anyContact (active) : nearContact (active);

    // From here on the voices' flights are worked on.
    if (contact || fresh)
        writeFlights (voices);

    if (contact)
    {
        for (uint32_t bits = active; bits != 0; bits &= bits - 1)
        {
            const int j = lowestBit (bits);
            records[j].pixels = lanes.pixels (slotOf[j]);
        }

        relaxFlights (records, active);

        // The relaxation writes the flights themselves; the lanes read them again before the next sample.
        rearrange = true;
        held = 0;

        for (uint32_t bits = active; bits != 0; bits &= bits - 1)
        {
            const int j = lowestBit (bits);
            auto& flight = voices[j].flight;
            flight.airborne = true;
            landed &= ~(1u << j);
            if (records[j].pixels.giveBack (flight, records[j].body, height, true))
                landed |= 1u << j;
        }
    }

    // Grains that were pushed about, or that the list did not know, start a new list from where they are
    // now: their flights as the next sample will take them up.
    if (fresh || contact)
    {
        const uint32_t flying = active & ~landed;
        for (uint32_t bits = flying; bits != 0; bits &= bits - 1)
        {
            const int j = lowestBit (bits);
            records[j].pixels = FlightPixels::of (voices[j].flight, records[j].body);
        }

        makeList (flying);
    }

    return landed;
}

} // namespace vesk
