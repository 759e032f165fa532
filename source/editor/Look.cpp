// The screen styles' colours and the drawing of the editor's knobs, vertical sliders and switches.
#include "Look.h"

#include "VeskFonts.h"

#include <array>
#include <cmath>

namespace
{
Skin makeSkin (juce::uint32 background, juce::uint32 panel, juce::uint32 text, juce::uint32 dimText,
                         juce::uint32 accent, juce::uint32 line, juce::uint32 hopper, juce::uint32 button,
                         juce::uint32 meter)
{
    return { juce::Colour (background), juce::Colour (panel),  juce::Colour (text),
             juce::Colour (dimText),    juce::Colour (accent), juce::Colour (line),
             juce::Colour (hopper),     juce::Colour (button), juce::Colour (meter) };
}

// The two choice sliders whose thumbs line up with the choice lists painted beside them.
bool isAlignedChoiceSlider (const juce::Slider& slider)
{
    return slider.getName() == "Divide" || slider.getName() == "Plate material";
}

/** A vertical rounded track with a thumb centred on row `thumbY`, as sliders and switches share it. */
void drawThumb (juce::Graphics& g, float cx, float thumbY, juce::Colour thumb, juce::Colour mark)
{
    g.setColour (thumb);
    g.fillRoundedRectangle (cx - 10.0f, thumbY - 5.0f, 20.0f, 10.0f, 2.0f);
    g.setColour (mark);
    g.drawHorizontalLine (juce::roundToInt (thumbY), cx - 8.0f, cx + 8.0f);
}

/** A knob's circle: 2 pixels inside the area it is drawn in, or none (radius 0). */
struct Knob
{
    float cx, cy, radius;
};

Knob knobIn (juce::Rectangle<int> area)
{
    const auto w = (float) std::max (area.getWidth() - 4, 0);
    const auto h = (float) std::max (area.getHeight() - 4, 0);
    return { (float) area.getX() + 2.0f + w / 2.0f, (float) area.getY() + 2.0f + h / 2.0f, std::min (w, h) / 2.0f };
}

/** A knob's body and ring, which never move. */
void drawKnobFace (juce::Graphics& g, Knob knob, juce::Colour ring)
{
    const auto [cx, cy, r] = knob;
    g.setColour (juce::Colour (VeskLook::bodyArgb));
    g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);
    g.setColour (ring);
    g.drawEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r, 1.5f);
}

/** The track of a vertical slider drawn in an area; the aligned choice sliders' tracks run their full height. */
juce::Rectangle<float> sliderTrack (const juce::Slider& slider, juce::Rectangle<int> area)
{
    if (isAlignedChoiceSlider (slider))
        area = area.withY (0).withHeight (slider.getHeight());
    const auto cx = (float) area.getX() + (float) area.getWidth() / 2.0f;
    return { cx - 5.0f, (float) area.getY() + 3.0f, 10.0f, (float) area.getHeight() - 6.0f };
}

void drawSliderTrack (juce::Graphics& g, juce::Rectangle<float> track, juce::Colour outline)
{
    g.setColour (juce::Colour (VeskLook::bodyArgb));
    g.fillRoundedRectangle (track, 3.0f);
    g.setColour (outline);
    g.drawRoundedRectangle (track, 3.0f, 1.0f);
}

/** The track of a switch, a toggle without text. */
juce::Rectangle<float> switchTrack (const juce::Button& button)
{
    const auto cx = (float) button.getWidth() / 2.0f;
    return { cx - 5.0f, 3.0f, 10.0f, (float) button.getHeight() - 6.0f };
}

void drawSwitchTrack (juce::Graphics& g, juce::Rectangle<float> track)
{
    g.setColour (juce::Colour (VeskLook::bodyArgb));
    g.fillRoundedRectangle (track.getX(), track.getY(), track.getWidth(), track.getHeight(), 3.0f);
}

/** The parts of the controls that the skin's nine colours leave to the framework, each with the colour a light
    skin gives it: a value box's text, fill and outline, with the selection, the selected text and the caret of
    its editor while it is typed into (the box hands its colours on to the editor); a combo box's arrow; a tick
    box's outline, which is all there is of it when off. */
