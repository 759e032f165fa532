// The painted display, probed pixel by pixel: the editor of a playing instrument is painted into an image, in
// every style, and the pixels that must hold are checked: the plate at its height in its material's colour, the
// gate meter, the rivets of the Steampunk style, the chosen rows of the two choice lists, a landed grain resting
// on the plate, and a shaking hopper that leaves the plate and the falling grains where they are. The pictures
// are kept in the build for people to look at.
#include "EditorFixture.h"
#include "editor/Readouts.h"
#include "processor/ProcessorFixture.h"
#include "support/RepaintRecorder.h"

#include <map>

namespace
{
namespace display = vesk::display;
using juce::Colour;

constexpr int modern = 0, steampunk = 2;
constexpr int idle = 0, flying = 2, landed = 3;

/** The pixel under a point given in display units (two pixels each). */
Colour pixelAt (const juce::Image& image, float x, float y)
{
    return image.getPixelAt ((int) std::floor (2.0f * x), (int) std::floor (2.0f * y));
}

/** How far `pixel` lies from every blend of `background` with `ink`: near 0 when it is one. */
float offBlend (Colour pixel, Colour background, Colour ink)
{
    const float w[] = { (float) pixel.getRed() - background.getRed(), (float) pixel.getGreen() - background.getGreen(),
                        (float) pixel.getBlue() - background.getBlue() };
    const float v[] = { (float) ink.getRed() - background.getRed(), (float) ink.getGreen() - background.getGreen(),
                        (float) ink.getBlue() - background.getBlue() };
    const auto vv = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    const auto a = vv > 0.0f ? juce::jlimit (0.0f, 1.0f, (w[0] * v[0] + w[1] * v[1] + w[2] * v[2]) / vv) : 0.0f;
    float squared = 0.0f;
    for (int c = 0; c < 3; ++c)
        squared += (w[c] - a * v[c]) * (w[c] - a * v[c]);
    return std::sqrt (squared);
}

/** The share of `ink` in a pixel blended over `background`, 0 to 1. */
float inkShare (Colour pixel, Colour background, Colour ink)
{
    float dot = 0.0f, vv = 0.0f;
    for (const auto& [p, b, i] : { std::tuple { pixel.getRed(), background.getRed(), ink.getRed() },
                                  std::tuple { pixel.getGreen(), background.getGreen(), ink.getGreen() },
                                  std::tuple { pixel.getBlue(), background.getBlue(), ink.getBlue() } })
    {
        dot += ((float) p - b) * ((float) i - b);
        vv += ((float) i - b) * ((float) i - b);
    }
    return vv > 0.0f ? dot / vv : 0.0f;
}

/** The ink of the text in a box of display units: of the two candidates, the one whose blend over the background
    explains the box's strongest pixel. */
Colour inkOf (const juce::Image& image, juce::Rectangle<int> box, Colour background, Colour first, Colour second)
{
    Colour strongest = background;
    float farthest = -1.0f;
    for (int y = 2 * box.getY(); y < 2 * box.getBottom(); ++y)
    {
        for (int x = 2 * box.getX(); x < 2 * box.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            const auto distance = std::abs (p.getRed() - background.getRed())
                                  + std::abs (p.getGreen() - background.getGreen())
                                  + std::abs (p.getBlue() - background.getBlue());
            if ((float) distance > farthest)
            {
                farthest = (float) distance;
                strongest = p;
            }
        }
    }
    return offBlend (strongest, background, first) <= offBlend (strongest, background, second) ? first : second;
}

/** A playing instrument with its editor open: grains in the hopper and in the air, an impact just made. */
class PaintedDisplay : public ::testing::Test
{
protected:
    PaintedDisplay()
    {
        set ("run", 1.0f);
        set ("grains", 12.0f);
        set ("agitation", 0.5f);
        for (int block = 0; block < 2000 && ! playing(); ++block)
            rig.block (512);
        editor = std::make_unique<VeskEditor> (processor);
    }

    void set (const char* id, float value) { vesk::testing::setParameter (processor, id, value); }

