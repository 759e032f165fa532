// The editor's window: every control where its table puts it, named and styled, bound to its parameter both
// ways; the buttons' requests; the style that follows its parameter; and the hopper that answers clicks.
#include "EditorFixture.h"

using namespace vesk::layout;
using vesk::testing::EditorRig;
using vesk::testing::rectangle;

namespace
{
// Builds a mouse event at editor pixel (x, y), with the editor as both its event and original
// component and a click count of one, and hands it straight to mouseDown, so the hopper's hit test
// runs without the desktop dispatching anything.
void click (VeskEditor& editor, float x, float y)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent event (source, { x, y }, {}, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f,
                                  0.0f, &editor, &editor, now, { x, y }, now, 1, false);
    editor.mouseDown (event);
}
} // namespace

TEST (EditorWindow, IsAFixedSizeWindowThatPaintsWithoutADisplay)
{
    EditorRig rig;
    EXPECT_EQ (rig.editor->getWidth(), 1020);
    EXPECT_EQ (rig.editor->getHeight(), 1040);
    EXPECT_FALSE (rig.editor->isResizable());
    // Each style is set and then followed by one timerCallback, because the editor picks up the
    // style parameter on its timer; painting before that tick would still show the previous skin.
    for (int style = 0; style < 4; ++style)
    {
        rig.set ("style", (float) style);
        rig.editor->timerCallback();
        const auto picture = rig.picture();
        vesk::testing::keepPicture (picture, "window-" + juce::String (style));
        // The two knob probes must keep the shared body colour under every skin, while the
        // far-right probe must take the skin's own background, so a skin that repaints knob bodies
        // fails here.
        EXPECT_EQ (picture.getPixelAt (110, 430).getARGB(), VeskLook::bodyArgb) << "the Grains knob's body";
        EXPECT_EQ (picture.getPixelAt (90, 976).getARGB(), VeskLook::bodyArgb) << "the cutoff knob's body";
        EXPECT_EQ (picture.getPixelAt (1015, 790), skin (style).background) << "the style's background";
    }
}