std::array<std::pair<int, juce::Colour>, 8> lightSkinParts (const Skin& s)
{
    return { { { juce::Slider::textBoxTextColourId, s.text },
               { juce::Slider::textBoxBackgroundColourId, s.panel },
               { juce::Slider::textBoxOutlineColourId, s.line },
               { juce::Slider::textBoxHighlightColourId, s.accent.withAlpha (0.4f) },
               { juce::TextEditor::highlightedTextColourId, s.text },
               { juce::CaretComponent::caretColourId, s.text },
               { juce::ComboBox::arrowColourId, s.text },
               { juce::ToggleButton::tickDisabledColourId, s.dimText } } };
}

/** A colour channel's linear light, 0 to 1, from its sRGB byte: looked up, as the display weighs several colours
    against their grounds in every frame. */
float linearLight (juce::uint8 channel) noexcept
{
    static const auto table = []
    {
        std::array<float, 256> light {};
        for (size_t i = 0; i < light.size(); ++i)
        {
            const auto c = (float) i / 255.0f;
            light[i] = c <= 0.04045f ? c / 12.92f : std::pow ((c + 0.055f) / 1.055f, 2.4f);
        }
        return light;
    }();
    return table[channel];
}

float relativeLuminance (juce::Colour c) noexcept
{
    return 0.2126f * linearLight (c.getRed()) + 0.7152f * linearLight (c.getGreen())
           + 0.0722f * linearLight (c.getBlue());
}
} // namespace

Skin skin (int style) noexcept
{
    switch (style)
    {
        case 1:
            return makeSkin (0xFFE9E0CA, 0xFFDAD5BC, 0xFF2B3830, 0xFF58634F, 0xFFAE4627, 0xFFA19779, 0xFF45614A,
                             0xFFD0C5A9, 0xFF368847);
        case 2:
            return makeSkin (0xFF33241C, 0xFF181915, 0xFFEFD7A4, 0xFFAC976B, 0xFFDAA242, 0xFF775631, 0xFFB4924D,
                             0xFF462F1F, 0xFFB3DB5F);
        case 3:
            return makeSkin (0xFF08101E, 0xFF040B16, 0xFFCFEDFC, 0xFF629ABC, 0xFF52E2F8, 0xFF1D4158, 0xFF52C1DE,
                             0xFF0F1E2F, 0xFF56FFB4);
        default:
            return makeSkin (0xFF1C2325, 0xFF0D1518, 0xFFE2DBCB, 0xFF909997, 0xFFF3BF67, 0xFF3F4747, 0xFF5B7474,
                             0xFF313733, 0xFF50DC73);
    }
}

float contrastRatio (juce::Colour a, juce::Colour b) noexcept
{
    const auto la = relativeLuminance (a), lb = relativeLuminance (b);
    return (std::max (la, lb) + 0.05f) / (std::min (la, lb) + 0.05f);
}

juce::Colour readableOn (juce::Colour colour, juce::Colour ground, float floor) noexcept
{
    if (contrastRatio (colour, ground) >= floor)
        return colour;

    // Shade n of 255 toward black scales the channels down, toward white scales their distances from 255 down:
    // both keep the hue. Moving away from the ground's luminance only raises the contrast; moving toward it first
    // lowers a contrast already short of the floor, then raises it past the ground. Either way the shades reach
    // the floor from some n on, if at all, and a halving search finds the first.
    const auto shade = [colour] (bool lighter, int n)
    {
        const auto extreme = lighter ? 255 : 0;
        const auto channel = [extreme, n] (juce::uint8 c)
        { return (juce::uint8) ((c * (255 - n) + extreme * n + 127) / 255); };
        return juce::Colour (channel (colour.getRed()), channel (colour.getGreen()), channel (colour.getBlue()),
                             colour.getAlpha());
    };
    const auto reaches = [&] (bool lighter, int n) { return contrastRatio (shade (lighter, n), ground) >= floor; };

    auto lighter = relativeLuminance (colour) > relativeLuminance (ground); // the colour's own side first
    if (! reaches (lighter, 255))
    {
        if (! reaches (! lighter, 255))
        {
            const auto own = shade (lighter, 255), other = shade (! lighter, 255);
            return contrastRatio (own, ground) >= contrastRatio (other, ground) ? own : other;
        }
        lighter = ! lighter;
    }

    int missed = 0, reached = 255;
    while (reached - missed > 1)
    {
        const auto n = (missed + reached) / 2;
        if (reaches (lighter, n))
            reached = n;
        else
            missed = n;
    }
    return shade (lighter, reached);
}

