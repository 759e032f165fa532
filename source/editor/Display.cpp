// The painted display under the controls: the frame with its per-style decorations, the captions and read-outs
// that spell out every setting, and in the middle the live tank: the hopper with its grains coloured by scale
// degree, the deflector and the agitation swirl, the plate at its height, the grains in flight, the impact and
// the meters beside it. Everything is drawn in display units of two pixels; the tank in the tank's own frame,
// 75 units to the right. Each paint loads the parameters and the processor's snapshot once, then draws from
// those values alone. Message thread.
#include "Editor.h"

#include "Readouts.h"
#include "processor/Parameters.h"
#include "simulation/Tables.h"

namespace
{
namespace display = vesk::display;
using juce::Colour;

// Fixed colours, the same in every style.
constexpr juce::uint32 lampOnArgb = 0xFF50FF73;  // the decay lamp lit, and the new-bank flash of the hopper
constexpr juce::uint32 lampOffArgb = 0xFF1C4827; // the decay lamp dark
constexpr juce::uint32 swirlArgb = 0xFF8AC5CD;
constexpr juce::uint32 meterWellArgb = 0xFF050B0D;

// Grain states of the snapshot.
constexpr int called = 1;
constexpr int flying = 2;

/** One grain as the snapshot shows it. */
struct Grain
{
    float tankX, tankY, fall, lateral;
    int midi, weight, state;
};

/** Everything one paint shows, loaded once with single atomic loads at its start. */
struct Frame
{
    int style = 0;
    double sinceTap = 0.0; // seconds since the last click on the hopper

    // Raw parameter values, each in its own range.
    float random, bounce, material, divider, grains, root, scale, range, gravity, weight, gate, drift, height,
        decay, draw, repeat, run;

