// The four screen styles and the look that carries them: the nine colours of a style (Skin, skin()), the
// drawing of every knob, vertical slider and switch (VeskLook), the one monospaced face every text uses, and a
// slider whose mapping can be turned upside down (VeskSlider). A style changes colours only; every position,
// size and text stays the same. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** The nine colours of one screen style, in the order the styles list them. */
struct Skin
{
    juce::Colour background; // fills the whole editor
    juce::Colour panel;      // the tank window; combo-box and pop-up-menu background
    juce::Colour text;       // captions and labels; knob pointers and slider thumbs
    juce::Colour dimText;    // secondary captions, legends and status lines
    juce::Colour accent;     // values, highlights, style decorations, toggle ticks
    juce::Colour line;       // outlines, rules, track borders
    juce::Colour hopper;     // the grain hopper and the divider connector
    juce::Colour button;     // text-button faces and the legend panel
    juce::Colour meter;      // the gate level bar
};

/** The skin of a style index: 1 Retro, 2 Steampunk, 3 Future, anything else Modern. */
Skin skin (int style) noexcept;

/** How well one colour stands out against another, by the accessibility guidelines' contrast ratio (WCAG 2, from
    the relative luminance of each): 1 for a colour on itself, 21 for black on white. Alpha is ignored. A thing a
    player must see needs 3 against what it is drawn on, small text 4.5. */
float contrastRatio (juce::Colour a, juce::Colour b) noexcept;

/** The contrast against its ground that a thing a player must see needs, and a small text. */
constexpr float shapeFloor = 3.0f;
constexpr float textFloor = 4.5f;

/** A colour as it is drawn on `ground` so that it stands out by at least `floor` (3 for a thing a player must see,
    4.5 for small text): the colour itself where it already does, else the nearest shade of its hue that does,
    darker where it is darker than the ground (lighter where lighter) or, where no shade on that side is enough,
    on the other side. Where no shade at all is enough, the one that stands out most. Alpha is kept. */
juce::Colour readableOn (juce::Colour colour, juce::Colour ground, float floor) noexcept;

/** The instrument's text face (DejaVu Sans Mono, compiled into the binary) at a height in pixels, plain.
    Every text of the editor is drawn with it, so the window looks the same whatever fonts a machine has. */
juce::Font monoFont (float height);

class VeskLook final : public juce::LookAndFeel_V4
{
public:
    VeskLook();
    ~VeskLook() override;

    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    juce::Font getPopupMenuFont() override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Font getLabelFont (juce::Label&) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& background, bool highlighted,
                               bool down) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    /** Takes the colours of a skin: the two own colours and the framework colours of the controls. The editor
        then calls sendLookAndFeelChange() so that every child repaints. The framework's own colours for the
        parts the skin leaves to it (a value box, a combo box's arrow, a tick box's outline) read only on a dark
        skin: a light one gives those parts colours of its own. */
    void apply (const Skin& skin);

    /** The body of every knob, track and switch, the same in every style. */
    static constexpr juce::uint32 bodyArgb = 0xFF090C0D;

    juce::Colour thumbColour { 0x00000000 }; // knob pointers, slider and switch thumbs
    juce::Colour lineColour { 0x00000000 };  // knob rings, track borders, the mark across each thumb

    //==============================================================================
    // The fixed parts of the controls: what changes only with the style (a knob's body and ring, a slider's or a
    // switch's track, a label, a text button at rest). The editor paints them once into its fixed layer and
    // copies them from there.

    /** Draws the fixed part of one of the editor's controls, in the control's coordinates, as the control's own
        paint draws it; returns the pixels it may touch there, empty when the control has none. */
    juce::Rectangle<int> drawFixedPart (juce::Graphics&, juce::Component& control);

    /** Whether a control looks as its fixed part shows it: shown, enabled, and for a text button neither hovered
        nor pressed. */
    static bool atRest (const juce::Component& control);

    /** Controls whose fixed part the editor has copied from its layer in the paint under way: their own paint
        leaves that part out. Empty outside the editor's paint. */
    std::vector<const juce::Component*> fixedPartsShown;

private:
    bool fixedPartShown (const juce::Component&) const;

    // The framework's colours of the parts a light skin colours itself, as the look starts with them.
    std::vector<std::pair<int, juce::Colour>> frameworkColours;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeskLook)
};

/** A slider whose value-to-position mapping can be reversed, so that a vertical choice slider has its first
    choice at the top. Dragging, clicking and drawing all go through the two mapping functions. */
class VeskSlider final : public juce::Slider
{
public:
    double proportionOfLengthToValue (double proportion) override;
    double valueToProportionOfLength (double value) override;

    bool reversed = false;
};
