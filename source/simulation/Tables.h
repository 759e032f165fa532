// Constant tables shared by the simulation and the editor: scales, plate materials and display names.
//
// The scales decide the pitches of the bank and each note's scale degree (which changes how readily a grain
// bounces); the plate materials decide how an impact rebounds and how the editor paints the plate.
#pragma once

#include <cstdint>

namespace vesk
{

/** Number of used entries in each row of SCALES. */
inline constexpr int32_t SCALE_SIZES[6] = {7, 7, 5, 5, 7, 12};

/** Semitone offsets of each scale, indexed by the "Scale" choice; only the first SCALE_SIZES[row] are used. */
inline constexpr int32_t SCALES[6][12] = {
    {0, 2, 4, 5, 7, 9, 11, 0, 0, 0, 0, 0}, // Major
    {0, 2, 3, 5, 7, 8, 10, 0, 0, 0, 0, 0}, // Minor
    {0, 2, 4, 7, 9, 0, 0, 0, 0, 0, 0, 0},  // Major pentatonic
    {0, 3, 5, 7, 10, 0, 0, 0, 0, 0, 0, 0}, // Minor pentatonic
    {0, 2, 3, 5, 7, 9, 10, 0, 0, 0, 0, 0}, // Dorian
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11} // Chromatic
};

/** Pitch-class names, indexed by pitch class 0 = C .. 11 = B. */
inline constexpr const char* ROOT_NAMES[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

/** Short scale names for the display, indexed like SCALES. */
inline constexpr const char* SCALE_SHORT[6] = {"MAJOR", "MINOR", "MAJ PENT", "MIN PENT", "DORIAN", "CHROMATIC"};

/** One plate material. restitution, friction and roughness (the largest surface tilt of an impact, in
    radians) shape the bounce; colour is opaque 0xAARRGGBB, ready for the editor's colour type. */
struct PlateMaterial
{
    const char* name;
    double restitution;
    double friction;
    double roughness;
    uint32_t colour;
};

/** The five plates, indexed by the "Plate material" choice. */
inline constexpr PlateMaterial PLATE_MATERIALS[5] = {
    {"STEEL", 0.88, 0.2, 0.14, 0xff91a4adu},    {"WOOD", 0.4, 0.4, 0.28, 0xff9b6f41u},
    {"PLASTIC", 0.7, 0.3, 0.22, 0xff69a3bcu},   {"RUBBER", 0.97, 0.8, 0.2, 0xff464e51u},
    {"CONCRETE", 0.6, 0.65, 0.35, 0xff969187u},
};

namespace detail
{
struct DegreeTable
{
    int32_t degree[6][12];
};

/** For each scale and pitch class: the first position of the scale holding it, or the pitch class itself. */
constexpr DegreeTable makeDegreeTable() noexcept
{
    DegreeTable table{};
    for (int s = 0; s < 6; ++s)
    {
        for (int pc = 0; pc < 12; ++pc)
        {
            table.degree[s][pc] = pc;
            for (int k = SCALE_SIZES[s] - 1; k >= 0; --k)
                if (SCALES[s][k] == pc)
                    table.degree[s][pc] = k;
        }
    }
    return table;
}

inline constexpr DegreeTable DEGREES = makeDegreeTable();
} // namespace detail

/** Scale degree of a MIDI note in the given root (0..11) and scale (clamped to 0..5): the first position
    of the scale holding the note's pitch class, or the pitch class itself (0..11) when it is not in the scale.
    A table lookup, since the flight collisions ask for it for every grain on every sample. */
constexpr int32_t scaleDegree (int32_t midi, int32_t root, int32_t scale) noexcept
{
    int32_t pc = (midi - root) % 12;
    if (pc < 0)
        pc += 12;

    const int32_t s = scale < 0 ? 0 : (scale > 5 ? 5 : scale);
    return detail::DEGREES.degree[s][pc];
}

} // namespace vesk