    bool playing() const
    {
        int inTheAir = 0, inTheHopper = 0;
        for (int i = 0; i < processor.shownGrains.load(); ++i)
            (processor.grainViews[(size_t) i].state.load() >= flying ? inTheAir : inTheHopper) += 1;
        return inTheAir > 0 && inTheHopper > 0 && processor.impactFlash.load() > 0.3f;
    }

    void showStyle (int style)
    {
        set ("style", (float) style);
        editor->timerCallback();
    }

    /** The window as the next tick of the timer shows it: the display draws the frame the timer takes. */
    juce::Image picture()
    {
        editor->timerCallback();
        return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    }

    /** Every grain back in the hopper, and no impact glow: nothing drawn over the plate. */
    void clearTheAir()
    {
        for (auto& view : processor.grainViews)
            view.state.store (idle);
        processor.impactFlash.store (0.0f);
    }

    /** Every grain back in the hopper but grain 0, which lies landed on the plate; no impact glow. */
    void landOneGrain (float lateral, int weight)
    {
        clearTheAir();
        auto& grain = processor.grainViews[0];
        grain.state.store (landed);
        grain.fall.store (1.0f);
        grain.lateral.store (lateral);
        grain.weight.store (weight);
        grain.midi.store (60 + processor.shownRoot.load());
    }

    vesk::testing::Rig rig;
    VeskProcessor& processor = rig.processor;
    std::unique_ptr<VeskEditor> editor;
};
} // namespace

TEST_F (PaintedDisplay, PaintsAPlayingInstrumentInEveryStyle)
{
    ASSERT_TRUE (playing()) << "the instrument never had grains in the air just after an impact";
    for (int style = 0; style < 4; ++style)
    {
        showStyle (style);
        const auto image = picture();
        vesk::testing::keepPicture (image, "display-" + juce::String (style));

        // The background, the accent strip down the left edge and the tank window in the skin's colours.
        const auto s = skin (style);
        EXPECT_EQ (pixelAt (image, 2.0f, 420.0f), s.background) << "style " << style;
        EXPECT_EQ (pixelAt (image, 2.0f, 200.0f), s.accent) << "style " << style;
        EXPECT_EQ (pixelAt (image, 30.0f, 100.0f), s.panel) << "style " << style;
    }
}

TEST_F (PaintedDisplay, ThePlateSitsAtItsHeightInItsMaterialsColour)
{
    const struct
    {
        float height;
        int material;
        float plateTop;
    } cases[] = { { 0.25f, 0, 138.0f }, { 3.0f, 3, 163.0f }, { 0.25f, 4, 138.0f } };

    for (int style = 0; style < 4; ++style)
    {
        showStyle (style);
        for (const auto& c : cases)
        {
            set ("height", c.height);
            set ("material", (float) c.material);
            rig.block (64);
            clearTheAir();
            const auto image = picture();

            // Between the plate's rounded end and its left post, in display units; in the material's colour, or
            // the nearest shade of it that stands out from the panel.
            const float x = 75.0f + 137.0f;
            const auto plate = readableOn (display::plateColour (c.material), skin (style).panel, 3.0f);
            EXPECT_EQ (pixelAt (image, x, c.plateTop + 0.25f), plate) << "style " << style << " height " << c.height;
            EXPECT_EQ (pixelAt (image, x, c.plateTop + 3.75f), plate) << "style " << style << " height " << c.height;
            EXPECT_NE (pixelAt (image, x, c.plateTop - 0.75f), plate) << "style " << style << " height " << c.height;
            EXPECT_NE (pixelAt (image, x, c.plateTop + 4.25f), plate) << "style " << style << " height " << c.height;
        }
    }
}