TEST (EditorWindow, SimulationControlsSitWhereTheTableSaysWithTheirNameStyleAndParameter)
{
    EditorRig rig;
    for (const auto& row : SIMULATION_CONTROLS)
    {
        SCOPED_TRACE (row.name);
        // Controls are found by the exact rectangle their table row gives, so moving a control
        // without updating its row (or the reverse) makes this null and stops the row.
        auto* control = rig.childAt<VeskSlider> (rectangle (row.bounds));
        ASSERT_NE (control, nullptr);
        EXPECT_EQ (control->getName(), juce::String (row.name));
        EXPECT_EQ (control->getTooltip(), juce::String (row.name));
        EXPECT_EQ (control->getSliderStyle(), row.kind == Kind::knob ? juce::Slider::RotaryHorizontalVerticalDrag
                                                                     : juce::Slider::LinearVertical);
        EXPECT_EQ (control->reversed, row.kind == Kind::reversedSlider);
        EXPECT_EQ (control->getTextBoxPosition(), juce::Slider::NoTextBox);
        EXPECT_FALSE (control->isScrollWheelEnabled());
        EXPECT_TRUE (control->isVisible());

        // Bound both ways: the control moves its parameter, and the host's change moves the control.
        auto* parameter = rig.processor.parameters.getParameter (row.parameter);
        // Synchronous notification makes the attachment write the parameter before the next line
        // reads it; comparing the raw value with the slider's maximum also requires the slider's
        // range to be the parameter's own range.
        control->setValue (control->getMaximum(), juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (rig.raw (row.parameter), (float) control->getMaximum());
        // Normalised 0 from the host side must land the control on its minimum, which checks the
        // opposite direction of the binding.
        parameter->setValueNotifyingHost (0.0f);
        EXPECT_DOUBLE_EQ (control->getValue(), control->getMinimum());
    }
}

TEST (EditorWindow, KnobsAreCentredOnTheirDisplayPoints)
{
    // Display units are two pixels; the knob table must agree with the centres the painted captions use.
    const double step = 400.0 / 7.0;
    const std::pair<double, double> centres[] = { { 70, 94 },   { 70, 143 },  { 55, 215 },  { 185, 215 },
                                                  { 255, 215 }, { 355, 215 }, { 455, 215 }, { 55, 267 },
                                                  { 185, 267 }, { 255, 267 }, { 355, 267 }, { 455, 267 },
                                                  { 55 + 2 * step, 316 }, { 55 + 4 * step, 316 } };
    // Only the first fourteen table rows are knobs and must come in this order; for { 70, 94 } the
    // bounds start at 140 − 27 = 113 and 188 − 27 = 161, a 54-pixel square centred on the point.
    for (size_t i = 0; i < std::size (centres); ++i)
    {
        SCOPED_TRACE (SIMULATION_CONTROLS[i].name);
        const auto& b = SIMULATION_CONTROLS[i].bounds;
        EXPECT_EQ (b.x, juce::roundToInt (2 * centres[i].first) - 27);
        EXPECT_EQ (b.y, juce::roundToInt (2 * centres[i].second) - 27);
        EXPECT_EQ (b.width, 54);
        EXPECT_EQ (b.height, 54);
    }
}

TEST (EditorWindow, SoundKnobsShowTheirValuesInTextBoxesWithTheirDecimals)
{
    EditorRig rig;
    for (const auto& row : SOUND_KNOBS)
    {
        SCOPED_TRACE (row.name);
        auto* slider = rig.childAt<juce::Slider> (rectangle (row.bounds));
        ASSERT_NE (slider, nullptr);
        EXPECT_EQ (slider->getName(), juce::String (row.name));
        EXPECT_EQ (slider->getTooltip(), juce::String (row.name));
        EXPECT_EQ (slider->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (slider->getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_EQ (slider->getTextBoxWidth(), 92);
        EXPECT_EQ (slider->getTextBoxHeight(), 22);
        EXPECT_TRUE (slider->isTextBoxEditable());
        // Decimals come per row, so the default texts below depend on them, for example resonance
        // at two places showing 0.71.
        EXPECT_EQ (slider->getNumDecimalPlacesToDisplay(), row.decimals);

        slider->setValue (slider->getMaximum(), juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (rig.raw (row.parameter), (float) slider->getMaximum());
    }

    // At the defaults, as a musician first sees them.
    EditorRig fresh;
    // Looks a sound knob up by parameter id and formats its current value; "?" comes back when no
    // knob matches, so a missing knob fails as a wrong string instead of dereferencing null.
    const auto text = [&fresh] (const char* id)
    {
        for (const auto& row : SOUND_KNOBS)
            if (juce::String (row.parameter) == id)
                if (auto* slider = fresh.childAt<juce::Slider> (rectangle (row.bounds)))
                    return slider->getTextFromValue (slider->getValue());
        return juce::String ("?");
    };
    EXPECT_EQ (text ("cutoff"), "4000");
    EXPECT_EQ (text ("resonance"), "0.71");
    EXPECT_EQ (text ("delayTime"), "375");
    EXPECT_EQ (text ("master"), "0.60");
}

TEST (EditorWindow, LabelsBoxesButtonsAndToggles)
{
    EditorRig rig;
    for (const auto& row : SOUND_LABELS)
    {
        SCOPED_TRACE (row.text);
        auto* label = rig.childAt<juce::Label> (rectangle (row.bounds));
        ASSERT_NE (label, nullptr);
        EXPECT_EQ (label->getText(), juce::String (row.text));
        EXPECT_EQ (label->getFont().getHeight(), 12.0f);
        EXPECT_EQ (label->getJustificationType(), juce::Justification::centred);
    }

    struct Box
    {
        const ChoiceBox& table;
        const char* parameter;
        int choice;
        const char* shows;
    };
    // Each choice is nonzero so that selecting id 1 afterwards must visibly move the parameter
    // back to 0.
    for (const auto& box : { Box { STYLE_BOX, "style", 2, "STEAMPUNK" }, Box { OSCILLATOR_BOX, "oscillator", 4, "NOISE" },
                             Box { FILTER_BOX, "filterType", 1, "HIGH-PASS" } })
    {
        SCOPED_TRACE (box.parameter);
        auto* combo = rig.childAt<juce::ComboBox> (rectangle (box.table.bounds));
        ASSERT_NE (combo, nullptr);
        rig.set (box.parameter, (float) box.choice);
        // Combo ids are the choice index plus one, so choice 2 must select id 3 and show the third
        // item.
        EXPECT_EQ (combo->getSelectedId(), box.choice + 1) << "ids start at 1";
        EXPECT_EQ (combo->getText(), juce::String (box.shows));
        combo->setSelectedId (1, juce::sendNotificationSync);
        EXPECT_EQ (rig.raw (box.parameter), 0.0f);
    }
    auto* styleBox = rig.childNamed<juce::ComboBox> ("Screen style");
    ASSERT_NE (styleBox, nullptr);
    EXPECT_EQ (styleBox->getTooltip(), "Modern is the preserved default and favorite. Styles only change appearance.");

    struct Button
    {
        Bounds bounds;
        const char* text;
        const char* name;
    };
    for (const auto& b : { Button { PRESETS_BUTTON, "PRESETS", "" }, Button { AUDIO_SETTINGS_BUTTON, "AUDIO SETTINGS", "" },
                           Button { REFILL_BUTTON, "", "Refill tank" }, Button { RESET_BUTTON, "RESET", "" },
                           Button { TRIG_BUTTON, "TRIG", "" } })
    {
        SCOPED_TRACE (b.text);
        auto* button = rig.childAt<juce::TextButton> (rectangle (b.bounds));
        ASSERT_NE (button, nullptr);
        EXPECT_EQ (button->getButtonText(), juce::String (b.text));
        // The refill button has no text and is recognised by its name; an empty name skips the
        // name check for the others.
        if (*b.name != 0)
        {
            EXPECT_EQ (button->getName(), juce::String (b.name));
        }
    }

    for (const auto& row : TOGGLES)
    {
        SCOPED_TRACE (row.parameter);
        juce::ToggleButton* toggle = nullptr;
        // Toggles are matched by text and name rather than by bounds, because hidden toggles are
        // still children and their bounds are checked only when they are visible.
        for (auto* child : rig.editor->getChildren())
            if (auto* t = dynamic_cast<juce::ToggleButton*> (child); t != nullptr && t->getButtonText() == row.text
                                                                       && t->getName() == row.name)
                toggle = t;
        ASSERT_NE (toggle, nullptr);
        EXPECT_EQ (toggle->isVisible(), row.visible);
        if (row.visible)
        {
            EXPECT_EQ (toggle->getBounds(), rectangle (row.bounds));
        }
        EXPECT_EQ (toggle->getTooltip(), juce::String (row.tooltip));

        // On sets the raw parameter to exactly 1, and setting it back to 0 from the parameter side
        // must clear the tick.
        toggle->setToggleState (true, juce::sendNotificationSync);
        EXPECT_EQ (rig.raw (row.parameter), 1.0f);
        rig.set (row.parameter, 0.0f);
        EXPECT_FALSE (toggle->getToggleState());
    }
}

TEST (EditorWindow, RefillAndTrigAskForANewBankAndResetForARestart)
{
    EditorRig rig;
    auto* refill = rig.childAt<juce::TextButton> (rectangle (REFILL_BUTTON));
    auto* trig = rig.childAt<juce::TextButton> (rectangle (TRIG_BUTTON));
    auto* reset = rig.childAt<juce::TextButton> (rectangle (RESET_BUTTON));
    ASSERT_TRUE (refill != nullptr && trig != nullptr && reset != nullptr);

    for (auto* button : { refill, trig })
    {
        // The flag is cleared before each button so that each button's effect is seen on its own;
        // resetRequested is never set in this loop, so both buttons must leave it false.
        rig.processor.reseedRequested = false;
        button->onClick();
        EXPECT_TRUE (rig.processor.reseedRequested.load());
        EXPECT_FALSE (rig.processor.resetRequested.load());
    }
    rig.processor.reseedRequested = false;
    // Reset must raise only the restart flag; reseedRequested was cleared just before, so a reset
    // that also asked for a new bank shows up here.
    reset->onClick();
    EXPECT_TRUE (rig.processor.resetRequested.load());
    EXPECT_FALSE (rig.processor.reseedRequested.load());

    // Outside the standalone application the settings button does nothing, and nothing fails.
    rig.childAt<juce::TextButton> (rectangle (AUDIO_SETTINGS_BUTTON))->onClick();
}

TEST (EditorWindow, TheLookFollowsTheStyleWithinOneTimerTick)
{
    EditorRig rig;
    // The look must already carry Modern's colours before any timer tick or paint.
    EXPECT_EQ (rig.editor->currentStyle(), 0) << "coloured before the first paint";
    auto& look = rig.editor->getLookAndFeel();
    EXPECT_EQ (look.findColour (juce::TextButton::buttonColourId), skin (0).button);

    // The order ends on Modern after Retro, so colours that Retro sets must be returned to the
    // framework's when a dark skin follows it.
    for (const int style : { 2, 3, 1, 0 })
    {
        SCOPED_TRACE (style);
        rig.set ("style", (float) style);
        rig.editor->timerCallback();
        const auto s = skin (style);
        EXPECT_EQ (rig.editor->currentStyle(), style);
        EXPECT_EQ (look.findColour (juce::ComboBox::backgroundColourId), s.panel);
        EXPECT_EQ (look.findColour (juce::ComboBox::textColourId), s.text);
        EXPECT_EQ (look.findColour (juce::ComboBox::outlineColourId), s.line);
        EXPECT_EQ (look.findColour (juce::PopupMenu::backgroundColourId), s.panel);
        EXPECT_EQ (look.findColour (juce::PopupMenu::textColourId), s.text);
        EXPECT_EQ (look.findColour (juce::TextButton::buttonColourId), s.button);
        EXPECT_EQ (look.findColour (juce::TextButton::textColourOffId), s.text);
        EXPECT_EQ (look.findColour (juce::ToggleButton::textColourId), s.text);
        EXPECT_EQ (look.findColour (juce::ToggleButton::tickColourId), s.accent);
        auto* label = rig.childAt<juce::Label> (rectangle (SOUND_LABELS[0].bounds));
        EXPECT_EQ (label->findColour (juce::Label::textColourId), s.text);

        // What the skins leave to the framework keeps the framework's colours on the dark skins, Modern last
        // after Retro included; the light one, Retro, colours those parts itself.
        const juce::LookAndFeel_V4 framework;
        // For every id listed, Retro must differ from a default LookAndFeel_V4 and every other
        // style must equal it, so a dark skin overriding one of these or Retro leaving one
        // untouched fails.
        for (const int id : std::initializer_list<int> {
                 juce::Slider::textBoxTextColourId, juce::Slider::textBoxBackgroundColourId,
                 juce::Slider::textBoxOutlineColourId, juce::Slider::textBoxHighlightColourId,
                 juce::TextEditor::highlightedTextColourId, juce::CaretComponent::caretColourId, juce::ComboBox::arrowColourId,
                 juce::ToggleButton::tickDisabledColourId })
            EXPECT_EQ (look.findColour (id) == framework.findColour (id), style != 1) << "colour id " << id;
    }
}

TEST (EditorWindow, TheHopperAnswersClicksAndNothingElseDoes)
{
    // Tank coordinates (x, y) to pixels: ((x + 75) * 2, y * 2).
    struct Case
    {
        const char* where;
        float tankX, tankY;
        bool shakes;
    };
    // Each case gets a fresh rig, so lastTap starts at −10 and only a click inside the hopper's
    // region (box, funnel, drawn spout or its short extension) records a positive time; 121 lies
    // within the extension and 128 below it.
    const Case cases[] = {
        { "hopper box", 100.0f, 75.0f, true },
        { "funnel", 180.0f, 100.0f, true },
        { "drawn spout", 180.0f, 115.0f, true },
        { "below the drawn spout, within the extension", 172.0f, 121.0f, true },
        { "below the extension", 180.0f, 128.0f, false },
        { "on the plate", 180.0f, 145.0f, false },
        { "left of the hopper", 60.0f, 75.0f, false },
        { "beside the funnel", 100.0f, 105.0f, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.where);
        EditorRig rig;
        EXPECT_EQ (rig.editor->lastTap(), -10.0);
        // Pixels are ((x + 75) × 2, y × 2); the funnel point (180, 100) is clicked at (510, 200).
        click (*rig.editor, (c.tankX + 75.0f) * 2.0f, c.tankY * 2.0f);
        EXPECT_EQ (rig.editor->lastTap() > 0.0, c.shakes);
        // Whether or not it shakes, a tap must leave both processor requests unset.
        EXPECT_FALSE (rig.processor.reseedRequested.load() || rig.processor.resetRequested.load())
            << "a tap is only seen, never heard";
    }
}

TEST (EditorWindow, FollowDawStaysReachableThroughItsParameterWhileHidden)
{
    EditorRig rig;
    // Sync is set through the parameter alone, since the toggle may be hidden; destroying the
    // editor must not write it back.
    rig.set ("sync", 1.0f);
    EXPECT_EQ (rig.raw ("sync"), 1.0f);
    rig.editor.reset();
    EXPECT_EQ (rig.raw ("sync"), 1.0f) << "closing the editor leaves the parameters as they are";
}