juce::Font monoFont (float height)
{
    static const juce::Typeface::Ptr face = juce::Typeface::createSystemTypefaceFor (
        VeskFonts::DejaVuSansMono_ttf, (size_t) VeskFonts::DejaVuSansMono_ttfSize);
    return juce::Font (face).withHeight (height);
}

//==============================================================================
VeskLook::VeskLook()
{
    for (const auto& [id, light] : lightSkinParts (skin (1))) // the ids alone
        frameworkColours.emplace_back (id, findColour (id));
}

VeskLook::~VeskLook() = default;

juce::Font VeskLook::getTextButtonFont (juce::TextButton&, int) { return monoFont (13.0f); }
juce::Font VeskLook::getPopupMenuFont() { return monoFont (14.0f); }
juce::Font VeskLook::getComboBoxFont (juce::ComboBox&) { return monoFont (13.0f); }
juce::Font VeskLook::getLabelFont (juce::Label& label) { return monoFont (label.getFont().getHeight()); }

void VeskLook::apply (const Skin& s)
{
    // Pointers and thumbs sit on the body, which is dark in every style: a skin whose text is dark too points
    // with its accent, which stands out from the body and from the light window around a thumb alike.
    const juce::Colour body (bodyArgb);
    thumbColour = contrastRatio (s.text, body) >= shapeFloor ? s.text : s.accent;
    lineColour = s.line;
    setColour (juce::ComboBox::backgroundColourId, s.panel);
    setColour (juce::ComboBox::textColourId, s.text);
    setColour (juce::ComboBox::outlineColourId, s.line);
    setColour (juce::Label::textColourId, s.text);
    setColour (juce::PopupMenu::backgroundColourId, s.panel);
    setColour (juce::PopupMenu::textColourId, s.text);
    setColour (juce::PopupMenu::headerTextColourId, s.text); // the preset menu's "FACTORY"
    setColour (juce::TextButton::buttonColourId, s.button);
    setColour (juce::TextButton::textColourOffId, s.text);
    setColour (juce::ToggleButton::textColourId, s.text);
    setColour (juce::ToggleButton::tickColourId, s.accent);

    // The framework's colours were chosen for dark windows: where its text, white, reads on the skin's
    // background they stay; a light skin gives those parts its own.
    const auto frameworkText = frameworkColours.front().second; // a value box's text, the first of the parts
    const bool light = contrastRatio (frameworkText, s.background) < textFloor;
    const auto own = lightSkinParts (s);
    for (size_t i = 0; i < own.size(); ++i)
        setColour (own[i].first, light ? own[i].second : frameworkColours[i].second);
}

void VeskLook::drawLabel (juce::Graphics& g, juce::Label& label)
{
    if (! fixedPartShown (label))
        LookAndFeel_V4::drawLabel (g, label);
}

void VeskLook::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& background,
                                     bool highlighted, bool down)
{
    if (! fixedPartShown (button))
        LookAndFeel_V4::drawButtonBackground (g, button, background, highlighted, down);
}

void VeskLook::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down)
{
    if (! fixedPartShown (button))
        LookAndFeel_V4::drawButtonText (g, button, highlighted, down);
}

void VeskLook::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                 float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const juce::Rectangle<int> area (x, y, width, height);
    const auto knob = knobIn (area);
    if (knob.radius <= 0.0f)
        return; // no room for a knob: draw nothing rather than a stray dot

    if (! fixedPartShown (slider))
        drawKnobFace (g, knob, lineColour);

    // Angles in radians, 0 pointing up and growing clockwise; no value arc and no text.
    const auto angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    const auto sine = std::sin (angle);
    const auto cosine = std::cos (angle);
    const auto [cx, cy, r] = knob;
    g.setColour (thumbColour);
    g.drawLine (cx + 0.35f * r * sine, cy - 0.35f * r * cosine, cx + 0.82f * r * sine, cy - 0.82f * r * cosine, 2.0f);
}

void VeskLook::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float,
                                 float, juce::Slider::SliderStyle, juce::Slider& slider)
{
    // The two aligned choice sliders place their thumbs themselves, from 8 pixels below the top to 8 above the
    // bottom, through the (possibly reversed) mapping.
    if (isAlignedChoiceSlider (slider))
    {
        const auto proportion = slider.valueToProportionOfLength (slider.getValue());
        sliderPos = 8.0f + (float) (slider.getHeight() - 16) * (float) (1.0 - proportion);
    }

    const auto track = sliderTrack (slider, { x, y, width, height });
    if (! fixedPartShown (slider))
        drawSliderTrack (g, track, lineColour);
    drawThumb (g, track.getCentreX(), sliderPos, thumbColour, lineColour);
}

