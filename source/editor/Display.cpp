// The painted display under the controls: the frame with its per-style decorations, the captions and read-outs
// that spell out every setting, and in the middle the live tank: the hopper with its grains coloured by scale
// degree, the deflector and the agitation swirl, the plate at its height, the grains in flight, the impact and
// the meters beside it. Everything is drawn in display units of two pixels; the tank in the tank's own frame,
// 75 units to the right. The display draws one frame: the parameters and the processor's snapshot loaded once,
// with single atomic loads, at a tick of the timer (nextFrame).
//
// Every part of the window is fixed (it changes only with the style) or live. The fixed layer (see Editor.h) holds
// the fixed parts, the display's alone in one image and with the controls' in another, painted once per style.
// At one pixel per pixel the display is kept in an image of its own, the display of the frame shown with the
// fixed parts of the controls at rest, and paint copies from it. It is drawn again only where a frame changed it:
// the fixed parts copied (letters and curves cost several times more to draw than to copy), each live text copied
// from a tile of the layer with that text on it, kept while the text stays the same, and the live shapes drawn.
// That gives the same pixels as drawing everything in order, because no live part touches a fixed part drawn
// after it, and no live text a live shape drawn before it: the read-outs sit beside their captions and controls,
// the header lines left and right of the hopper's splash, the status line below the plate's ripple. The test of
// the fixed layer holds all of that to every pixel.
//
// Each tick the timer compares the new frame with the one shown and repaints only what it changed: a live text
// whose text or colour changed (compared as the display lays it out), the tank while anything in it moves, the
// meter, the lamp and the legend's dot. While nothing moves a tick repaints nothing. A test follows a playing
// instrument frame by frame and holds each such repaint to the pixels of a whole one. Message thread.
#include "Editor.h"

#include "Readouts.h"
#include "processor/Parameters.h"
#include "simulation/Tables.h"

#include <algorithm>
#include <optional>

namespace
{
namespace display = vesk::display;
using juce::Colour;

// Fixed colours, the same in every style.
constexpr juce::uint32 lampOnArgb = 0xFF50FF73;  // the decay lamp lit, and the new-bank flash of the hopper
constexpr juce::uint32 lampOffArgb = 0xFF1C4827; // the decay lamp dark
constexpr juce::uint32 swirlArgb = 0xFF8AC5CD;
constexpr juce::uint32 meterWellArgb = 0xFF050B0D;

/** The colour a text in the accent or the dim colour is drawn in on its ground: the colour itself where it reads
    there, else the nearest shade of it that does. Those two lie between a skin's grounds and its text colour, and
    on a light skin's panel and legend panel they fall short. */
Colour textOn (Colour ink, Colour ground) { return readableOn (ink, ground, textFloor); }

// Grain states of the snapshot.
constexpr int called = 1;
constexpr int flying = 2;

/** One grain as the snapshot shows it. */
struct Grain
{
    float tankX, tankY, fall, lateral;
    int midi, weight, state;

    bool operator== (const Grain& o) const noexcept
    {
        return tankX == o.tankX && tankY == o.tankY && fall == o.fall && lateral == o.lateral && midi == o.midi
               && weight == o.weight && state == o.state;
    }
};

/** Everything the display shows, loaded once with single atomic loads at a tick of the timer. */
struct Frame
{
    int style = 0;
    double sinceTap = 0.0; // seconds since the last click on the hopper
    bool noAudio = false;  // no audio block for a second (the editor's timer)

    // Raw parameter values, each in its own range.
    float random {}, bounce {}, material {}, divider {}, grains {}, root {}, scale {}, range {}, gravity {}, weight {},
        gate {}, drift {}, height {}, decay {}, draw {}, repeat {}, run {};

