// The screen styles' colours and the drawing of the editor's knobs, vertical sliders and switches.
#include "Look.h"

#include "VeskFonts.h"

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

juce::Font monoFont (float height)
{
    static const juce::Typeface::Ptr face = juce::Typeface::createSystemTypefaceFor (
        VeskFonts::DejaVuSansMono_ttf, (size_t) VeskFonts::DejaVuSansMono_ttfSize);
    return juce::Font (face).withHeight (height);
}

//==============================================================================
VeskLook::VeskLook() = default;
VeskLook::~VeskLook() = default;

juce::Font VeskLook::getTextButtonFont (juce::TextButton&, int) { return monoFont (13.0f); }
juce::Font VeskLook::getPopupMenuFont() { return monoFont (14.0f); }
juce::Font VeskLook::getComboBoxFont (juce::ComboBox&) { return monoFont (13.0f); }
juce::Font VeskLook::getLabelFont (juce::Label& label) { return monoFont (label.getFont().getHeight()); }

void VeskLook::apply (const Skin& s)
{
    thumbColour = s.text;
    lineColour = s.line;
    setColour (juce::ComboBox::backgroundColourId, s.panel);
    setColour (juce::ComboBox::textColourId, s.text);
    setColour (juce::ComboBox::outlineColourId, s.line);
    setColour (juce::PopupMenu::backgroundColourId, s.panel);
    setColour (juce::PopupMenu::textColourId, s.text);
    setColour (juce::TextButton::buttonColourId, s.button);
    setColour (juce::TextButton::textColourOffId, s.text);
    setColour (juce::ToggleButton::textColourId, s.text);
    setColour (juce::ToggleButton::tickColourId, s.accent);
}

void VeskLook::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                 float rotaryStartAngle, float rotaryEndAngle, juce::Slider&)
{
    const auto w = (float) std::max (width - 4, 0);
    const auto h = (float) std::max (height - 4, 0);
    const auto cx = (float) x + 2.0f + w / 2.0f;
    const auto cy = (float) y + 2.0f + h / 2.0f;
    const auto r = std::min (w, h) / 2.0f;
    if (r <= 0.0f)
        return; // no room for a knob: draw nothing rather than a stray dot

    g.setColour (juce::Colour (bodyArgb));
    g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);
    g.setColour (lineColour);
    g.drawEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r, 1.5f);

    // Angles in radians, 0 pointing up and growing clockwise; no value arc and no text.
    const auto angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    const auto sine = std::sin (angle);
    const auto cosine = std::cos (angle);
    g.setColour (thumbColour);
    g.drawLine (cx + 0.35f * r * sine, cy - 0.35f * r * cosine, cx + 0.82f * r * sine, cy - 0.82f * r * cosine, 2.0f);
}

void VeskLook::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float,
                                 float, juce::Slider::SliderStyle, juce::Slider& slider)
{
    // Every linear slider here is vertical. The two aligned choice sliders place their thumbs themselves, from 8
    // pixels below the top to 8 above the bottom, through the (possibly reversed) mapping.
    if (isAlignedChoiceSlider (slider))
    {
        y = 0;
        height = slider.getHeight();
        const auto proportion = slider.valueToProportionOfLength (slider.getValue());
        sliderPos = 8.0f + (float) (height - 16) * (float) (1.0 - proportion);
    }

    const auto cx = (float) x + (float) width / 2.0f;
    const juce::Rectangle<float> track (cx - 5.0f, (float) y + 3.0f, 10.0f, (float) height - 6.0f);
    g.setColour (juce::Colour (bodyArgb));
    g.fillRoundedRectangle (track, 3.0f);
    g.setColour (lineColour);
    g.drawRoundedRectangle (track, 3.0f, 1.0f);
    drawThumb (g, cx, sliderPos, thumbColour, lineColour);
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
    const auto cx = (float) button.getWidth() / 2.0f;
    g.setColour (juce::Colour (bodyArgb));
    g.fillRoundedRectangle (cx - 5.0f, 3.0f, 10.0f, (float) button.getHeight() - 6.0f, 3.0f);
    const auto thumbY = button.getToggleState() ? 8.0f : (float) button.getHeight() - 8.0f;
    drawThumb (g, cx, thumbY, thumbColour, lineColour);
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