TEST_F (PaintedDisplay, TheGateMeterShowsTheLevelInItsWell)
{
    const Colour well (0xFF050B0D);
    for (int style = 0; style < 4; ++style)
    {
        showStyle (style);
        const auto meter = skin (style).meter;

        processor.gateLevel.store (0.0f);
        auto image = picture();
        EXPECT_EQ (pixelAt (image, 400.0f, 119.25f), well) << "style " << style;
        EXPECT_EQ (pixelAt (image, 400.0f, 161.75f), well) << "style " << style;

        processor.gateLevel.store (0.5f);
        image = picture();
        EXPECT_EQ (pixelAt (image, 400.0f, 140.75f), well) << "style " << style;
        EXPECT_EQ (pixelAt (image, 400.0f, 141.25f), meter) << "style " << style;
        EXPECT_EQ (pixelAt (image, 400.0f, 161.75f), meter) << "style " << style;

        // Full: from y 120 to 162, one unit of well left above and below.
        processor.gateLevel.store (1.0f);
        image = picture();
        EXPECT_EQ (pixelAt (image, 400.0f, 119.75f), well) << "style " << style;
        EXPECT_EQ (pixelAt (image, 400.0f, 120.25f), meter) << "style " << style;
        EXPECT_EQ (pixelAt (image, 400.0f, 161.75f), meter) << "style " << style;
        EXPECT_EQ (pixelAt (image, 400.0f, 162.25f), well) << "style " << style;
        EXPECT_EQ (pixelAt (image, 400.0f, 163.25f), skin (style).panel) << "style " << style;
    }
}

TEST_F (PaintedDisplay, OnlySteampunkHasRivets)
{
    // Each rivet is a disc of diameter 4 from its top-left corner, crossed by a slot 2 units down.
    const juce::Point<float> corners[] = { { 19, 45 }, { 19, 178 }, { 487, 45 }, { 487, 178 } };

    for (int style : { modern, steampunk, 1, 3, modern })
    {
        showStyle (style);
        const auto image = picture();
        const auto s = skin (style);
        for (const auto corner : corners)
        {
            const auto disc = pixelAt (image, corner.x + 2.0f, corner.y + 0.75f);
            const auto slot = pixelAt (image, corner.x + 2.0f, corner.y + 2.0f);
            if (style == steampunk)
            {
                EXPECT_EQ (disc, s.accent) << corner.toString();
                EXPECT_LT (inkShare (slot, s.accent, s.background), 0.8f) << corner.toString();
                EXPECT_GT (inkShare (slot, s.accent, s.background), 0.2f) << corner.toString();
            }
            else
            {
                EXPECT_EQ (disc, s.panel) << "style " << style << " " << corner.toString();
                EXPECT_EQ (slot, s.panel) << "style " << style << " " << corner.toString();
            }
        }
    }
}

TEST_F (PaintedDisplay, TheChosenMaterialAndDividerAreTheOnlyRowsInTheAccentColour)
{
    for (int style = 0; style < 4; ++style)
    {
        showStyle (style);
        const auto s = skin (style);
        for (const auto& [material, divider] : { std::pair { 2, 3 }, std::pair { 0, 4 } })
        {
            set ("material", (float) material);
            set ("divider", (float) divider);
            const auto image = picture();

            for (int i = 0; i < 5; ++i)
            {
                const auto materialRow = juce::Rectangle<int> (435, display::listRow (105.0f, i), 57, 9);
                const auto dividerRow = juce::Rectangle<int> (120, display::listRow (210.0f, i), 40, 9);
                EXPECT_EQ (inkOf (image, materialRow, s.panel, s.accent, s.dimText),
                           i == material ? s.accent : s.dimText)
                    << "style " << style << " material row " << i;
                EXPECT_EQ (inkOf (image, dividerRow, s.background, s.accent, s.dimText),
                           i == divider ? s.accent : s.dimText)
                    << "style " << style << " divider row " << i;
            }
        }
    }
}

TEST_F (PaintedDisplay, ALandedGrainRestsOnThePlate)
{
    set ("height", 0.25f); // the plate's top at y 138, on a pixel edge
    set ("material", 0.0f);
    rig.block (64);

    for (int style = 0; style < 4; ++style)
    {
        showStyle (style);
        landOneGrain (-0.5f, 4); // centre at tank x 160, radius 2.6
        const auto image = picture();
        const auto grain = display::degreeColour (60 + processor.shownRoot.load(), processor.shownRoot.load(),
                                                  processor.shownScale.load());
        const float x = 75.0f + 160.0f;

        EXPECT_EQ (pixelAt (image, x, 138.0f - 2.6f), grain) << "style " << style; // its centre
        EXPECT_EQ (pixelAt (image, x, 137.25f), grain) << "style " << style;       // the row above the plate
        EXPECT_GT (inkShare (pixelAt (image, x, 137.75f), skin (style).panel, grain), 0.5f) << "style " << style;
        EXPECT_EQ (pixelAt (image, x, 138.25f), readableOn (display::plateColour (0), skin (style).panel, 3.0f))
            << "style " << style;
        // Above it, beyond the top of its trail.
        EXPECT_EQ (pixelAt (image, x, 138.0f - 2.6f - 8.75f), skin (style).panel) << "style " << style;
    }
}