    // The snapshot.
    float tempo {}, agitation {}, direction {}, impactFlash {}, plateHeight {}, gateLevel {}, tankTime {}, bankFlash {};
    int bankRoot {}, bankScale {}, phrase {}, lastMidi {}, lastTicks {}, plateMaterial {}, grainCount {};
    std::array<Grain, 16> grainViews {};
};

Frame load (const VeskProcessor& processor, int style, double sinceTap, bool noAudio)
{
    const auto raw = [&processor] (const char* id) { return processor.parameters.getRawParameterValue (id)->load(); };
    namespace ids = vesk::ids;

    Frame f;
    f.style = style;
    f.sinceTap = sinceTap;
    f.noAudio = noAudio;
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

/** The box of a caption: `width` wide, centred on x, its reference line at y; its text is centred in it. */
juce::Rectangle<float> captionBox (float x, float y, float height, float width)
{
    return { x - width / 2.0f, y - 0.7f * height, width, 1.5f * height };
}

/** A text in a box in the instrument's face, shortened with an ellipsis when it does not fit. */
void drawText (juce::Graphics& g, juce::Rectangle<float> box, float height, const juce::String& text, Colour colour,
               juce::Justification justification)
{
    g.setColour (colour);
    g.setFont (monoFont (height));
    g.drawText (text, box, justification, true);
}

/** The pixels drawText's letters may touch, laid out as drawText lays them out: the bounds of their outlines at
    two pixels a unit, one pixel wider all round for the rounding of each letter's position. */
juce::Rectangle<int> inkArea (juce::Rectangle<float> box, float height, const juce::String& text,
                              juce::Justification justification)
{
    juce::GlyphArrangement letters;
    letters.addCurtailedLineOfText (monoFont (height), text, 0.0f, 0.0f, box.getWidth(), true);
    letters.justifyGlyphs (0, letters.getNumGlyphs(), box.getX(), box.getY(), box.getWidth(), box.getHeight(),
                           justification);
    return (letters.getBoundingBox (0, -1, true) * 2.0f).getSmallestIntegerContainer().expanded (1);
}

/** The layer's pixels under a text, with the text drawn on them as the window draws it there. */
vesk::FixedLayer::TextTile makeTile (const juce::Image& layer, juce::Rectangle<float> box, float height,
                                     const juce::String& text, Colour colour, juce::Justification justification)
{
    const auto area = inkArea (box, height, text, justification).getIntersection (layer.getBounds());
    juce::Image image (juce::Image::RGB, std::max (area.getWidth(), 1), std::max (area.getHeight(), 1), false);
    juce::Graphics g (image);
    g.drawImageAt (layer, -area.getX(), -area.getY());
    g.setOrigin (-area.getPosition());
    g.addTransform (juce::AffineTransform::scale (2.0f));
    drawText (g, box, height, text, colour, justification);
    return { box, text, colour, area, image };
}

/** A live text as a pass lays it out, noted rather than drawn. */
struct LiveText
{
    juce::Rectangle<float> box;
    float height;
    juce::String text;
    Colour colour;
    juce::Justification justification;

    bool operator== (const LiveText& o) const
    {
        return box == o.box && height == o.height && text == o.text && colour == o.colour
               && justification == o.justification;
    }
};

/** The parts of the window a pass draws. */
enum Parts
{
    background = 1,  // the fill of the whole window
    fixedShapes = 2, // everything else that changes only with the style, but the texts
    fixedTexts = 4,
    liveShapes = 8,
    liveTexts = 16,
    allParts = 31 // the display in its own order
};

/** One pass over the display, drawing some of its parts, in display units. */
struct Pass
{
    juce::Graphics& g;
    const Skin& s;
    int parts;
    vesk::FixedLayer* layer = nullptr;      // copies the live texts from tiles of this layer
    std::vector<LiveText>* noted = nullptr; // notes the live texts instead of drawing them
    mutable size_t nextTile = 0;            // live texts come in the same order every time

    bool has (int part) const noexcept { return (parts & part) != 0; }

    /** A caption that changes only with the style; its text in UTF-8. */
    void fixedCaption (float x, float y, float height, const char* utf8, Colour colour, float width) const
    {
        if (! has (fixedTexts) || *utf8 == 0)
            return;
        const juce::String text (juce::CharPointer_UTF8 { utf8 });
        drawText (g, captionBox (x, y, height, width), height, text, colour, juce::Justification::centred);
    }

    /** A caption that follows the parameters or the snapshot. */
    void caption (float x, float y, float height, const juce::String& text, Colour colour, float width) const
    {
        liveText (captionBox (x, y, height, width), height, text, colour, juce::Justification::centred);
    }

    /** A live text in a box. */
    void liveText (juce::Rectangle<float> box, float height, const juce::String& text, Colour colour,
                   juce::Justification justification) const
    {
        if (! has (liveTexts))
            return;
        if (noted != nullptr)
        {
            noted->push_back ({ box, height, text, colour, justification });
            return;
        }
        if (layer == nullptr)
        {
            drawText (g, box, height, text, colour, justification);
            return;
        }

        const auto index = nextTile++;
        if (text.isEmpty())
            return;
        if (index >= layer->tiles.size())
            layer->tiles.resize (index + 1);
        auto& tile = layer->tiles[index];
        if (tile.box != box || tile.text != text || tile.colour != colour || ! tile.image.isValid())
            tile = makeTile (layer->image, box, height, text, colour, justification);

        // Pixel for pixel, through the display units this pass draws in.
        g.drawImageTransformed (tile.image, juce::AffineTransform::translation (tile.area.getPosition().toFloat())
                                                .scaled (0.5f));
    }
};

/** A choice list beside a reversed slider, on a ground: five rows, the chosen one in the accent colour. */
template <typename TextOf>
void drawChoiceList (const Pass& p, int x, float firstRow, int width, int chosen, Colour ground, TextOf textOf)
{
    const auto chosenInk = textOn (p.s.accent, ground), otherInk = textOn (p.s.dimText, ground);
    for (int i = 0; i < 5; ++i)
        p.liveText (juce::Rectangle<int> (x, display::listRow (firstRow, i), width, 9).toFloat(), 7.0f, textOf (i),
                    i == chosen ? chosenInk : otherInk, juce::Justification::centredLeft);
}

/** An open path through the points. */
juce::Path polyline (std::initializer_list<juce::Point<float>> points)
{
    juce::Path path;
    auto point = points.begin();
    path.startNewSubPath (*point);
    while (++point != points.end())
        path.lineTo (*point);
    return path;
}

//==============================================================================
/** The Future style's grid: lines 0.5 thick, 16 apart, the vertical ones first. The lines of each direction never
    meet, so each direction is one path: the same pixels as a drawLine for each line, at a fraction of the cost. */
void drawGrid (juce::Graphics& g)
{
    juce::Path vertical, horizontal;
    for (int x = 24; x <= 488; x += 16)
        vertical.addLineSegment ({ (float) x, 48.0f, (float) x, 179.0f }, 0.5f);
    for (int y = 48; y <= 176; y += 16)
        horizontal.addLineSegment ({ 20.0f, (float) y, 490.0f, (float) y }, 0.5f);
    g.fillPath (vertical);
    g.fillPath (horizontal);
}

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
        drawGrid (g);

        g.setColour (s.accent.withAlpha (0.45f));
        g.fillRect (16.0f, 37.0f, 478.0f, 0.7f);
    }
}

