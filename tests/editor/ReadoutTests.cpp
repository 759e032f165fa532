// The display's read-outs and geometry as tables: the text each setting shows, a note's colour, the plate's
// height, a grain's place in flight, the shake after a tap, and the choice lists lined up with their sliders.
#include "editor/Layout.h"
#include "editor/Readouts.h"

#include <gtest/gtest.h>

namespace display = vesk::display;

namespace
{
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }
} // namespace

TEST (Readouts, SpellEverySettingAsTheDisplayShowsIt)
{
    const struct
    {
        juce::String shown, expected;
    } cases[] = {
        { display::clockRandomness (0.0f), "STEADY" },
        { display::clockRandomness (0.004f), "STEADY" },
        { display::clockRandomness (0.5f), "50%" },
        { display::clockRandomness (1.0f), "100%" },
        { display::bounce (0.0f), "SOFT" },
        { display::bounce (0.35f), "35%" },
        { display::drift (0.0f), "STILL" },
        { display::drift (0.006f), "1%" },
        { display::percent (0.8f), "80%" },
        { display::percent (0.0f), "0%" },
        { display::grainCount (11.6f), "12" },
        { display::tempo (119.6f), "120 BPM" },
        { display::rootName (0), "C" },
        { display::rootName (11), "B" },
        { display::scaleName (2), "MAJ PENT" },
        { display::scaleName (5), "CHROMATIC" },
        { display::octaves (2.0f), "2 OCT" },
        { display::weightFactor (0.0f), "x1" },
        { display::weightFactor (1.0f), "x2" },
        { display::weightFactor (2.0f), "x4" },
        { display::gravity (1.0f), "1.00x" },
        { display::gravity (0.05f), "0.05x" },
        { display::height (0.25f), "0.25m" },
        { display::height (3.0f), "3.00m" },
        { display::draw (0.0f), "FREE" },
        { display::draw (1.0f), "SHUFFLE" },
        { display::repeat (0.0f), "OFF" },
        { display::repeat (1.0f), "8 DRAWS" },
        { display::repeat (2.0f), "16 DRAWS" },
        { display::direction (-0.5f), utf8 ("L 15\xc2\xb0") },
        { display::direction (0.005f), "CENTER" },
        { display::direction (-0.009f), "CENTER" },
        { display::direction (1.0f), utf8 ("R 30\xc2\xb0") },
        { display::run (1.0f), "ON" },
        { display::run (0.0f), "OFF" },
        { display::dividerChoice (0), "/1" },
        { display::dividerChoice (4), "/16" },
        { display::materialName (0), "STEEL" },
        { display::materialName (4), "CONCRETE" },
        { display::bank (0, 2), "C MAJ PENT" },
        { display::bank (2, 0), "D MAJOR" },
        { display::phrase (8, 1.0f), "LOOP / 8" },
        { display::phrase (16, 0.0f), "LOOP / 16" },
        { display::phrase (0, 1.0f), "CAPTURING" },
        { display::phrase (0, 0.0f), "VESK TANK" },
        { display::footer (120.0f), "120.0 BPM / INTERNAL AUDIO" },
        { display::footer (97.26f), "97.3 BPM / INTERNAL AUDIO" },
        { display::status (0.5f, 3, false), "IMPACT" },
        { display::status (0.1f, 3, false), "FALL / 3" },
        { display::status (0.0f, 0, false), "BOUNCING" },
        // Without audio the tank stands still, so whatever it last showed is stale.
        { display::status (0.0f, 0, true), "NO AUDIO" },
        { display::status (0.5f, 3, true), "NO AUDIO" },
        { display::status (0.0f, 2, true), "NO AUDIO" },
        { display::lastNote (60, 6), "C4 / 1.50 BEATS" },
        { display::lastNote (61, 1), "C#4 / 0.25 BEATS" },
        { display::lastNote (11, 0), "B-1 / 0.00 BEATS" },
        { display::lastNote (127, 16), "G9 / 4.00 BEATS" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.shown, c.expected);
}

TEST (Readouts, ChoicesOutsideTheirTablesAreClamped)
{
    EXPECT_EQ (display::rootName (-1), "C");
    EXPECT_EQ (display::rootName (12), "B");
    EXPECT_EQ (display::scaleName (9), "CHROMATIC");
    EXPECT_EQ (display::materialName (-3), "STEEL");
    EXPECT_EQ (display::materialName (7), "CONCRETE");
    EXPECT_EQ (display::weightFactor (5.0f), "x4");
    EXPECT_EQ (display::dividerChoice (9), "/16");
}

TEST (Readouts, AGrainTakesTheColourOfItsScaleDegree)
{
    constexpr int d = 2, major = 0, minorPentatonic = 3, chromatic = 5;
    const struct
    {
        int midi, root, scale;
        juce::uint32 expected;
    } cases[] = {
        { 62, d, major, 0xFFFF7079 },  // the root is always the first colour
        { 74, d, major, 0xFFFF7079 },  // in any octave
        { 63, d, major, 0xFFFFBE53 },  // D#, outside the scale: the colour of pitch class 1
        { 64, d, major, 0xFFFFBE53 },  // E, the second degree
        { 73, d, major, 0xFFFF89D3 },  // C#, the seventh degree
        { 65, 0, minorPentatonic, 0xFF70DB7D }, // F, the third degree of five
        { 71, 0, minorPentatonic, 0xFFDDD2BE }, // B, outside: pitch class 11
        { 71, 0, chromatic, 0xFFDDD2BE },
        { 1, 2, major, 0xFFFF89D3 },   // below the root's pitch class: taken modulo 12 upward
        { 62, d, 9, 0xFFFF7079 },      // a scale out of range is clamped (to chromatic)
        { 63, d, -4, 0xFFFFBE53 },     // or to major
    };

    for (const auto& c : cases)
        EXPECT_EQ (display::degreeColour (c.midi, c.root, c.scale).getARGB(), c.expected)
            << "note " << c.midi << " root " << c.root << " scale " << c.scale;
}

TEST (Readouts, PlateColoursAreOpaqueAndClamped)
{
    EXPECT_EQ (display::plateColour (0).getARGB(), 0xFF91A4ADu);
    EXPECT_EQ (display::plateColour (3).getARGB(), 0xFF464E51u);
    EXPECT_EQ (display::plateColour (4).getARGB(), 0xFF969187u);
    EXPECT_EQ (display::plateColour (-1).getARGB(), 0xFF91A4ADu);
    EXPECT_EQ (display::plateColour (5).getARGB(), 0xFF969187u);
}

TEST (Readouts, ThePlateSinksWithTheDropHeight)
{
    EXPECT_FLOAT_EQ (display::plateY (0.25f), 138.0f);
    EXPECT_FLOAT_EQ (display::plateY (3.0f), 163.0f);
    EXPECT_FLOAT_EQ (display::plateY (1.625f), 150.5f);
}

TEST (Readouts, AGrainInFlightFallsFromTheSpoutOntoThePlate)
{
    const auto plate = display::plateY (1.0f);
    const struct
    {
        float fall, lateral;
        int weight;
        float x, y;
    } cases[] = {
        { 0.0f, 0.0f, 1, 180.0f, 117.0f + 2.15f },           // just below the spout
        { -0.2f, 0.0f, 1, 180.0f, 117.0f + 2.15f },          // never above it
        { 1.0f, -1.0f, 4, 140.0f, plate - 2.6f },            // resting on the plate, its left end
        { 1.5f, 1.0f, 4, 220.0f, plate - 2.6f },             // never below it
        { 0.5f, 0.5f, 16, 200.0f, (117.0f + plate) / 2.0f }, // half way, edge to edge
        { 1.0f, 0.0f, 40, 180.0f, plate - 4.4f },            // weights above 16 draw as 16
    };

    for (const auto& c : cases)
    {
        const auto at = display::flightPosition (c.fall, c.lateral, c.weight, plate);
        EXPECT_FLOAT_EQ (at.x, c.x) << "fall " << c.fall;
        EXPECT_NEAR (at.y, c.y, 1.0e-4f) << "fall " << c.fall;
    }

    // A landed grain touches the plate's top edge.
    const auto landed = display::flightPosition (1.0f, 0.0f, 7, plate);
    EXPECT_NEAR (landed.y + display::grainRadius (7), plate, 1.0e-4f);
}

TEST (Readouts, TheHopperShakesForFourSecondsAfterATap)
{
    const struct
    {
        double sinceTap;
        float shake;
    } cases[] = {
        { -0.001, 0.0f }, { 0.0, 1.0f },  { 1.0, 1.0f }, { 2.8, 1.0f }, { 3.4, 0.5f },
        { 3.94, 0.05f },  { 4.0, 0.0f },  { 10.0, 0.0f },
        { 5000.0 + 10.0, 0.0f }, // before any tap the tap time is -10 s: long past
    };

    for (const auto& c : cases)
        EXPECT_NEAR (display::shake (c.sinceTap), c.shake, 1.0e-5f) << c.sinceTap << " s after the tap";

    // At rest nothing moves: no transform, and the grains stay where the tank has them.
    EXPECT_TRUE (display::shakeTransform (1.234, 0.0f).isIdentity());
    EXPECT_EQ (display::shakenGrain ({ 100.0f, 80.0f }, 3, 1.234, 0.0f), juce::Point<float> (100.0f, 80.0f));
}

TEST (Readouts, TheSplashHopsAboveTheHopperOnlyWhileItShakes)
{
    for (int k = 0; k < 8; ++k)
    {
        EXPECT_FLOAT_EQ (display::splashDot (k, 1.7, 0.0f).y, 72.0f);
        for (double t = 0.0; t < 4.0; t += 0.05)
        {
            const auto dot = display::splashDot (k, t, 1.0f);
            EXPECT_LE (dot.y, 72.0f + 1.0e-4f);
            EXPECT_GE (dot.y, 72.0f - 22.0f - 1.0e-4f);
            EXPECT_NEAR (dot.x, 180.0f + 17.0f * ((float) k - 3.5f), 8.0001f);
        }
    }
}

TEST (Readouts, TheChuteDeflectorTiltsThirtyDegreesPerUnit)
{
    const auto down = display::deflectorEnd ({ 169.0f, 117.0f }, 0.0f);
    EXPECT_NEAR (down.x, 169.0f, 1.0e-5f);
    EXPECT_NEAR (down.y, 124.0f, 1.0e-5f);

    const auto right = display::deflectorEnd ({ 191.0f, 117.0f }, 1.0f);
    EXPECT_NEAR (right.x, 191.0f + 3.5f, 1.0e-4f);
    EXPECT_NEAR (right.y, 117.0f + 7.0f * std::sqrt (3.0f) / 2.0f, 1.0e-4f);
}

TEST (Readouts, TheGateMeterFillsItsWellFromTheBottom)
{
    EXPECT_EQ (display::gateBar (1.0f), juce::Rectangle<float> (397.0f, 120.0f, 6.0f, 42.0f));
    EXPECT_EQ (display::gateBar (0.5f), juce::Rectangle<float> (397.0f, 141.0f, 6.0f, 21.0f));
    EXPECT_TRUE (display::gateBar (0.0f).isEmpty());
}

TEST (Readouts, ChoiceListRowsLineUpWithTheThumbsOfTheirSliders)
{
    // Each reversed slider's thumb travels from 8 pixels below its top to 8 above its bottom, in four steps; its
    // list row, 9 units high, must be centred within half a unit of the thumb.
    const struct
    {
        int control;
        float firstRow;
    } lists[] = { { 15, 105.0f }, { 14, 210.0f } }; // "Plate material", "Divide"

    for (const auto& list : lists)
    {
        const auto& bounds = vesk::layout::SIMULATION_CONTROLS[(size_t) list.control].bounds;
        for (int i = 0; i < 5; ++i)
        {
            const auto thumbPixels = (float) bounds.y + 8.0f + (float) (bounds.height - 16) * (float) i / 4.0f;
            const auto rowCentre = (float) display::listRow (list.firstRow, i) + 4.5f;
            EXPECT_LE (std::abs (rowCentre - thumbPixels / 2.0f), 0.5f)
                << vesk::layout::SIMULATION_CONTROLS[(size_t) list.control].name << " row " << i;
        }
    }
}

TEST (Readouts, TheBottomRowHasEightEvenColumns)
{
    EXPECT_FLOAT_EQ (display::bottomColumn (0), 55.0f);
    EXPECT_NEAR (display::bottomColumn (1), 112.14f, 0.005f);
    EXPECT_NEAR (display::bottomColumn (5), 340.71f, 0.005f);
    EXPECT_FLOAT_EQ (display::bottomColumn (7), 455.0f);
}
