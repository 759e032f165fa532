// The display's texts, colours and positions, computed from plain values.
#include "Readouts.h"

#include "simulation/Tables.h"

#include <cmath>

namespace vesk::display
{
namespace
{
// Builds a String that reads its bytes as UTF-8; the direction read-out uses it for its suffix.
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

int rounded (float value) { return juce::roundToInt (value); }

// The amount is a fraction, so 0.8 becomes 80 and reads "80%", and 0.004 rounds to "0%".
juce::String roundedPercent (float amount) { return juce::String (rounded (amount * 100.0f)) + "%"; }

// A choice read from a raw value, kept inside its table.
int clampedIndex (int index, int size) { return juce::jlimit (0, size - 1, index); }

// In C++, -1 % 12 is -1, so adding 12 and taking % 12 again maps every note into 0..11: -1 gives
// 11, 13 gives 1 and 60 gives 0.
int pitchClass (int midi) { return ((midi % 12) + 12) % 12; }

// There are six scales, so an index of -3 becomes 0 and 9 becomes 5.
int clampedScale (int scale) { return clampedIndex (scale, 6); }
} // namespace

// Below 0.005 the percentage would round to "0%", so the word takes the place of every value that
// would read zero; bounce and drift use the same threshold.
juce::String clockRandomness (float random) { return random < 0.005f ? "STEADY" : roundedPercent (random); }
juce::String bounce (float bounce) { return bounce < 0.005f ? "SOFT" : roundedPercent (bounce); }
juce::String percent (float amount) { return roundedPercent (amount); }
juce::String grainCount (float grains) { return juce::String (rounded (grains)); }
juce::String tempo (float bpm) { return juce::String (rounded (bpm)) + " BPM"; }
juce::String rootName (int root) { return vesk::ROOT_NAMES[clampedIndex (root, 12)]; }
juce::String scaleName (int scale) { return vesk::SCALE_SHORT[clampedScale (scale)]; }
juce::String octaves (float range) { return juce::String (rounded (range)) + " OCT"; }
// The weight choice is rounded, clamped to 0..2 and used as a shift: 1.6 becomes 2 and reads "x4",
// 5 also reads "x4", and -1 reads "x1".
juce::String weightFactor (float weight) { return "x" + juce::String (1 << clampedIndex (rounded (weight), 3)); }
juce::String drift (float drift) { return drift < 0.005f ? "STILL" : roundedPercent (drift); }
// Two decimals, so 1 reads "1.00x" and 0.05 reads "0.05x"; height formats the same way.
juce::String gravity (float gravity) { return juce::String (gravity, 2) + "x"; }
juce::String height (float height) { return juce::String (height, 2) + "m"; }
// Switches and two-entry choices arrive as 0 or 1, so 0.5 separates them.
juce::String draw (float draw) { return draw > 0.5f ? "SHUFFLE" : "FREE"; }
juce::String run (float run) { return run > 0.5f ? "ON" : "OFF"; }
// The index is clamped to 0..4 before the shift, so 3 reads "/8" and anything above 4 reads "/16".
juce::String dividerChoice (int index) { return "/" + juce::String (1 << clampedIndex (index, 5)); }
juce::String materialName (int index) { return vesk::PLATE_MATERIALS[clampedIndex (index, 5)].name; }

juce::String repeat (float repeat)
{
    // The three repeat choices arrive as 0, 1 or 2, and each takes the band around it: 0.4 reads
    // "OFF", 1.0 "8 DRAWS" and 2.0 "16 DRAWS".
    if (repeat < 0.5f)
        return "OFF";
    return repeat < 1.5f ? "8 DRAWS" : "16 DRAWS";
}

juce::String direction (float direction)
{
    // The magnitude sets the angle and the sign picks the side: -0.5 gives size 0.5, rounded to
    // 15, and reads "L 15" followed by the suffix.
    const auto size = std::abs (direction);
    if (size < 0.01f)
        return "CENTER";
    return juce::String (direction < 0.0f ? "L " : "R ") + juce::String (rounded (size * 30.0f)) + utf8 ("\xc2\xb0");
}

juce::String bank (int root, int scale) { return rootName (root) + " " + scaleName (scale); }

juce::String phrase (int phraseLength, float repeat)
{
    // A nonzero phrase length takes precedence over the repeat switch, so a length of 8 reads
    // "LOOP / 8" whatever repeat is.
    if (phraseLength != 0)
        return "LOOP / " + juce::String (phraseLength);
    return repeat > 0.5f ? "CAPTURING" : "VESK TANK";
}

juce::String footer (float bpm) { return juce::String (bpm, 1) + " BPM / INTERNAL AUDIO"; }

juce::String status (float impactFlash, int grainsInFlight, bool noAudio)
{
    // The tests run in order of precedence: no audio hides an impact, and an impact hides the
    // count of grains in flight.
    if (noAudio)
        return "NO AUDIO";
    if (impactFlash > 0.1f)
        return "IMPACT";
    return grainsInFlight != 0 ? "FALL / " + juce::String (grainsInFlight) : "BOUNCING";
}

// For note 60, the pitch class is 0 and the octave is 60 / 12 - 1 = 4; with 6 ticks, 6 / 4 gives
// "1.50 BEATS".
juce::String lastNote (int midi, int ticks)
{
    // Ticks are sixteenth notes, so four make a beat; note 60 is C4.
    return juce::String (vesk::ROOT_NAMES[pitchClass (midi)]) + juce::String (midi / 12 - 1) + " / "
           + juce::String ((double) ticks / 4.0, 2) + " BEATS";
}

//==============================================================================
juce::Colour degreeColour (int midi, int root, int scale)
{
    // The scale is clamped before scaleDegree receives it, and that function's result indexes the
    // twelve colours.
    return juce::Colour (DEGREE_COLOURS[vesk::scaleDegree (midi, root, clampedScale (scale))]);
}

juce::Colour plateColour (int material)
{
    // withAlpha replaces whatever alpha the table's colour holds, so the plate is drawn opaque.
    return juce::Colour (vesk::PLATE_MATERIALS[clampedIndex (material, 5)].colour).withAlpha ((juce::uint8) 255);
}

//==============================================================================
float bottomColumn (int k) { return 55.0f + (float) k * 400.0f / 7.0f; }

// Each row is rounded from its exact position rather than added to the row before, so the error
// never builds beyond half a unit: first 20 and i 3 give 58.25, which rounds to 58.
int listRow (float first, int i) { return juce::roundToInt (first + 12.75f * (float) i); }

//==============================================================================
juce::Path hopperOutline (float spoutBottom)
{
    juce::Path path;
    // The box spans x 87 to 273 from y 68 to 89, then narrows to the spout between x 169 and 191
    // at y 112, and the spout drops to spoutBottom.
    path.startNewSubPath (87.0f, 68.0f);
    for (const auto& [x, y] : { std::pair { 273.0f, 68.0f }, { 273.0f, 89.0f }, { 191.0f, 112.0f },
                                { 191.0f, spoutBottom }, { 169.0f, spoutBottom }, { 169.0f, 112.0f }, { 87.0f, 89.0f } })
        path.lineTo (x, y);
    path.closeSubPath();
    return path;
}

// The plate sits 25 units lower across the whole height range: 0.25 gives 138, 3 gives 163 and 1
// gives about 144.8. Heights outside the range are not clamped.
float plateY (float height) { return 138.0f + (height - 0.25f) / 2.75f * 25.0f; }

// Weight 1 gives 2.15 and weight 16 gives 4.4; any heavier weight stays at 4.4.
float grainRadius (int weight) { return 2.0f + 0.15f * (float) std::min (weight, 16); }

juce::Point<float> flightPosition (float fall, float lateral, int weight, float plateTop)
{
    const auto r = grainRadius (weight);
    const auto top = 117.0f + r; // just below the spout
    const auto f = juce::jlimit (0.0f, 1.0f, fall);
    // The grain's bottom reaches the plate at fall 1 because the centre stops r above plateTop.
    // With r 2.15 and plateTop 144.8, fall 0.5 puts the centre at 119.15 + 0.5 × 23.5 ≈ 130.9.
    return { 180.0f + 40.0f * lateral, top + f * (plateTop - r - top) };
}

float shake (double sinceTap)
{
    if (sinceTap < 0.0 || sinceTap >= 4.0)
        return 0.0f;
    // (4 - t) / 1.2 stays at or above 1 until t = 2.8, and the min holds the shake there; at t =
    // 3.4 it is 0.5.
    return (float) std::min ((4.0 - sinceTap) / 1.2, 1.0);
}

juce::AffineTransform shakeTransform (double sinceTap, float shake)
{
    const auto t = sinceTap;
    // The rotation is about (180, 92) and the translation follows it. At full shake the angle
    // reaches at most 0.045 rad and the offset at most 3.5 units in x and 2 in y, each from its
    // own sine rate.
    const auto angle = (float) (shake * 0.045 * std::sin (47.0 * t));
    return juce::AffineTransform::rotation (angle, 180.0f, 92.0f)
        .translated ((float) (3.5 * shake * std::sin (71.0 * t)), (float) (2.0 * shake * std::sin (93.0 * t)));
}

juce::Point<float> shakenGrain (juce::Point<float> position, int index, double sinceTap, float shake)
{
    const auto t = sinceTap;
    const auto i = (double) index;
    // Each index gets its own frequency and phase, so the grains' targets move apart.
    const auto towardX = (float) (180.0 + 82.0 * std::sin (t * (9.0 + 0.71 * i) + 2.4 * i));
    const auto towardY = (float) (83.0 + 11.0 * std::sin (t * (13.0 + 0.43 * i) + 1.7 * i));
    // This is a linear blend: shake 0 leaves the position unchanged, and shake 1 puts the grain on
    // its target.
    return { position.x + (towardX - position.x) * shake, position.y + (towardY - position.y) * shake };
}

juce::Point<float> splashDot (int k, double sinceTap, float shake)
{
    const auto tf = (float) sinceTap;
    // p runs from 0 to 1 at 1.4 cycles per second, offset by 0.127 per dot. sin(pi p) rises from 0
    // to 1 and back, so each dot hops up to 22 units above y 72, scaled by the shake.
    const auto p = std::fmod (1.4f * tf + 0.127f * (float) k, 1.0f);
    // The dots are 17 units apart, centred on 180: k 0 sits at 120.5 and k 7 at 239.5, before an
    // 8-unit wobble.
    const auto x = 180.0f + 17.0f * ((float) k - 3.5f) + 8.0f * (float) std::sin (12.0 * sinceTap + k);
    const auto y = 72.0f - 22.0f * std::sin (juce::MathConstants<float>::pi * p) * shake;
    return { x, y };
}

juce::Point<float> swirlPoint (int k, int j, float tankTime)
{
    // 2.0944 spaces the three arcs a third of a turn apart. Each j steps 0.06 rad along its arc,
    // so points 0 to 12 cover 0.72 rad.
    const auto a = 2.0944f * (float) k + 1.5f * tankTime + 0.06f * (float) j;
    return { 180.0f + 70.0f * std::cos (a), 84.0f + 11.0f * std::sin (a) };
}

juce::Point<float> deflectorEnd (juce::Point<float> spoutCorner, float direction)
{
    // 30 degrees of tilt per unit of direction; straight down at 0.
    const auto theta = direction * juce::MathConstants<float>::pi / 6.0f;
    // x takes the sine and y the cosine, so theta 0 points straight down. Direction 1 gives 30°,
    // and the end lies about (3.5, 6.06) from the corner.
    return spoutCorner + juce::Point<float> (7.0f * std::sin (theta), 7.0f * std::cos (theta));
}

// Level 1 fills the well from y 120 to 162. Level 0 gives a zero-height bar at 162.
juce::Rectangle<float> gateBar (float level) { return { 397.0f, 162.0f - 42.0f * level, 6.0f, 42.0f * level }; }
} // namespace vesk::display