TEST_F (PaintedDisplay, AShakingHopperLeavesThePlateAndTheFallingGrainsAlone)
{
    ASSERT_TRUE (playing());
    landOneGrain (0.6f, 8);
    auto& falling = processor.grainViews[1];
    falling.state.store (flying);
    falling.fall.store (0.6f); // well below the spout
    falling.lateral.store (-0.4f);
    processor.impactFlash.store (0.4f);

    // The tap time is -10 s until the first click: a clock 1 s later paints the shake at full strength.
    editor->clock = [] { return 100.0; };
    const auto still = picture();
    editor->clock = [] { return -9.0; };
    const auto shaking = picture();
    vesk::testing::keepPicture (shaking, "display-shaking");

    int hopperChanges = 0;
    for (int y = 2 * 60; y < 2 * 118; ++y)
        for (int x = 2 * (75 + 87); x < 2 * (75 + 273); ++x)
            hopperChanges += still.getPixelAt (x, y) != shaking.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (hopperChanges, 500);

    // Below the deflector, which reaches y 129 at most however it shakes, nothing moved.
    for (int y = 2 * 130; y < 2 * 183; ++y)
        for (int x = 2 * 16; x < 2 * 494; ++x)
            ASSERT_EQ (still.getPixelAt (x, y), shaking.getPixelAt (x, y)) << "pixel " << x << ", " << y;
}

namespace
{
/** How well what is drawn in `ink` stands out from what it is drawn on, the pixel at `under`: the contrast ratio
    of the area's strongest pixel against it. */
float standOut (const juce::Image& image, juce::Rectangle<int> ink, juce::Point<int> under)
{
    const auto ground = image.getPixelAt (under.x, under.y);
    float strongest = 1.0f;
    for (int y = ink.getY(); y < ink.getBottom(); ++y)
        for (int x = ink.getX(); x < ink.getRight(); ++x)
            strongest = std::max (strongest, contrastRatio (image.getPixelAt (x, y), ground));
    return strongest;
}

/** A point of the display, in display units, as a pixel. */
juce::Point<int> pixelOf (float x, float y) { return { (int) std::floor (2.0f * x), (int) std::floor (2.0f * y) }; }
} // namespace

