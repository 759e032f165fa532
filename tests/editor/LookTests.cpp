// The screen styles' colours and the look's drawing of knobs, sliders and switches, measured in painted pixels.
#include "EditorFixture.h"

namespace
{
juce::uint32 argb (juce::Colour c) { return c.getARGB(); }

/** A look with distinct opaque colours, so that painted pixels say which part they belong to. */
struct Painter
{
    Painter()
    {
        look.thumbColour = juce::Colour (0xFFFF0000);
        look.lineColour = juce::Colour (0xFF00FF00);
    }

    juce::Image paint (juce::Component& component)
    {
        component.setLookAndFeel (&look);
        juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
        juce::Graphics g (image);
        component.paintEntireComponent (g, false);
        component.setLookAndFeel (nullptr);
        return image;
    }

    /** The centre of the run of fully thumb-coloured pixels down one column; -1 if there is none. */
    static double thumbCentre (const juce::Image& image, int column)
    {
        int first = -1, last = -1;
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt (column, y).getARGB() == 0xFFFF0000)
            {
                first = first < 0 ? y : first;
                last = y;
            }
        return first < 0 ? -1.0 : (first + last + 1) / 2.0;
    }

    VeskLook look;
};
} // namespace

TEST (Skins, FourStylesOfNineColoursAndModernForAnythingElse)
{
    struct Row
    {
        int style;
        juce::uint32 colours[9];
    };
    const Row rows[] = {
        { 0, { 0xFF1C2325, 0xFF0D1518, 0xFFE2DBCB, 0xFF909997, 0xFFF3BF67, 0xFF3F4747, 0xFF5B7474, 0xFF313733, 0xFF50DC73 } },
        { 1, { 0xFFE9E0CA, 0xFFDAD5BC, 0xFF2B3830, 0xFF58634F, 0xFFAE4627, 0xFFA19779, 0xFF45614A, 0xFFD0C5A9, 0xFF368847 } },
        { 2, { 0xFF33241C, 0xFF181915, 0xFFEFD7A4, 0xFFAC976B, 0xFFDAA242, 0xFF775631, 0xFFB4924D, 0xFF462F1F, 0xFFB3DB5F } },
        { 3, { 0xFF08101E, 0xFF040B16, 0xFFCFEDFC, 0xFF629ABC, 0xFF52E2F8, 0xFF1D4158, 0xFF52C1DE, 0xFF0F1E2F, 0xFF56FFB4 } },
        { -1, { 0xFF1C2325, 0xFF0D1518, 0xFFE2DBCB, 0xFF909997, 0xFFF3BF67, 0xFF3F4747, 0xFF5B7474, 0xFF313733, 0xFF50DC73 } },
        { 4, { 0xFF1C2325, 0xFF0D1518, 0xFFE2DBCB, 0xFF909997, 0xFFF3BF67, 0xFF3F4747, 0xFF5B7474, 0xFF313733, 0xFF50DC73 } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.style);
        const auto s = skin (row.style);
        const juce::uint32 got[] = { argb (s.background), argb (s.panel),  argb (s.text),
                                     argb (s.dimText),    argb (s.accent), argb (s.line),
                                     argb (s.hopper),     argb (s.button), argb (s.meter) };
        for (int k = 0; k < 9; ++k)
            EXPECT_EQ (got[k], row.colours[k]) << "colour " << k;
    }
}

TEST (Contrast, KnownPairs)
{
    const struct
    {
        juce::uint32 a, b;
        float ratio;
    } pairs[] = {
        { 0xFF000000, 0xFFFFFFFF, 21.0f },  // the most there is
        { 0xFFFFFFFF, 0xFF000000, 21.0f },  // either way round
        { 0xFFAE4627, 0xFFAE4627, 1.0f },   // a colour on itself
        { 0x00AE4627, 0xFFAE4627, 1.0f },   // whatever its alpha
        { 0xFF767676, 0xFFFFFFFF, 4.54f },  // the darkest grey that passes 4.5 on white
        { 0xFF777777, 0xFFFFFFFF, 4.48f },  // and the next, which does not
        { 0xFFFF0000, 0xFFFFFFFF, 4.0f },   // pure red
        { 0xFF0000FF, 0xFF000000, 2.44f },  // pure blue: the eye weighs blue least
        { 0xFF0A0A0A, 0xFF000000, 1.06f },  // a near black, on the straight start of the sRGB curve
        { 0xFF2B3830, 0xFF090C0D, 1.6f },   // Retro's text on the knob body: a pointer no one can see
    };
    for (const auto& [a, b, ratio] : pairs)
        EXPECT_NEAR (contrastRatio (juce::Colour (a), juce::Colour (b)), ratio, 0.006f)
            << juce::String::toHexString ((juce::int64) a) << " on " << juce::String::toHexString ((juce::int64) b);
}

