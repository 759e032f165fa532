// The seeded note engine: the bank of pitches and weights the grains carry, the draws that pick the next
// note, the drift that mutates the bank, the history of played notes and the phrase that repeat loops.
//
// Everything random comes from one xorshift state started from the stored seed, so the same seed and the
// same grain count, root, scale and range always rebuild the same bank and deal the same notes. The engine
// is a plain value inside the runtime: fixed arrays, no allocation, no locking. During playback only the
// audio thread calls it; the state loader reads and writes its fields under the processor's callback lock.
#pragma once

#include <cstdint>

namespace vesk
{

/** One note of the note memory. Notes drawn by the engine have equal ticks and weight; a note read back
    from a saved state may not. */
struct Note
{
    int32_t midi = 48;  // MIDI note number, 48..107
    int32_t ticks = 1;  // length in release units, 1..64
    int32_t grain = 0;  // bank entry and grain that produced it, 0..count-1
    int32_t weight = 1; // that grain's weight, 1..64
};

/** One bank entry: the pitch and weight carried by one grain. */
struct BankEntry
{
    int32_t midi = 48;
    int32_t weight = 1;
};

class Engine
{
public:
    /** Sets every field to its default, then builds the bank from seed. */
    explicit Engine (uint32_t initialSeed = 1) noexcept;

    /** Rebuilds the bank from newSeed (0 counts as 1) with the current count, root, scale and range,
        forgets the history and the phrase and deals a fresh shuffle order. */
    void reseed (uint32_t newSeed) noexcept;

    /** The next note to release: the repeated phrase while one plays, else a drawn entry (dealt or free),
        possibly mutated first with probability drift (0..1). weightMultiplier counts as 1..4.
        The history is left alone: the runtime appends a note only when its grain hits the plate. */
    Note next (int weightMultiplier, float drift) noexcept;

    /** Gives entry index a pitch of the pool that no other used entry has, and exchanges its weight with
        another entry (or draws a fresh weight 1..16 when only one grain is in play). */
    void mutate (int index) noexcept;

    /** Appends a played note to the history (dropping the oldest beyond 16) and captures the phrase once
        repeat is on and enough notes have been played. */
    void append (const Note& note) noexcept;

    /** Applies a new repeat length (0 off, 8 or 16). Switching repeat on loops the most recent notes at once,
        even when fewer than length have been played; switching it off returns to drawing. */
    void repeat (int length) noexcept;

    /** Deals a new shuffle order of the count entries from rng. */
    void deal() noexcept;

    /** Size of the pitch pool for the current settings: whole octaves of the scale, at least range and
        enough for every grain to get its own pitch (at most 48). */
    int poolSize() const noexcept;

    /** Pitch of pool position k with the current root and scale. */
    int32_t poolPitch (int k) const noexcept;

    BankEntry bank[16];
    int32_t shuffleOrder[16]{};
    Note history[16];
    Note phrase[16];
    int32_t count = 8;        // grains in play, 1..16
    int32_t root = 0;         // 0 = C .. 11 = B
    int32_t scale = 2;        // row of SCALES
    int32_t range = 2;        // octaves, 1..4
    int32_t shufflePos = 0;   // next position in shuffleOrder
    int32_t historyCount = 0; // valid notes in history, oldest first
    int32_t phraseLength = 0; // 0 while no phrase plays
    int32_t phrasePos = 0;    // next index of phrase to play
    int32_t repeatLength = 0; // 0, 8 or 16
    uint32_t seed = 1;        // seed of the current bank, never below 1
    uint32_t rng = 1;         // state of the engine's generator
    uint64_t generation = 0;  // rises with every reseed and every mutation
    bool shuffle = true;      // true "Shuffle", false "Free"
};

} // namespace vesk