    // The snapshot.
    float tempo, agitation, direction, impactFlash, plateHeight, gateLevel, tankTime, bankFlash;
    int bankRoot, bankScale, phrase, lastMidi, lastTicks, plateMaterial, grainCount;
    std::array<Grain, 16> grainViews;
};

Frame load (const VeskProcessor& processor, int style, double sinceTap)
{
    const auto raw = [&processor] (const char* id) { return processor.parameters.getRawParameterValue (id)->load(); };
    namespace ids = vesk::ids;

    Frame f;
    f.style = style;
    f.sinceTap = sinceTap;
    f.random = raw (ids::random);
    f.bounce = raw (ids::bounce);
    f.material = raw (ids::material);
    f.divider = raw (ids::divider);
    f.grains = raw (ids::grains);
    f.root = raw (ids::root);
    f.scale = raw (ids::scale);
    f.range = raw (ids::range);
    f.gravity = raw (ids::gravity);
    f.weight = raw (ids::weight);
    f.gate = raw (ids::gate);
    f.drift = raw (ids::drift);
    f.height = raw (ids::height);
    f.decay = raw (ids::decay);
    f.draw = raw (ids::draw);
    f.repeat = raw (ids::repeat);
    f.run = raw (ids::run);

    f.tempo = processor.shownTempo.load();
    f.agitation = processor.shownAgitation.load();
    f.direction = processor.shownDirection.load();
    f.impactFlash = processor.impactFlash.load();
    f.plateHeight = processor.shownHeight.load();
    f.gateLevel = processor.gateLevel.load();
    f.tankTime = processor.tankTime.load();
    f.bankFlash = processor.bankFlash.load();
    f.bankRoot = processor.shownRoot.load();
    f.bankScale = processor.shownScale.load();
    f.phrase = processor.shownPhrase.load();
    f.lastMidi = processor.shownMidi.load();
    f.lastTicks = processor.shownTicks.load();
    f.plateMaterial = processor.shownMaterial.load();
    f.grainCount = juce::jlimit (0, 16, (int) processor.shownGrains.load());

    for (size_t i = 0; i < f.grainViews.size(); ++i)
    {
        const auto& view = processor.grainViews[i];
        f.grainViews[i] = { view.tankX.load(), view.tankY.load(), view.fall.load(), view.lateral.load(),
                            view.midi.load(),  view.weight.load(), view.state.load() };
    }
    return f;
}

/** A text centred in a box `width` wide around x, its reference line at y; shortened with an ellipsis when it
    does not fit. */
void drawCaption (juce::Graphics& g, float x, float y, float height, const juce::String& text, Colour colour,
                  float width)
{
    g.setColour (colour);
    g.setFont (monoFont (height));
    g.drawText (text, juce::Rectangle<float> (x - width / 2.0f, y - 0.7f * height, width, 1.5f * height),
                juce::Justification::centred, true);
}

/** A choice list beside a reversed slider: five rows, the chosen one in the accent colour. */
template <typename TextOf>
void drawChoiceList (juce::Graphics& g, const Skin& s, int x, float firstRow, int width, int chosen, TextOf textOf)
{
    g.setFont (monoFont (7.0f));
    for (int i = 0; i < 5; ++i)
    {
        g.setColour (i == chosen ? s.accent : s.dimText);
        g.drawText (textOf (i), juce::Rectangle<int> (x, display::listRow (firstRow, i), width, 9),
                    juce::Justification::centredLeft, true);
    }
}

juce::Path polyline (std::initializer_list<juce::Point<float>> points, bool closed)
{
    juce::Path path;
    auto point = points.begin();
    path.startNewSubPath (*point);
    while (++point != points.end())
        path.lineTo (*point);
    if (closed)
        path.closeSubPath();
    return path;
}

//==============================================================================
void drawStyleDecorations (juce::Graphics& g, const Skin& s, int style)
{
    const juce::Rectangle<float> window (16.0f, 44.0f, 478.0f, 139.0f);

    if (style == 1) // Retro: two bars over the window, and its outline
    {
        g.setColour (s.accent);
        g.fillRect (16.0f, 36.0f, 140.0f, 3.0f);
        g.fillRect (160.0f, 36.0f, 14.0f, 3.0f);
        g.setColour (s.line);
        g.drawRoundedRectangle (window, 5.0f, 2.0f);
    }
    else if (style == 2) // Steampunk: scan lines, a heavy frame and four slotted rivets
    {
        g.setColour (s.accent.withAlpha (0.04f));
        for (int y = 2; y <= 377; y += 3)
            g.fillRect (6.0f, (float) y, 498.0f, 0.35f);

        g.setColour (s.line);
        g.drawRoundedRectangle (12.0f, 40.0f, 486.0f, 147.0f, 7.0f, 3.0f);

        for (const auto& [left, top] : { std::pair { 19.0f, 45.0f }, { 19.0f, 178.0f }, { 487.0f, 45.0f },
                                         { 487.0f, 178.0f } })
        {
            g.setColour (s.accent);
            g.fillEllipse (left, top, 4.0f, 4.0f);
            g.setColour (s.background);
            g.drawLine (left + 1.0f, top + 2.0f, left + 3.0f, top + 2.0f, 0.7f);
        }
    }
    else if (style == 3) // Future: a faint grid in the window and a hairline over it
    {
        g.setColour (s.accent.withAlpha (0.055f));
        for (int x = 24; x <= 488; x += 16)
            g.drawLine ((float) x, 48.0f, (float) x, 179.0f, 0.5f);
        for (int y = 48; y <= 176; y += 16)
            g.drawLine (20.0f, (float) y, 490.0f, (float) y, 0.5f);

        g.setColour (s.accent.withAlpha (0.45f));
        g.fillRect (16.0f, 37.0f, 478.0f, 0.7f);
    }
}

void drawFrame (juce::Graphics& g, const Skin& s, int style)
{
    g.fillAll (s.background);
    g.setColour (s.accent);
    g.fillRect (0.0f, 0.0f, 4.0f, 405.0f);

    drawCaption (g, 83.0f, 22.0f, 23.0f, "V E S K", s.text, 135.0f);
    drawCaption (g, 438.0f, 23.0f, 7.0f, "A GRAIN-DRIVEN", s.dimText, 125.0f);
    drawCaption (g, 438.0f, 31.0f, 7.0f, "INSTRUMENT", s.dimText, 125.0f);

    g.setColour (s.panel);
    g.fillRoundedRectangle (16.0f, 44.0f, 478.0f, 139.0f, 5.0f);

    drawStyleDecorations (g, s, style);

    g.setColour (s.line);
    g.fillRect (16.0f, 187.0f, 478.0f, 1.0f);
    g.fillRect (16.0f, 294.0f, 478.0f, 1.0f);
}

void drawUpperLeftAndPlate (juce::Graphics& g, const Skin& s, const Frame& f)
{
    drawCaption (g, 70.0f, 75.0f, 7.0f, "CLK RAND", s.text, 100.0f);
    drawCaption (g, 70.0f, 114.0f, 8.0f, display::clockRandomness (f.random), s.accent, 100.0f);
    drawCaption (g, 70.0f, 124.0f, 7.0f, "BOUNCE", s.text, 100.0f);
    drawCaption (g, 70.0f, 163.0f, 8.0f, display::bounce (f.bounce), s.accent, 100.0f);

    // The two ends of the "Bounce time" slider.
    drawCaption (g, 120.0f, 113.0f, 7.0f, "BOUNCE TIME", s.text, 70.0f);
    drawCaption (g, 120.0f, 125.0f, 7.0f, "LONG", s.accent, 100.0f);
    drawCaption (g, 120.0f, 163.0f, 7.0f, "SHORT", s.accent, 100.0f);

    drawCaption (g, 420.0f, 94.0f, 7.0f, "PLATE", s.text, 100.0f);
    drawChoiceList (g, s, 435, 105.0f, 57, juce::roundToInt (f.material), display::materialName);

    drawCaption (g, 105.0f, 195.0f, 7.0f, "DIVIDE", s.text, 100.0f);
    g.setColour (s.hopper);
    g.drawLine (69.0f, 267.0f, 96.0f, 267.0f, 1.0f); // from the tempo knob to the divider slider
    drawChoiceList (g, s, 120, 210.0f, 40, juce::roundToInt (f.divider), display::dividerChoice);
}

void drawKnobReadouts (juce::Graphics& g, const Skin& s, const Frame& f)
{
    struct Column
    {
        float x;
        const char* upperCaption;
        juce::String upper;
        const char* lowerCaption;
        juce::String lower;
    };

    const Column columns[] = {
        { 55.0f, "GRAINS", display::grainCount (f.grains), "TEMPO", display::tempo (f.tempo) },
        { 185.0f, "ROOT", display::rootName (juce::roundToInt (f.root)), "WEIGHT", display::weightFactor (f.weight) },
        { 255.0f, "SCALE", display::scaleName (juce::roundToInt (f.scale)), "GATE", display::percent (f.gate) },
        { 355.0f, "RANGE", display::octaves (f.range), "DRIFT", display::drift (f.drift) },
        { 455.0f, "GRAVITY", display::gravity (f.gravity), "HEIGHT", display::height (f.height) },
    };

    for (const auto& column : columns)
    {
        drawCaption (g, column.x, 195.0f, 8.0f, column.upperCaption, s.text, 100.0f);
        drawCaption (g, column.x, 235.0f, 10.0f, column.upper, s.accent, 100.0f);
        drawCaption (g, column.x, 247.0f, 8.0f, column.lowerCaption, s.text, 100.0f);
        drawCaption (g, column.x, 287.0f, 10.0f, column.lower, s.accent, 100.0f);
    }

    drawCaption (g, 296.0f, 247.0f, 8.0f, "DECAY", s.text, 48.0f);
    g.setColour (Colour (f.decay > 0.5f ? lampOnArgb : lampOffArgb));
    g.fillEllipse (293.0f, 253.0f, 6.0f, 6.0f);
}

void drawBottomRow (juce::Graphics& g, const Skin& s, const Frame& f)
{
    const auto x = display::bottomColumn;

    const char* const captions[] = { "DRAW", "REPEAT", "AGITATION", "REFILL", "DIRECTION", "", "", "RUN" };
    for (int k = 0; k < 8; ++k)
        drawCaption (g, x (k), 299.0f, 7.0f, captions[k], s.text, 66.0f);

    drawCaption (g, x (0), 331.0f, 7.0f, display::draw (f.draw), s.dimText, 70.0f);
    drawCaption (g, x (1), 331.0f, 7.0f, display::repeat (f.repeat), s.dimText, 70.0f);
    drawCaption (g, x (2), 331.0f, 7.0f, display::percent (f.agitation), s.accent, 70.0f);
    drawCaption (g, x (3), 331.0f, 7.0f, "NEW VESK", s.dimText, 70.0f);
    drawCaption (g, x (4), 331.0f, 7.0f, display::direction (f.direction), s.accent, 70.0f);
    drawCaption (g, x (7), 331.0f, 8.0f, display::run (f.run), s.dimText, 60.0f);

    // The legend of the modulation and clock inputs.
    g.setColour (s.button);
    g.fillRoundedRectangle (321.0f, 334.0f, 173.0f, 41.0f, 4.0f);

    const char* const legend[] = { "CLOCK",    "RESET", "AGIT CC20", "REFILL CC23",
                                   "DIR CC21", "PITCH", "VCA ENV",   "IMPACT" };
    for (int k = 0; k < 8; ++k)
        drawCaption (g, x (k), 368.0f, 6.0f, legend[k], k < 5 ? s.dimText : s.accent, 67.0f);

    for (int k : { 2, 4, 5, 6, 7 })
    {
        g.setColour (k < 5 ? s.line : s.accent);
        g.drawEllipse (x (k) - 10.0f, 338.0f, 20.0f, 20.0f, 1.5f);
    }
    if (f.impactFlash > 0.1f)
    {
        g.setColour (s.accent);
        g.fillRoundedRectangle (x (7) - 4.0f, 344.0f, 8.0f, 8.0f, 4.0f);
    }

    // Under the TRIG button and the two modulation knobs, mostly covered by them.
    const auto plusMinus = juce::String (juce::CharPointer_UTF8 ("\xc2\xb1"));
    drawCaption (g, x (3), 348.0f, 6.0f, "CC23", s.dimText, 50.0f);
    drawCaption (g, x (2), 348.0f, 6.0f, plusMinus, s.dimText, 40.0f);
    drawCaption (g, x (4), 348.0f, 6.0f, plusMinus, s.dimText, 40.0f);
}

void drawHeader (juce::Graphics& g, const Skin& s, const Frame& f)
{
    drawCaption (g, 94.0f, 56.0f, 9.0f, display::bank (f.bankRoot, f.bankScale), s.accent, 130.0f);
    drawCaption (g, 432.0f, 56.0f, 8.0f, display::phrase (f.phrase, f.repeat), s.dimText, 105.0f);
}

//==============================================================================
// The tank, in the tank's frame.

void drawHopper (juce::Graphics& g, const Skin& s, const Frame& f)
{
    g.setColour (s.hopper.withAlpha (0.06f));
    g.fillPath (polyline ({ { 87, 68 }, { 273, 68 }, { 273, 89 }, { 191, 112 }, { 191, 117 }, { 169, 117 },
                            { 169, 112 }, { 87, 89 } },
                          true));

    // A new bank lights the outline up green, fading as the flash decays.
    const auto width = 1.2f + 0.8f * f.bankFlash;
    const auto colour = s.hopper.interpolatedWith (Colour (lampOnArgb), f.bankFlash);
    g.setColour (colour);
    g.strokePath (polyline ({ { 191, 117 }, { 191, 112 }, { 273, 89 }, { 273, 68 }, { 87, 68 }, { 87, 89 },
                              { 169, 112 }, { 169, 117 } },
                            false),
                  juce::PathStrokeType (width));

    for (const juce::Point<float> corner : { juce::Point<float> (169, 117), juce::Point<float> (191, 117) })
        g.drawLine ({ corner, display::deflectorEnd (corner, f.direction) }, width);
}

void drawSwirl (juce::Graphics& g, const Frame& f)
{
    if (f.agitation <= 0.0f)
        return;

    g.setColour (Colour (swirlArgb).withAlpha (f.agitation * 0.18f));
    for (int k = 0; k < 3; ++k)
    {
        juce::Path arc;
        arc.startNewSubPath (display::swirlPoint (k, 0, f.tankTime));
        for (int j = 1; j <= 12; ++j)
            arc.lineTo (display::swirlPoint (k, j, f.tankTime));
        g.strokePath (arc, juce::PathStrokeType (0.8f));
    }
}

void drawHopperGrains (juce::Graphics& g, const Frame& f, float shake)
{
    for (int i = 0; i < f.grainCount; ++i)
    {
        const auto& grain = f.grainViews[(size_t) i];
        if (grain.state >= flying)
            continue;

        auto centre = juce::Point<float> (grain.tankX, grain.tankY);
        if (shake > 0.0f)
            centre = display::shakenGrain (centre, i, f.sinceTap, shake);

        const auto r = display::grainRadius (grain.weight);
        g.setColour (display::degreeColour (grain.midi, f.bankRoot, f.bankScale));
        g.fillEllipse (centre.x - r, centre.y - r, 2.0f * r, 2.0f * r);
        if (grain.state == called)
            g.drawEllipse (centre.x - r - 2.0f, centre.y - r - 2.0f, 2.0f * r + 4.0f, 2.0f * r + 4.0f, 1.0f);
    }
}

void drawSplash (juce::Graphics& g, const Frame& f, float shake)
{
    const int length = std::max (vesk::SCALE_SIZES[juce::jlimit (0, 5, f.bankScale)], 1);
    for (int k = 0; k < 8; ++k)
    {
        const auto centre = display::splashDot (k, f.sinceTap, shake);
        g.setColour (Colour (display::DEGREE_COLOURS[k % length]).withAlpha (shake));
        g.fillEllipse (centre.x - 2.2f, centre.y - 2.2f, 4.4f, 4.4f);
    }
}

void drawPlateAndFlights (juce::Graphics& g, const Skin& s, const Frame& f, float plateTop)
{
    g.setColour (display::plateColour (f.plateMaterial));
    g.fillRoundedRectangle (131.0f, plateTop, 98.0f, 4.0f, 2.0f);
    g.setColour (s.line);
    g.fillRect (142.0f, plateTop + 4.0f, 3.0f, 5.0f);
    g.fillRect (215.0f, plateTop + 4.0f, 3.0f, 5.0f);

    for (int i = 0; i < f.grainCount; ++i)
    {
        const auto& grain = f.grainViews[(size_t) i];
        if (grain.state < flying)
            continue;

        const auto centre = display::flightPosition (grain.fall, grain.lateral, grain.weight, plateTop);
        const auto r = display::grainRadius (grain.weight);
        const auto colour = display::degreeColour (grain.midi, f.bankRoot, f.bankScale);
        g.setColour (colour.withAlpha (0.3f));
        g.drawLine (centre.x, std::max (centre.y - 7.0f, 118.0f), centre.x, centre.y, 1.5f);
        g.setColour (colour);
        g.fillEllipse (centre.x - r, centre.y - r, 2.0f * r, 2.0f * r);
    }

    if (const auto flash = f.impactFlash; flash > 0.0f)
    {
        // A glow on the plate, and a ripple that widens as the flash decays.
        const auto colour = display::degreeColour (f.lastMidi, f.bankRoot, f.bankScale);
        g.setColour (colour.withAlpha (flash));
        g.fillRoundedRectangle (131.0f, plateTop, 98.0f, 3.0f, 1.0f);
        const auto halfWidth = 5.0f + 28.0f * (1.0f - flash);
        const auto halfHeight = 2.0f + 7.0f * (1.0f - flash);
        g.setColour (colour.withAlpha (0.8f * flash));
        g.drawEllipse (180.0f - halfWidth, plateTop - halfHeight, 2.0f * halfWidth, 2.0f * halfHeight, 1.0f);
    }
}

void drawTank (juce::Graphics& g, const Skin& s, const Frame& f)
{
    const auto shake = display::shake (f.sinceTap);
    const auto plateTop = display::plateY (f.plateHeight);

    {
        const juce::Graphics::ScopedSaveState tankFrame (g);
        g.addTransform (juce::AffineTransform::translation (75.0f, 0.0f));

        {
            // The hopper, its grains and the splash shake together; the plate does not.
            const juce::Graphics::ScopedSaveState shaken (g);
            if (shake > 0.0f)
                g.addTransform (display::shakeTransform (f.sinceTap, shake));

            drawHopper (g, s, f);
            drawSwirl (g, f);
            drawHopperGrains (g, f, shake);
            if (shake > 0.0f)
                drawSplash (g, f, shake);
        }

        drawPlateAndFlights (g, s, f, plateTop);
    }

    // The height ruler, with five ticks from the spout down to the plate.
    g.setColour (s.line);
    g.drawLine (388.0f, 119.0f, 388.0f, plateTop, 1.0f);
    for (int k = 0; k <= 4; ++k)
    {
        const auto y = 119.0f + (plateTop - 119.0f) * (float) k / 4.0f;
        g.drawLine (384.0f, y, 392.0f, y, 1.0f);
    }

    drawCaption (g, 400.0f, 107.0f, 6.0f, "GATE", s.dimText, 40.0f);
    g.setColour (Colour (meterWellArgb));
    g.fillRoundedRectangle (396.0f, 119.0f, 8.0f, 44.0f, 2.0f);
    if (f.gateLevel > 0.0f)
    {
        g.setColour (s.meter);
        g.fillRoundedRectangle (display::gateBar (f.gateLevel), 1.0f);
    }

    int inFlight = 0;
    for (int i = 0; i < f.grainCount; ++i)
        inFlight += f.grainViews[(size_t) i].state >= flying ? 1 : 0;

    drawCaption (g, 95.0f, 175.0f, 8.0f, "PLATE / PITCH + GATE", s.dimText, 150.0f);
    drawCaption (g, 255.0f, 175.0f, 7.0f, display::status (f.impactFlash, inFlight), s.accent, 100.0f);
    drawCaption (g, 436.0f, 175.0f, 9.0f, display::lastNote (f.lastMidi, f.lastTicks),
                 display::degreeColour (f.lastMidi, f.bankRoot, f.bankScale), 112.0f);
}

void drawFooter (juce::Graphics& g, const Skin& s, const Frame& f)
{
    g.setColour (s.line);
    g.fillRect (16.0f, 399.0f, 478.0f, 1.0f);
    g.fillRect (16.0f, 448.0f, 478.0f, 1.0f);
    g.fillRect (16.0f, 380.0f, 478.0f, 1.0f);
    drawCaption (g, 351.0f, 389.0f, 7.0f, display::footer (f.tempo), s.dimText, 265.0f);
}
} // namespace

void VeskEditor::paint (juce::Graphics& g)
{
    const auto frame = load (processor, shownStyle, clock() - tapTime);
    const auto s = skin (frame.style);

    g.addTransform (juce::AffineTransform::scale (2.0f));
    drawFrame (g, s, frame.style);
    drawUpperLeftAndPlate (g, s, frame);
    drawKnobReadouts (g, s, frame);
    drawBottomRow (g, s, frame);
    drawHeader (g, s, frame);
    drawTank (g, s, frame);
    drawFooter (g, s, frame);
}