void drawFrame (const Pass& p, int style)
{
    auto& g = p.g;
    const auto& s = p.s;
    if (p.has (background))
        g.fillAll (s.background);
    if (p.has (fixedShapes))
    {
        g.setColour (s.accent);
        g.fillRect (0.0f, 0.0f, 4.0f, 405.0f);
    }

    p.fixedCaption (83.0f, 22.0f, 23.0f, "V E S K", s.text, 135.0f);
    const auto dim = textOn (s.dimText, s.background);
    p.fixedCaption (438.0f, 23.0f, 7.0f, "A GRAIN-DRIVEN", dim, 125.0f);
    p.fixedCaption (438.0f, 31.0f, 7.0f, "INSTRUMENT", dim, 125.0f);

    if (p.has (fixedShapes))
    {
        g.setColour (s.panel);
        g.fillRoundedRectangle (16.0f, 44.0f, 478.0f, 139.0f, 5.0f);

        drawStyleDecorations (g, s, style);

        g.setColour (s.line);
        g.fillRect (16.0f, 187.0f, 478.0f, 1.0f);
        g.fillRect (16.0f, 294.0f, 478.0f, 1.0f);
    }
}

void drawUpperLeftAndPlate (const Pass& p, const Frame& f)
{
    auto& g = p.g;
    const auto& s = p.s;
    // All of it in the tank window, on the panel, but the divider list.
    const auto value = textOn (s.accent, s.panel);
    p.fixedCaption (70.0f, 75.0f, 7.0f, "CLK RAND", s.text, 100.0f);
    p.caption (70.0f, 114.0f, 8.0f, display::clockRandomness (f.random), value, 100.0f);
    p.fixedCaption (70.0f, 124.0f, 7.0f, "BOUNCE", s.text, 100.0f);
    p.caption (70.0f, 163.0f, 8.0f, display::bounce (f.bounce), value, 100.0f);

    // The two ends of the "Bounce time" slider.
    p.fixedCaption (120.0f, 113.0f, 7.0f, "BOUNCE TIME", s.text, 70.0f);
    p.fixedCaption (120.0f, 125.0f, 7.0f, "LONG", value, 100.0f);
    p.fixedCaption (120.0f, 163.0f, 7.0f, "SHORT", value, 100.0f);

    p.fixedCaption (420.0f, 94.0f, 7.0f, "PLATE", s.text, 100.0f);
    drawChoiceList (p, 435, 105.0f, 57, juce::roundToInt (f.material), s.panel, display::materialName);

    p.fixedCaption (105.0f, 195.0f, 7.0f, "DIVIDE", s.text, 100.0f);
    if (p.has (fixedShapes))
    {
        g.setColour (s.hopper);
        g.drawLine (69.0f, 267.0f, 96.0f, 267.0f, 1.0f); // from the tempo knob to the divider slider
    }
    drawChoiceList (p, 120, 210.0f, 40, juce::roundToInt (f.divider), s.background, display::dividerChoice);
}