void VeskLook::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    if (button.getButtonText().isNotEmpty())
    {
        // The framework's tick box and its layout, never highlighted or pressed, with the instrument's face.
        const auto fontSize = std::min (15.0f, (float) button.getHeight() * 0.75f);
        const auto tickWidth = fontSize * 1.1f;
        drawTickBox (g, button, 4.0f, ((float) button.getHeight() - tickWidth) * 0.5f, tickWidth, tickWidth,
                     button.getToggleState(), button.isEnabled(), false, false);
        g.setColour (button.findColour (juce::ToggleButton::textColourId));
        g.setFont (monoFont (fontSize));
        if (! button.isEnabled())
            g.setOpacity (0.5f);
        g.drawFittedText (button.getButtonText(),
                          button.getLocalBounds().withTrimmedLeft (juce::roundToInt (tickWidth) + 10).withTrimmedRight (2),
                          juce::Justification::centredLeft, 10);
        return;
    }

    // Without text: a small vertical switch whose thumb is up when on.
    const auto track = switchTrack (button);
    if (! fixedPartShown (button))
        drawSwitchTrack (g, track);
    const auto thumbY = button.getToggleState() ? 8.0f : (float) button.getHeight() - 8.0f;
    drawThumb (g, track.getCentreX(), thumbY, thumbColour, lineColour);
}

//==============================================================================
juce::Rectangle<int> VeskLook::drawFixedPart (juce::Graphics& g, juce::Component& control)
{
    jassert (fixedPartsShown.empty());
    const auto covered = [] (juce::Rectangle<float> area) { return area.getSmallestIntegerContainer().expanded (1); };

    if (auto* slider = dynamic_cast<juce::Slider*> (&control))
    {
        const auto area = getSliderLayout (*slider).sliderBounds;
        if (slider->isRotary())
        {
            const auto knob = knobIn (area);
            if (knob.radius <= 0.0f)
                return {};
            drawKnobFace (g, knob, lineColour);
            const auto outer = knob.radius + 0.75f; // half the ring's thickness beyond the radius
            return covered ({ knob.cx - outer, knob.cy - outer, 2.0f * outer, 2.0f * outer });
        }
        const auto track = sliderTrack (*slider, area);
        drawSliderTrack (g, track, lineColour);
        return covered (track.expanded (0.5f)); // and half the outline's thickness
    }

    if (auto* button = dynamic_cast<juce::TextButton*> (&control))
    {
        // As TextButton::paintButton draws it neither hovered nor pressed.
        drawButtonBackground (g, *button, button->findColour (juce::TextButton::buttonColourId), false, false);
        drawButtonText (g, *button, false, false);
        return button->getLocalBounds();
    }

    if (auto* toggle = dynamic_cast<juce::ToggleButton*> (&control); toggle != nullptr && toggle->getButtonText().isEmpty())
    {
        const auto track = switchTrack (*toggle);
        drawSwitchTrack (g, track);
        return covered (track);
    }

    if (auto* label = dynamic_cast<juce::Label*> (&control))
    {
        drawLabel (g, *label);
        return label->getLocalBounds();
    }

    return {};
}

bool VeskLook::atRest (const juce::Component& control)
{
    if (! control.isVisible() || ! control.isEnabled())
        return false;
    // Only a text button has a fixed part that hovering or pressing changes.
    auto* button = dynamic_cast<const juce::TextButton*> (&control);
    return button == nullptr || (button->getState() == juce::Button::buttonNormal && ! button->getToggleState());
}

bool VeskLook::fixedPartShown (const juce::Component& control) const
{
    return std::find (fixedPartsShown.begin(), fixedPartsShown.end(), &control) != fixedPartsShown.end();
}

//==============================================================================
double VeskSlider::proportionOfLengthToValue (double proportion)
{
    return Slider::proportionOfLengthToValue (reversed ? 1.0 - proportion : proportion);
}

double VeskSlider::valueToProportionOfLength (double value)
{
    const auto proportion = Slider::valueToProportionOfLength (value);
    return reversed ? 1.0 - proportion : proportion;
}