TEST (Contrast, AColourShortOfItsFloorIsDrawnInTheNearestShadeOfItsHueThatReachesIt)
{
    enum Shade
    {
        itself,
        darker,
        lighter
    };
    const struct
    {
        const char* what;
        juce::uint32 colour, ground;
        float floor;
        Shade shade;
    } cases[] = {
        { "Modern's accent on its background, which reads already", 0xFFF3BF67, 0xFF1C2325, 4.5f, itself },
        { "Retro's accent on its background", 0xFFAE4627, 0xFFE9E0CA, 4.5f, darker },
        { "Retro's accent on its legend panel", 0xFFAE4627, 0xFFD0C5A9, 4.5f, darker },
        { "Retro's dim text on its panel", 0xFF58634F, 0xFFDAD5BC, 4.5f, darker },
        { "a steel plate on Retro's panel", 0xFF91A4AD, 0xFFDAD5BC, 3.0f, darker },
        { "a rubber plate on Modern's panel", 0xFF464E51, 0xFF0D1518, 3.0f, lighter },
        { "a grey lighter than its ground, which no lighter grey clears", 0xFF8A8A8A, 0xFF7A7A7A, 4.5f, darker },
    };
    const juce::Colour black (0xFF000000);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const juce::Colour colour (c.colour), ground (c.ground);
        const auto shown = readableOn (colour, ground, c.floor);
        if (c.shade == itself)
        {
            EXPECT_EQ (shown, colour);
            continue;
        }
        const auto ratio = contrastRatio (shown, ground);
        EXPECT_GE (ratio, c.floor);
        EXPECT_LT (ratio, c.floor + 0.1f) << "a shade no farther than the floor needs";
        EXPECT_NEAR (shown.getHue(), colour.getHue(), 0.01f) << "the same hue";
        EXPECT_EQ (contrastRatio (shown, black) < contrastRatio (colour, black), c.shade == darker);
    }

    // No shade of Retro's accent stands out by 10 from a middle grey: black, which stands out most, does best.
    EXPECT_EQ (readableOn (juce::Colour (0xFFAE4627), juce::Colour (0xFF777777), 10.0f), black);
}

TEST (VeskSliderMapping, AReversedSliderHasItsFirstChoiceAtTheTop)
{
    VeskSlider slider;
    slider.setSliderStyle (juce::Slider::LinearVertical);
    slider.setRange (0.0, 4.0, 1.0);
    EXPECT_DOUBLE_EQ (slider.proportionOfLengthToValue (0.0), 0.0);

    slider.reversed = true;
    EXPECT_DOUBLE_EQ (slider.proportionOfLengthToValue (0.0), 4.0);
    EXPECT_DOUBLE_EQ (slider.proportionOfLengthToValue (1.0), 0.0);
    EXPECT_DOUBLE_EQ (slider.valueToProportionOfLength (0.0), 1.0) << "proportion 1 is the top of a vertical slider";
    EXPECT_DOUBLE_EQ (slider.valueToProportionOfLength (1.0), 0.75);
}

TEST (VeskLookDrawing, AlignedChoiceThumbsSitOnTheirListRows)
{
    // "Divide" and "Plate material": 118 pixels, five choices, reversed; the thumb centres line up with the
    // choice list painted beside them. "Bounce time" is neither: the framework places its thumb, first choice
    // at the bottom.
    struct Case
    {
        const char* name;
        bool reversed;
        int height;
        double range;
        std::vector<double> centres;
    };
    const Case cases[] = {
        { "Divide", true, 118, 4.0, { 8.0, 33.5, 59.0, 84.5, 110.0 } },
        { "Plate material", true, 118, 4.0, { 8.0, 33.5, 59.0, 84.5, 110.0 } },
        { "Bounce time", false, 44, 1.0, { 32.0, 12.0 } },
    };
    Painter painter;
    for (const auto& c : cases)
    {
        VeskSlider slider;
        slider.setName (c.name);
        slider.reversed = c.reversed;
        slider.setSliderStyle (juce::Slider::LinearVertical);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider.setRange (0.0, c.range, 1.0);
        slider.setSize (32, c.height);
        for (size_t choice = 0; choice < c.centres.size(); ++choice)
        {
            SCOPED_TRACE (juce::String (c.name) + " choice " + juce::String ((int) choice));
            slider.setValue ((double) choice, juce::dontSendNotification);
            const auto image = painter.paint (slider);
            // Column 7 crosses the thumb (x 6..26) left of its mark and of the track.
            EXPECT_DOUBLE_EQ (Painter::thumbCentre (image, 7), c.centres[choice]);
        }
    }
}

TEST (VeskLookDrawing, KnobsAndSwitches)
{
    Painter painter;

    // A knob too small for a body draws nothing and does not fail.
    VeskSlider tiny;
    tiny.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    tiny.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    tiny.setSize (4, 4);
    const auto nothing = painter.paint (tiny);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ (nothing.getPixelAt (x, y).getAlpha(), 0);

    // A knob: the body in its fixed colour, the pointer at the minimum pointing down-left.
    VeskSlider knob;
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    knob.setRange (0.0, 1.0);
    knob.setSize (54, 54);
    const auto body = painter.paint (knob);
    EXPECT_EQ (body.getPixelAt (27, 10).getARGB(), VeskLook::bodyArgb);
    EXPECT_GT (body.getPixelAt (2, 27).getGreen(), 128) << "the ring";
    EXPECT_GT (body.getPixelAt (18, 38).getRed(), 128) << "the pointer";

    // A switch without text: the thumb is up when on, down when off; a toggle with text is a tick box.
    juce::ToggleButton toggle;
    toggle.setSize (32, 44);
    toggle.setToggleState (true, juce::dontSendNotification);
    EXPECT_DOUBLE_EQ (Painter::thumbCentre (painter.paint (toggle), 7), 8.0);
    toggle.setToggleState (false, juce::dontSendNotification);
    EXPECT_DOUBLE_EQ (Painter::thumbCentre (painter.paint (toggle), 7), 36.0);

    juce::ToggleButton labelled ("MIDI CLK");
    labelled.setSize (135, 28);
    EXPECT_EQ (Painter::thumbCentre (painter.paint (labelled), 7), -1.0) << "no switch thumb";
}