void drawKnobReadouts (const Pass& p, const Frame& f)
{
    const auto& s = p.s;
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

    const auto value = textOn (s.accent, s.background);
    for (const auto& column : columns)
    {
        p.fixedCaption (column.x, 195.0f, 8.0f, column.upperCaption, s.text, 100.0f);
        p.caption (column.x, 235.0f, 10.0f, column.upper, value, 100.0f);
        p.fixedCaption (column.x, 247.0f, 8.0f, column.lowerCaption, s.text, 100.0f);
        p.caption (column.x, 287.0f, 10.0f, column.lower, value, 100.0f);
    }

    p.fixedCaption (296.0f, 247.0f, 8.0f, "DECAY", s.text, 48.0f);
    // The lamp lit stands out from a dark background; on a light one it sits in a bezel of the controls' body.
    if (p.has (fixedShapes) && contrastRatio (Colour (lampOnArgb), s.background) < shapeFloor)
    {
        p.g.setColour (Colour (VeskLook::bodyArgb));
        p.g.fillEllipse (292.0f, 252.0f, 8.0f, 8.0f);
    }
    if (p.has (liveShapes))
    {
        p.g.setColour (Colour (f.decay > 0.5f ? lampOnArgb : lampOffArgb));
        p.g.fillEllipse (293.0f, 253.0f, 6.0f, 6.0f);
    }
}

void drawBottomRow (const Pass& p, const Frame& f)
{
    auto& g = p.g;
    const auto& s = p.s;
    const auto x = display::bottomColumn;

    const char* const captions[] = { "DRAW", "REPEAT", "AGITATION", "REFILL", "DIRECTION", "", "", "RUN" };
    for (int k = 0; k < 8; ++k)
        p.fixedCaption (x (k), 299.0f, 7.0f, captions[k], s.text, 66.0f);

    const auto dim = textOn (s.dimText, s.background), value = textOn (s.accent, s.background);
    p.caption (x (0), 331.0f, 7.0f, display::draw (f.draw), dim, 70.0f);
    p.caption (x (1), 331.0f, 7.0f, display::repeat (f.repeat), dim, 70.0f);
    p.caption (x (2), 331.0f, 7.0f, display::percent (f.agitation), value, 70.0f);
    p.fixedCaption (x (3), 331.0f, 7.0f, "NEW VESK", dim, 70.0f);
    p.caption (x (4), 331.0f, 7.0f, display::direction (f.direction), value, 70.0f);

    // The legend panel, drawn next, covers the lowest row of pixels of the RUN read-out: leaving that row out
    // changes nothing, and lets the panel be drawn before it.
    const juce::Rectangle<int> legendPanel (321, 334, 173, 41);
    {
        const juce::Graphics::ScopedSaveState aboveThePanel (g);
        g.excludeClipRegion (legendPanel);
        p.caption (x (7), 331.0f, 8.0f, display::run (f.run), dim, 60.0f);
    }

    // The legend of the modulation and clock inputs.
    if (p.has (fixedShapes))
    {
        g.setColour (s.button);
        g.fillRoundedRectangle (legendPanel.toFloat(), 4.0f);
    }

    const char* const legend[] = { "CLOCK",    "RESET", "AGIT CC20", "REFILL CC23",
                                   "DIR CC21", "PITCH", "VCA ENV",   "IMPACT" };
    const auto onLegendPanel = textOn (s.accent, s.button); // the last three
    for (int k = 0; k < 8; ++k)
        p.fixedCaption (x (k), 368.0f, 6.0f, legend[k], k < 5 ? dim : onLegendPanel, 67.0f);

    if (p.has (fixedShapes))
    {
        for (int k : { 2, 4, 5, 6, 7 })
        {
            g.setColour (k < 5 ? s.line : s.accent);
            g.drawEllipse (x (k) - 10.0f, 338.0f, 20.0f, 20.0f, 1.5f);
        }
    }
    if (p.has (liveShapes) && f.impactFlash > 0.1f)
    {
        g.setColour (s.accent);
        g.fillRoundedRectangle (x (7) - 4.0f, 344.0f, 8.0f, 8.0f, 4.0f);
    }

    // Under the TRIG button and the two modulation knobs, mostly covered by them.
    p.fixedCaption (x (3), 348.0f, 6.0f, "CC23", dim, 50.0f);
    p.fixedCaption (x (2), 348.0f, 6.0f, "\xc2\xb1", dim, 40.0f); // "±" in UTF-8
    p.fixedCaption (x (4), 348.0f, 6.0f, "\xc2\xb1", dim, 40.0f);
}