TEST_F (PaintedDisplay, EverythingAPlayerMustSeeStandsOutInEveryStyle)
{
    // Grains of every degree colour: twelve in a row in the hopper, the four palest for a light panel falling,
    // in a chromatic bank on C so that a note's pitch class is its degree. Nothing else moves.
    set ("divider", 0.0f);  // the DIVIDE thumb at its top
    set ("material", 1.0f); // WOOD the chosen row, STEEL above it not
    set ("run", 1.0f);      // the RUN switch's thumb up
    set ("decay", 1.0f);    // the decay lamp lit
    processor.shownRoot.store (0);
    processor.shownScale.store (5);
    processor.shownAgitation.store (0.0f);
    processor.impactFlash.store (0.0f);
    processor.shownGrains.store (16);
    const int falling[] = { 1, 3, 7, 11 };
    for (int i = 0; i < 16; ++i)
    {
        auto& grain = processor.grainViews[(size_t) i];
        grain.weight.store (1);
        grain.state.store (i < 12 ? idle : flying);
        grain.midi.store (60 + (i < 12 ? i : falling[i - 12]));
        grain.tankX.store (100.0f + 15.0f * (float) i);
        grain.tankY.store (78.0f);
        grain.fall.store (0.5f);
        grain.lateral.store (-0.75f + 0.5f * (float) (i - 12));
    }

    enum Picture
    {
        window,
        midiClockOn,
        menu,
        steelPlate // and the other four materials' plates after it, in their order
    };
    struct Probe
    {
        juce::String element;
        Picture picture;
        juce::Rectangle<int> ink; // pixels of the element, and little else
        juce::Point<int> under;   // a pixel of what it is drawn on
        float floor;
    };
    // Controls in the editor's pixels: the Octaves knob (683, 403, 54, 54), the DIVIDE slider (194, 421, 32, 118)
    // with its thumb's upper half over the track, the RUN switch (894, 610, 32, 44) likewise, the cutoff knob's
    // value box (44, 1004, 92, 22), the oscillator box (40, 844, 190, 32) with its arrow at its right end, the
    // MIDI CLK tick box (60, 687.75, 16.5, 16.5).
    std::vector<Probe> probes {
        { "knob pointer", window, { 693, 413, 34, 34 }, { 710, 430 }, 3.0f }, // inside the body
        { "slider thumb", window, { 207, 425, 7, 4 }, { 210, 500 }, 3.0f },
        { "switch thumb", window, { 907, 614, 7, 4 }, { 910, 636 }, 3.0f },
        { "value box text", window, { 46, 1006, 88, 18 }, { 48, 1008 }, 4.5f },
        { "combo box text", window, { 44, 848, 120, 24 }, { 170, 850 }, 4.5f },
        { "combo box arrow", window, { 201, 854, 18, 12 }, { 196, 850 }, 3.0f },
        { "tick box, off", window, { 58, 686, 22, 20 }, { 68, 696 }, 3.0f }, // the whole box, its outline all there is
        { "tick box, on", midiClockOn, { 64, 693, 8, 6 }, { 57, 696 }, 3.0f },
        { "pop-up menu text", menu, { 2, 2, 200, 20 }, { 290, 12 }, 4.5f },
    };
    for (int i = 0; i < 12; ++i)
    {
        // Each between its neighbours, 15 units apart; its ground halfway to the one on its left.
        const auto x = 75.0f + 100.0f + 15.0f * (float) i;
        probes.push_back ({ "grain of degree " + juce::String (i) + " in the hopper", window,
                            juce::Rectangle<int> (14, 14).withCentre (pixelOf (x, 78.0f)), pixelOf (x - 7.5f, 78.0f),
                            3.0f });
    }

    // Texts and shapes of the display, in display units. A text's letters, with a pixel of its ground 2.5 units
    // left of them; the lit decay lamp's middle, with a pixel just left of its disc; each plate's middle, with a
    // pixel of the panel above its left end.
    const auto units = [] (float x, float y, float width, float height)
    { return (juce::Rectangle<float> (x, y, width, height) * 2.0f).getSmallestIntegerContainer(); };
    const auto text = [&units] (const char* element, float x, float y, float width, float height)
    { return Probe { element, window, units (x, y, width, height), pixelOf (x - 2.5f, y + height / 2.0f), 4.5f }; };
    const auto wood = (float) display::listRow (105.0f, 1), steel = (float) display::listRow (105.0f, 0);
    const auto byOne = (float) display::listRow (210.0f, 0);
    probes.insert (probes.end(), {
        text ("value read-out on the background (GRAINS)", 45, 231, 20, 9),
        text ("chosen divider row", 120, byOne + 1, 10, 7),
        text ("value read-out in the window (CLK RAND)", 50, 110, 40, 8),
        text ("LONG", 113, 122, 14, 6),
        text ("bank header", 62, 52, 64, 8),
        text ("status line", 236, 172, 38, 6),
        text ("chosen material row", 435, wood + 1, 30, 7),
        text ("material row not chosen", 435, steel + 1, 30, 7),
        text ("phrase header", 408, 52, 48, 7),
        text ("PLATE / PITCH + GATE", 46, 172, 40, 6),
        text ("GATE", 392, 104, 16, 5),
        { "decay lamp, lit", window, units (295, 255, 2, 2), pixelOf (292.5f, 256), 3.0f },
    });
    // PITCH, VCA ENV and IMPACT, in one colour on the legend panel: letters this small cover a whole pixel only
    // here and there, so the three are probed together.
    const auto pitch = display::bottomColumn (5), impact = display::bottomColumn (7);
    probes.push_back ({ "legend on its panel", window, units (pitch - 13, 365, impact - pitch + 26, 5),
                        pixelOf (pitch - 15, 368), 4.5f });
    const auto plateTop = display::plateY (processor.shownHeight.load());
    for (int m = 0; m < 5; ++m)
        probes.push_back ({ "plate of material " + juce::String (m), Picture (steelPlate + m),
                            units (225, plateTop + 1, 20, 2), pixelOf (212, plateTop - 2), 3.0f });
    for (int j = 0; j < 4; ++j)
    {
        const auto centre = display::flightPosition (0.5f, -0.75f + 0.5f * (float) j, 1, plateTop);
        probes.push_back ({ "grain of degree " + juce::String (falling[j]) + " falling", window,
                            juce::Rectangle<int> (14, 14).withCentre (pixelOf (75.0f + centre.x, centre.y)),
                            pixelOf (75.0f + centre.x + 10.0f, centre.y), 3.0f });
    }

    // The last note, from C3, in each degree's colour: its text lies within x 392 to 480 and y 171 to 179.
    const auto lastNote = juce::Rectangle<int> (390, 171, 90, 9) * 2;
    const auto underLastNote = pixelOf (386.0f, 175.0f);

    juce::ToggleButton* midiClock = nullptr;
    for (auto* child : editor->getChildren())
        if (auto* toggle = dynamic_cast<juce::ToggleButton*> (child))
            midiClock = toggle->getButtonText() == "MIDI CLK" ? toggle : midiClock;
    ASSERT_NE (midiClock, nullptr);
    for (int style = 0; style < 4; ++style)
    {
        showStyle (style);
        std::map<Picture, juce::Image> pictures;
        set ("midiClock", 0.0f);
        pictures[window] = picture();
        set ("midiClock", 1.0f);
        ASSERT_TRUE (midiClock->getToggleState());
        pictures[midiClockOn] = picture();
        set ("midiClock", 0.0f);

        auto& look = editor->getLookAndFeel();
        juce::Image menuItem (juce::Image::ARGB, 300, 24, true);
        {
            juce::Graphics g (menuItem);
            look.drawPopupMenuBackground (g, 300, 24);
            look.drawPopupMenuItem (g, { 300, 24 }, false, true, false, false, false, "LOAD PRESET FILE", {},
                                    nullptr, nullptr);
        }
        pictures[menu] = menuItem;
        const auto material = processor.shownMaterial.load();
        for (int m = 0; m < 5; ++m)
        {
            processor.shownMaterial.store (m);
            pictures[Picture (steelPlate + m)] = picture();
        }
        processor.shownMaterial.store (material);
        vesk::testing::keepPicture (pictures[window], "contrast-" + juce::String (style));

        for (const auto& probe : probes)
            EXPECT_GE (standOut (pictures[probe.picture], probe.ink, probe.under), probe.floor)
                << "style " << style << ", " << probe.element;

        for (int degree = 0; degree < 12; ++degree)
        {
            processor.shownMidi.store (48 + degree);
            processor.shownTicks.store (9);
            EXPECT_GE (standOut (picture(), lastNote, underLastNote), 4.5f)
                << "style " << style << ", last note of degree " << degree;
        }
    }
}

