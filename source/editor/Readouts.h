// What the display says and where it draws it, as small pure functions: every read-out's text from the values it
// shows, the colour of a grain from its note, and the geometry of the tank (the plate's height, a grain in
// flight, the shaking hopper and its splash, the rows of the choice lists). The painted display calls these, and
// the tests check them as tables without painting. Positions are in display units of two pixels; tank positions
// are in the tank's own frame, 75 units left of the display's. Any thread; nothing here keeps state.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vesk::display
{
//==============================================================================
// Read-outs beside the controls. Parameter values arrive raw, in their own ranges; choices are rounded.

juce::String clockRandomness (float random); // "STEADY", or "50%"
juce::String bounce (float bounce);          // "SOFT", or "50%"
juce::String percent (float amount);         // 0.8 -> "80%"
juce::String grainCount (float grains);      // "12"
juce::String tempo (float bpm);              // the tempo in force, rounded: "120 BPM"
juce::String rootName (int root);            // "C" .. "B"; out of range is clamped
juce::String scaleName (int scale);          // "MAJOR" .. "CHROMATIC"; out of range is clamped
juce::String octaves (float range);          // "2 OCT"
juce::String weightFactor (float weight);    // choice 0, 1, 2 -> "x1", "x2", "x4"
juce::String drift (float drift);            // "STILL", or "40%"
juce::String gravity (float gravity);        // "1.00x"
juce::String height (float height);          // "0.25m"
juce::String draw (float draw);              // "FREE" or "SHUFFLE"
juce::String repeat (float repeat);          // "OFF", "8 DRAWS", "16 DRAWS"
juce::String direction (float direction);    // "CENTER", "L 15°", "R 30°": the chute's tilt, 30° per unit
juce::String run (float run);                // "ON" or "OFF"
juce::String dividerChoice (int index);      // "/1", "/2", "/4", "/8", "/16"
juce::String materialName (int index);       // "STEEL" .. "CONCRETE"; out of range is clamped

/** The header inside the tank window, left: the root and scale of the bank in play, "C MAJ PENT". */
juce::String bank (int root, int scale);

/** The header inside the tank window, right: "LOOP / 8" while a phrase repeats, else "CAPTURING" while repeat
    is on, else "VESK TANK". */
juce::String phrase (int phraseLength, float repeat);

/** The footer: "120.0 BPM / INTERNAL AUDIO". */
juce::String footer (float bpm);

/** The status under the tank: "NO AUDIO" while no audio block arrives (the tank stands still, whatever it
    shows), else "IMPACT" while the flash is bright, else "FALL / n" with the grains in the air, else "BOUNCING". */
juce::String status (float impactFlash, int grainsInFlight, bool noAudio);

/** The last note played: "C4 / 1.50 BEATS" for note 60 lasting 6 sixteenths. */
juce::String lastNote (int midi, int ticks);

//==============================================================================
// Colours.

/** Twelve colours, one per scale degree (or, outside the scale, per pitch class), the same in every style. */
inline constexpr juce::uint32 DEGREE_COLOURS[12] = { 0xFFFF7079, 0xFFFFBE53, 0xFF70DB7D, 0xFF57D7E2,
                                                     0xFF819FFF, 0xFFC68FFF, 0xFFFF89D3, 0xFFDFE67D,
                                                     0xFF5BB59F, 0xFFF49D75, 0xFFABBFDB, 0xFFDDD2BE };

/** A note's colour in the bank's root and scale: the root is always the first colour; a note outside the scale
    borrows the colour of its pitch class number. */
juce::Colour degreeColour (int midi, int root, int scale);

/** The plate's colour for a material index, clamped to the five materials; always opaque. */
juce::Colour plateColour (int material);

//==============================================================================
// Geometry of the frame and its lists.

/** x of column k (0 to 7) of the bottom row: eight columns evenly from 55 to 455. */
float bottomColumn (int k);

/** Top of row i of a choice list whose first row's top is nominally `first`: the rows are 12.75 units apart,
    like the thumb stops of the slider beside them, each rounded to a whole unit. */
int listRow (float first, int i);

//==============================================================================
// Geometry of the tank, in the tank's frame.

/** The hopper's outline, closed: a box over a funnel narrowing to a spout whose bottom is at `spoutBottom`
    (117 as drawn; the editor's click target reaches lower). */
juce::Path hopperOutline (float spoutBottom);

/** Top of the plate for a drop height: 138 at the lowest height 0.25, 163 at the highest, 3. */
float plateY (float height);

/** Radius of a grain of a weight: heavier grains are larger, up to weight 16. */
float grainRadius (int weight);

/** Centre of a grain in flight: fall 0 just below the spout, 1 resting on the plate (clamped between), and
    lateral -1..1 across the plate. */
juce::Point<float> flightPosition (float fall, float lateral, int weight, float plateTop);

/** The shake of the hopper `sinceTap` seconds after a click on it: full for 2.8 s, fading to nothing at 4 s,
    and nothing before a click or at a negative time. */
float shake (double sinceTap);

/** The transform that shakes the hopper, its grains and the splash (not the plate), in the tank's frame. */
juce::AffineTransform shakeTransform (double sinceTap, float shake);

/** Where a grain of the hopper is drawn while it shakes: pulled toward a point jittering around the hopper's
    middle, the more so the stronger the shake. */
juce::Point<float> shakenGrain (juce::Point<float> position, int index, double sinceTap, float shake);

/** Centre of splash dot k (0 to 7), hopping above the hopper while it shakes. */
juce::Point<float> splashDot (int k, double sinceTap, float shake);

/** Point j (0 to 12) of agitation swirl arc k (0 to 2) at a tank time: three arcs of a flat ellipse turning
    around the middle of the hopper at 1.5 rad per second. */
juce::Point<float> swirlPoint (int k, int j, float tankTime);

/** The far end of a deflector line from `spoutCorner`, 7 units along the chute's tilt for a direction. */
juce::Point<float> deflectorEnd (juce::Point<float> spoutCorner, float direction);

/** The gate meter's bar for a level 0..1, growing upward from y 162 inside its well; empty at 0. */
juce::Rectangle<float> gateBar (float level);
} // namespace vesk::display