void drawHeader (const Pass& p, const Frame& f)
{
    p.caption (94.0f, 56.0f, 9.0f, display::bank (f.bankRoot, f.bankScale), textOn (p.s.accent, p.s.panel), 130.0f);
    p.caption (432.0f, 56.0f, 8.0f, display::phrase (f.phrase, f.repeat), textOn (p.s.dimText, p.s.panel), 105.0f);
}

//==============================================================================
// The tank, in the tank's frame.

/** Whether every degree colour, chosen for dark panels, stands out on a skin's panel. Where one does not (on a
    light panel) the grains get an outline in the skin's text colour and the last note a backing in the controls'
    dark body colour; the colours themselves stay, so each degree keeps its colour in every style. */
bool degreeColoursStandOut (const Skin& s)
{
    return std::all_of (std::begin (display::DEGREE_COLOURS), std::end (display::DEGREE_COLOURS),
                        [&s] (juce::uint32 c) { return contrastRatio (Colour (c), s.panel) >= shapeFloor; });
}

void drawHopper (juce::Graphics& g, const Skin& s, const Frame& f)
{
    g.setColour (s.hopper.withAlpha (0.06f));
    g.fillPath (display::hopperOutline (117.0f));

    // A new bank lights the outline up green, fading as the flash decays.
    const auto width = 1.2f + 0.8f * f.bankFlash;
    const auto colour = s.hopper.interpolatedWith (Colour (lampOnArgb), f.bankFlash);
    g.setColour (colour);
    // The outline without the spout's open bottom.
    g.strokePath (polyline ({ { 191, 117 }, { 191, 112 }, { 273, 89 }, { 273, 68 }, { 87, 68 }, { 87, 89 },
                              { 169, 112 }, { 169, 117 } }),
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

constexpr float outlineWidth = 0.8f; // of a grain, where the panel needs one

/** A grain's disc, with an outline just outside it where the panel needs one (a transparent outline: none). */
void drawGrain (juce::Graphics& g, juce::Point<float> centre, float r, Colour colour, Colour outline)
{
    if (! outline.isTransparent())
    {
        // A disc 0.8 wider under the grain: filled, it costs a fraction of a stroke.
        const auto wider = r + outlineWidth;
        g.setColour (outline);
        g.fillEllipse (centre.x - wider, centre.y - wider, 2.0f * wider, 2.0f * wider);
    }
    g.setColour (colour);
    g.fillEllipse (centre.x - r, centre.y - r, 2.0f * r, 2.0f * r);
}

void drawHopperGrains (juce::Graphics& g, const Frame& f, float shake, Colour outline)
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
        const auto colour = display::degreeColour (grain.midi, f.bankRoot, f.bankScale);
        drawGrain (g, centre, r, colour, outline);
        if (grain.state == called)
        {
            g.setColour (outline.isTransparent() ? colour : outline);
            g.drawEllipse (centre.x - r - 2.0f, centre.y - r - 2.0f, 2.0f * r + 4.0f, 2.0f * r + 4.0f, 1.0f);
        }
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

void drawPlateAndFlights (juce::Graphics& g, const Skin& s, const Frame& f, float plateTop, Colour outline)
{
    // A material's colour where it stands out from the panel, else the nearest shade of it that does.
    g.setColour (readableOn (display::plateColour (f.plateMaterial), s.panel, shapeFloor));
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

        // A grain that lands touches the plate's top edge: its outline stops there rather than cut into the plate.
        std::optional<juce::Graphics::ScopedSaveState> abovePlate;
        if (! outline.isTransparent() && centre.y + r + outlineWidth > plateTop)
        {
            abovePlate.emplace (g);
            juce::Path above;
            above.addRectangle (-75.0f, 0.0f, 510.0f, plateTop); // the whole display's width, in the tank's frame
            g.reduceClipRegion (above);
        }
        drawGrain (g, centre, r, colour, outline);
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

/** The hopper, the plate and everything between, in the tank's frame. */
void drawTankInside (juce::Graphics& g, const Skin& s, const Frame& f, float shake, float plateTop)
{
    const auto outline = degreeColoursStandOut (s) ? Colour() : s.text;
    const juce::Graphics::ScopedSaveState tankFrame (g);
    g.addTransform (juce::AffineTransform::translation (75.0f, 0.0f));

    {
        // The hopper, its grains and the splash shake together; the plate does not.
        const juce::Graphics::ScopedSaveState shaken (g);
        if (shake > 0.0f)
            g.addTransform (display::shakeTransform (f.sinceTap, shake));

        drawHopper (g, s, f);
        drawSwirl (g, f);
        drawHopperGrains (g, f, shake, outline);
        if (shake > 0.0f)
            drawSplash (g, f, shake);
    }

    drawPlateAndFlights (g, s, f, plateTop, outline);
}

void drawTank (const Pass& p, const Frame& f)
{
    auto& g = p.g;
    const auto& s = p.s;
    const auto shake = display::shake (f.sinceTap);
    const auto plateTop = display::plateY (f.plateHeight);

    if (p.has (liveShapes))
    {
        drawTankInside (g, s, f, shake, plateTop);

        // The height ruler, with five ticks from the spout down to the plate.
        g.setColour (s.line);
        g.drawLine (388.0f, 119.0f, 388.0f, plateTop, 1.0f);
        for (int k = 0; k <= 4; ++k)
        {
            const auto y = 119.0f + (plateTop - 119.0f) * (float) k / 4.0f;
            g.drawLine (384.0f, y, 392.0f, y, 1.0f);
        }
    }

    const auto dim = textOn (s.dimText, s.panel);
    p.fixedCaption (400.0f, 107.0f, 6.0f, "GATE", dim, 40.0f);
    if (p.has (fixedShapes))
    {
        g.setColour (Colour (meterWellArgb));
        g.fillRoundedRectangle (396.0f, 119.0f, 8.0f, 44.0f, 2.0f);
        if (! degreeColoursStandOut (s))
        {
            g.setColour (Colour (VeskLook::bodyArgb));
            g.fillRoundedRectangle (383.0f, 169.5f, 106.0f, 12.0f, 3.0f); // behind the last note, centred on it
        }
    }
    if (p.has (liveShapes) && f.gateLevel > 0.0f)
    {
        g.setColour (s.meter);
        g.fillRoundedRectangle (display::gateBar (f.gateLevel), 1.0f);
    }

    int inFlight = 0;
    for (int i = 0; i < f.grainCount; ++i)
        inFlight += f.grainViews[(size_t) i].state >= flying ? 1 : 0;

    p.fixedCaption (95.0f, 175.0f, 8.0f, "PLATE / PITCH + GATE", dim, 150.0f);
    p.caption (255.0f, 175.0f, 7.0f, display::status (f.impactFlash, inFlight, f.noAudio), textOn (s.accent, s.panel),
               100.0f);
    p.caption (436.0f, 175.0f, 9.0f, display::lastNote (f.lastMidi, f.lastTicks),
               display::degreeColour (f.lastMidi, f.bankRoot, f.bankScale), 112.0f);
}

void drawFooter (const Pass& p, const Frame& f)
{
    if (p.has (fixedShapes))
    {
        p.g.setColour (p.s.line);
        p.g.fillRect (16.0f, 399.0f, 478.0f, 1.0f);
        p.g.fillRect (16.0f, 448.0f, 478.0f, 1.0f);
        p.g.fillRect (16.0f, 380.0f, 478.0f, 1.0f);
    }
    p.caption (351.0f, 389.0f, 7.0f, display::footer (f.tempo), textOn (p.s.dimText, p.s.background), 265.0f);
}

/** The display, or the parts of it that the pass draws, in display units. */
void drawDisplay (const Pass& p, const Frame& f)
{
    drawFrame (p, f.style);
    drawUpperLeftAndPlate (p, f);
    drawKnobReadouts (p, f);
    drawBottomRow (p, f);
    drawHeader (p, f);
    drawTank (p, f);
    drawFooter (p, f);
}

//==============================================================================
// What changes from one frame to the next. The live texts are compared as the display lays them out; each group of
// live shapes by the values it draws from, over an area that holds it however those values move.

/** The live texts of a frame, in the order the display draws them. */
std::vector<LiveText> liveTextsOf (const Frame& f)
{
    // A pass that only notes the texts still needs a context for the clip it sets around one of them.
    juce::Image nowhere (juce::Image::RGB, 1, 1, false);
    juce::Graphics g (nowhere);
    std::vector<LiveText> texts;
    const auto s = skin (f.style);
    drawDisplay ({ g, s, liveTexts, nullptr, &texts }, f);
    return texts;
}

/** Whether the tank, from the hopper to the plate's ripple, looks the same in two frames of one style. */
bool sameTank (const Frame& a, const Frame& b)
{
    const auto shaking = display::shake (a.sinceTap) > 0.0f || display::shake (b.sinceTap) > 0.0f;
    const auto swirling = a.agitation > 0.0f || b.agitation > 0.0f;
    return ! shaking && (! swirling || a.tankTime == b.tankTime) && a.agitation == b.agitation
           && a.direction == b.direction && a.bankFlash == b.bankFlash && a.bankRoot == b.bankRoot
           && a.bankScale == b.bankScale && a.plateHeight == b.plateHeight && a.plateMaterial == b.plateMaterial
           && a.impactFlash == b.impactFlash && a.lastMidi == b.lastMidi && a.grainCount == b.grainCount
           && std::equal (a.grainViews.begin(), a.grainViews.begin() + a.grainCount, b.grainViews.begin());
}

/** The areas of the live shapes that differ between two frames of one style, in display units. Each area holds its
    shapes wherever their values put them, with their outlines and a pixel of antialiasing. */
void changedShapes (const Frame& a, const Frame& b, juce::RectangleList<float>& areas)
{
    // The hopper shaken to its farthest with its splash above it, the grains pulled about by the shake with their
    // rings, the plate at its lowest with its posts and widest ripple.
    if (! sameTank (a, b))
        areas.add ({ 144.0f, 40.0f, 222.0f, 135.0f });
    if (a.plateHeight != b.plateHeight)
        areas.add ({ 383.0f, 118.0f, 10.0f, 47.0f }); // the height ruler
    if (a.gateLevel != b.gateLevel)
        areas.add ({ 396.0f, 119.0f, 8.0f, 44.0f }); // the meter's bar, inside its well
    if ((a.decay > 0.5f) != (b.decay > 0.5f))
        areas.add ({ 292.0f, 252.0f, 8.0f, 8.0f }); // the decay lamp
    if ((a.impactFlash > 0.1f) != (b.impactFlash > 0.1f))
        areas.add ({ display::bottomColumn (7) - 5.0f, 343.0f, 10.0f, 10.0f }); // the legend's impact dot
}
} // namespace

namespace vesk
{
/** What the display shows: the frame the timer took last, and its live texts as the display lays them out. */
struct DisplayFrame
{
    Frame frame;
    std::vector<LiveText> texts;
};
} // namespace vesk

juce::RectangleList<int> VeskEditor::nextFrame()
{
    vesk::DisplayFrame next { load (processor, shownStyle, clock() - tapTime, noAudio()), {} };
    next.texts = liveTextsOf (next.frame);

    juce::RectangleList<int> changed;
    if (shown == nullptr || shown->frame.style != next.frame.style)
    {
        changed.add (getLocalBounds());
        shown = std::make_shared<vesk::DisplayFrame> (std::move (next));
        return changed;
    }

    juce::RectangleList<float> units;
    changedShapes (shown->frame, next.frame, units);
    // Every frame draws the same live texts in the same order, each in its own box; only its text and colour change.
    const auto& before = shown->texts;
    const auto& after = next.texts;
    jassert (before.size() == after.size());
    for (size_t i = 0; i < after.size(); ++i)
        if (! (before[i] == after[i]))
            for (const auto* text : { &before[i], &after[i] })
                if (text->text.isNotEmpty())
                    changed.add (inkArea (text->box, text->height, text->text, text->justification));
    for (const auto& area : units)
        changed.add ((area * 2.0f).getSmallestIntegerContainer());

    // The display's own image is drawn again there at the next paint.
    fixedLayer.stale.add (changed);

    *shown = std::move (next);
    return changed;
}

namespace
{
/** The display with the fixed parts of the controls at rest, drawn with the fixed layer in some areas: the parts
    that change only with the style and the controls' fixed parts copied, each live text copied from a tile with
    its text, the live shapes drawn. No shape is drawn across the edge of an area, where the renderer would
    round it otherwise than when it draws all of the display: only live shapes are drawn, each inside the area
    that holds it (changedShapes). */
void drawLayered (juce::Graphics& g, const Frame& frame, vesk::FixedLayer& layer,
                  const juce::RectangleList<int>& areas)
{
    const auto s = skin (frame.style);
    const auto units = juce::AffineTransform::scale (2.0f);
    const auto copy = [&g] (const juce::Image& image, juce::Rectangle<int> area)
    {
        g.drawImage (image, area.getX(), area.getY(), area.getWidth(), area.getHeight(), area.getX(), area.getY(),
                     area.getWidth(), area.getHeight());
    };

    for (const auto& area : areas)
        copy (layer.base, area);
    for (auto& piece : layer.pieces)
    {
        piece.shown = VeskLook::atRest (*piece.control);
        if (piece.shown && areas.intersectsRectangle (piece.area))
            copy (layer.image, piece.area);
    }

    g.addTransform (units);
    drawDisplay ({ g, s, liveTexts, &layer }, frame);
    drawDisplay ({ g, s, liveShapes }, frame);
}

} // namespace

bool VeskEditor::fixedLayerFits (juce::Graphics& g) const
{
    // Only where a pixel of the layer is a pixel of the screen: no scaling by the display or the host, no
    // transform on the window, no clip beyond it, and not a printer.
    auto& context = g.getInternalContext();
    if (! useFixedLayer || context.getPhysicalPixelScaleFactor() != 1.0f || context.isVectorDevice()
        || ! getLocalBounds().contains (g.getClipBounds()))
        return false;
    for (auto* c = static_cast<const juce::Component*> (this); c != nullptr; c = c->getParentComponent())
        if (c->isTransformed())
            return false;
    return true;
}

vesk::FixedLayer& VeskEditor::fixedLayerOf (int style)
{
    if (fixedLayer.image.isValid() && fixedLayer.style == style)
        return fixedLayer;

    fixedLayer = { juce::Image (juce::Image::RGB, getWidth(), getHeight(), false), {}, style, {}, {}, {}, {} };
    juce::Graphics g (fixedLayer.image);
    {
        const juce::Graphics::ScopedSaveState units (g);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        Frame f;
        f.style = style;
        drawDisplay ({ g, skin (style), background | fixedShapes | fixedTexts }, f);
    }
    fixedLayer.base = fixedLayer.image.createCopy();

    // Each control's fixed part, where the control paints it.
    for (auto* control : getChildren())
    {
        if (! control->isVisible())
            continue;
        const juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (control->getPosition());
        g.reduceClipRegion (control->getLocalBounds());
        if (const auto area = look.drawFixedPart (g, *control); ! area.isEmpty())
            fixedLayer.pieces.push_back ({ area + control->getPosition(), control });
    }
    return fixedLayer;
}

void VeskEditor::paint (juce::Graphics& g)
{
    // The frame the timer took, which the areas it repaints were worked out from.
    if (shown == nullptr)
        nextFrame();
    const auto& frame = shown->frame;
    look.fixedPartsShown.clear();

    if (! fixedLayerFits (g))
    {
        fixedLayer.display = {}; // it would fall behind: drawn afresh when it is used again
        g.addTransform (juce::AffineTransform::scale (2.0f));
        drawDisplay ({ g, skin (frame.style), allParts }, frame);
        return;
    }

    // The display as the frame shows it with the fixed parts of the controls at rest, brought up to date where the
    // frames since the last paint changed it or a control came to rest or left it, and copied.
    auto& layer = fixedLayerOf (frame.style);
    if (! layer.display.isValid())
    {
        layer.display = juce::Image (juce::Image::RGB, getWidth(), getHeight(), false);
        layer.stale = getLocalBounds();
    }
    for (const auto& piece : layer.pieces)
        if (piece.shown != VeskLook::atRest (*piece.control))
            layer.stale.add (piece.area);
    if (! layer.stale.isEmpty())
    {
        juce::Graphics on (layer.display);
        on.reduceClipRegion (layer.stale);
        drawLayered (on, frame, layer, layer.stale);
        layer.stale.clear();
    }
    const auto painted = g.getClipBounds();
    g.drawImage (layer.display, painted.getX(), painted.getY(), painted.getWidth(), painted.getHeight(),
                 painted.getX(), painted.getY(), painted.getWidth(), painted.getHeight());

    for (const auto& piece : layer.pieces)
        if (piece.shown)
            look.fixedPartsShown.push_back (piece.control);
}

void VeskEditor::paintOverChildren (juce::Graphics&)
{
    // The controls have painted: none of them may count on the layer outside this paint.
    look.fixedPartsShown.clear();
}