TEST_F (PaintedDisplay, TheFixedLayerChangesNoPixel)
{
    ASSERT_TRUE (playing());

    // The window painted through `paint` into an image of a format, with the layer and without it.
    const auto withAndWithout = [this] (juce::Image::PixelFormat format, const std::function<void (juce::Graphics&)>& paint)
    {
        std::pair<juce::Image, juce::Image> pictures;
        for (auto* picture : { &pictures.first, &pictures.second })
        {
            editor->useFixedLayer = picture == &pictures.first;
            *picture = juce::Image (format, editor->getWidth(), editor->getHeight(), true);
            juce::Graphics g (*picture);
            paint (g);
        }
        editor->useFixedLayer = true;
        return pictures;
    };
    const auto whole = [this] (juce::Graphics& g) { editor->paintEntireComponent (g, true); };
    const auto button = [this] (const char* text)
    {
        for (auto* child : editor->getChildren())
            if (auto* found = dynamic_cast<juce::TextButton*> (child); found != nullptr && found->getButtonText() == text)
                return found;
        return static_cast<juce::TextButton*> (nullptr);
    };

    // Each state on top of the last: the read-outs at their longest and tallest beside the fixed parts, the lamp
    // and the legend's impact dot lit, the plate at its lowest with the widest ripple over it and grains at both
    // its ends, the shaking hopper with its splash, and buttons hovered and pressed.
    const std::function<void()> states[] = {
        [] {},
        [this]
        {
            set ("random", 1.0f);
            set ("bounce", 0.0f);
            set ("run", 0.0f);
            set ("decay", 1.0f);
            set ("repeat", 2.0f);
            set ("draw", 1.0f);
            set ("material", 4.0f);
            set ("divider", 4.0f);
            set ("height", 3.0f);
            processor.shownHeight.store (3.0f);
            processor.shownAgitation.store (1.0f);
            processor.shownDirection.store (-0.5f);
            processor.shownTempo.store (999.9f);
            processor.gateLevel.store (1.0f);
            processor.impactFlash.store (1.0f);
        },
        [this]
        {
            processor.shownDirection.store (1.0f);
            processor.shownMidi.store (127);
            processor.shownTicks.store (64);
            processor.shownPhrase.store (16);
            processor.impactFlash.store (0.02f);
            for (int i : { 0, 1 })
            {
                auto& grain = processor.grainViews[(size_t) i];
                grain.state.store (flying);
                grain.fall.store (1.0f);
                grain.lateral.store (i == 0 ? -1.0f : 1.0f);
                grain.weight.store (16);
            }
        },
        [this] { editor->clock = [] { return -9.0; }; }, // a second after a tap: the full shake
        [&button]
        {
            button ("PRESETS")->setState (juce::Button::buttonOver);
            button ("TRIG")->setState (juce::Button::buttonDown);
        },
    };

    for (const auto& state : states)
    {
        state();
        for (int style : { modern, steampunk, 1, 3, modern }) // and back: the layer follows each change of style
        {
            showStyle (style);
            const auto [layered, drawn] = withAndWithout (juce::Image::ARGB, whole);
            const auto difference = vesk::testing::compare (layered, drawn);
            EXPECT_EQ (difference.largest, 0) << "style " << style << ", " << difference.pixels << " pixels";
        }
    }

    // A screen of three bytes a pixel, and the repaint of one knob as it turns.
    const auto rgb = withAndWithout (juce::Image::RGB, whole);
    EXPECT_EQ (vesk::testing::compare (rgb.first, rgb.second).largest, 0);
    const auto knob = withAndWithout (juce::Image::ARGB,
                                      [this] (juce::Graphics& g)
                                      {
                                          const auto& octaves = vesk::layout::SIMULATION_CONTROLS[5];
                                          g.reduceClipRegion (vesk::testing::rectangle (octaves.bounds));
                                          editor->paintEntireComponent (g, true);
                                      });
    EXPECT_EQ (vesk::testing::compare (knob.first, knob.second).largest, 0);

    // At two pixels a pixel the layer would blur: it is not used.
    const auto sharp = [this]
    { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 2.0f); };
    const auto layered = sharp();
    editor->useFixedLayer = false;
    EXPECT_EQ (vesk::testing::compare (layered, sharp()).largest, 0);
    editor->useFixedLayer = true;
}

TEST_F (PaintedDisplay, RepaintingWhatChangedGivesTheWholeWindowsPixelsFrameByFrame)
{
    ASSERT_TRUE (playing());
    auto* recorder = new vesk::testing::RepaintRecorder (editor->getLocalBounds());
    editor->setCachedComponentImage (recorder); // the editor owns it from here
    editor->setVisible (true);
    double now = 100.0; // the display's clock, in seconds: no tap yet
    editor->clock = [&now] { return now; };

    // The whole window drawn part by part, as the fixed layer's test holds it to be, with nothing kept from one
    // paint to the next.
    const auto whole = [this]
    {
        juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        juce::Graphics g (image);
        editor->useFixedLayer = false;
        editor->paintEntireComponent (g, true);
        editor->useFixedLayer = true;
        return image;
    };
    editor->timerCallback();
    auto screen = whole();
    recorder->areas.clear();

    // One frame: what happened since the last, a tick of the timer, and the screen repainted where the editor and
    // its controls asked; it must then show what painting the whole window shows. Returns the pixels repainted.
    int frame = 0;
    const auto nextFrame = [&] (const std::function<void()>& happen)
    {
        happen();
        editor->timerCallback();
        const auto repainted = recorder->repaint (*editor, screen);
        const auto difference = vesk::testing::compare (screen, whole());
        EXPECT_EQ (difference.largest, 0) << "frame " << frame << ": " << difference.pixels << " pixels differ";
        ++frame;
        now += 1.0 / 30.0;
        return repainted;
    };
    const auto play = [this] { rig.run (1600); }; // a thirtieth of a second at 48 kHz
    const auto windowPixels = editor->getWidth() * editor->getHeight();

    // Two seconds of play: grains in flight, notes landing, the meters and the status line moving. A frame
    // repaints a small part of the window.
    int repainted = 0;
    for (int i = 0; i < 60; ++i)
        repainted += nextFrame (play);
    EXPECT_LT (repainted, 60 * windowPixels / 5);

    // A tap on the hopper while nothing else moves (the display's clock a moment after the first tap, which comes
    // at -10 s): the full shake, then its end, when the hopper must come to rest where it was.
    now = -10.0 + 0.5;
    for (int i = 0; i < 20; ++i)
        nextFrame ([] {});
    now = -10.0 + 3.85;
    for (int i = 0; i < 8; ++i)
        nextFrame ([] {});

    // The host moves parameters: read-outs, list rows, the lamp and the controls themselves change.
    nextFrame ([this] { set ("tempo", 150.0f); set ("material", 3.0f); });
    nextFrame ([this] { set ("divider", 2.0f); set ("decay", 1.0f); set ("repeat", 1.0f); set ("height", 2.0f); });
    nextFrame ([this] { set ("cutoff", 900.0f); set ("agitation", 0.0f); });
    for (int i = 0; i < 5; ++i)
        nextFrame (play);

    // A new style, a button under the mouse, and play in the new style.
    nextFrame ([this] { set ("style", 1.0f); });
    nextFrame ([this] { editor->getChildComponent (0)->repaint(); });
    for (auto* child : editor->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == "RESET")
            nextFrame ([button] { button->setState (juce::Button::buttonOver); });
    for (int i = 0; i < 10; ++i)
        nextFrame (play);

    // Run off, the audio still running: the flash, the meter and the grains come to rest. Then no audio at all:
    // nothing moves, and a tick repaints nothing.
    nextFrame ([this] { set ("run", 0.0f); });
    for (int i = 0; i < 30; ++i)
        nextFrame (play);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (nextFrame ([] {}), 0) << "frame " << frame << " with nothing moving";
}

TEST (DisplayDrawing, LinesThatNeverMeetCanShareOnePath)
{
    // The Future style draws its grid this way: all the vertical lines as one path, then the horizontal ones.
    juce::Image separate (juce::Image::ARGB, 1020, 400, true), shared (juce::Image::ARGB, 1020, 400, true);
    for (auto* image : { &separate, &shared })
    {
        juce::Graphics g (*image);
        g.fillAll (skin (3).panel);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        g.setColour (skin (3).accent.withAlpha (0.055f));
        juce::Path vertical, horizontal;
        for (int x = 24; x <= 488; x += 16)
        {
            const juce::Line<float> line ((float) x, 48.0f, (float) x, 179.0f);
            image == &separate ? g.drawLine (line, 0.5f) : vertical.addLineSegment (line, 0.5f);
        }
        for (int y = 48; y <= 176; y += 16)
        {
            const juce::Line<float> line (20.0f, (float) y, 490.0f, (float) y);
            image == &separate ? g.drawLine (line, 0.5f) : horizontal.addLineSegment (line, 0.5f);
        }
        g.fillPath (vertical);
        g.fillPath (horizontal);
    }
    EXPECT_EQ (vesk::testing::compare (separate, shared).pixels, 0);
}
