// The editor's window and controls: construction from the layout tables, the style timer, the buttons' actions
// and the hopper tap. The preset menu lives in Presets.cpp, the painted display in Display.cpp.
#include "Editor.h"

#include "Layout.h"
#include "Readouts.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
// The standalone wrapper's holder, to open its audio and MIDI settings; it needs the three modules above.
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace
{
juce::Rectangle<int> rectangle (const vesk::layout::Bounds& b) { return { b.x, b.y, b.width, b.height }; }

void addItems (juce::ComboBox& box, const vesk::layout::ChoiceBox& choices)
{
    int id = 1;
    for (const char* item : choices.items)
        if (item != nullptr)
            box.addItem (item, id++);
}

// The hopper as a click target, in tank coordinates: the drawn hopper with its spout extended 7 units lower,
// so that a click just under the spout still counts.
const juce::Path& hopperTarget()
{
    static const juce::Path path = vesk::display::hopperOutline (124.0f);
    return path;
}
} // namespace

VeskEditor::VeskEditor (VeskProcessor& p) : AudioProcessorEditor (p), processor (p)
{
    using namespace vesk::layout;
    auto& state = processor.parameters;
    setLookAndFeel (&look);

    for (size_t i = 0; i < controls.size(); ++i)
    {
        const auto& row = SIMULATION_CONTROLS[i];
        auto& control = controls[i];
        control.reversed = row.kind == Kind::reversedSlider;
        control.setName (row.name);
        control.setTooltip (row.name);
        control.setSliderStyle (row.kind == Kind::knob ? juce::Slider::RotaryHorizontalVerticalDrag
                                                       : juce::Slider::LinearVertical);
        control.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        control.setScrollWheelEnabled (false);
        addAndMakeVisible (control);
        sliderAttachments.push_back (std::make_unique<SliderAttachment> (state, row.parameter, control));
    }

    addItems (styleBox, STYLE_BOX);
    styleBox.setName (styleBoxName);
    styleBox.setTooltip (styleBoxTooltip);
    addAndMakeVisible (styleBox);
    styleAttachment = std::make_unique<ComboBoxAttachment> (state, STYLE_BOX.parameter, styleBox);

    const auto toggleButtons = toggles();
    for (size_t i = 0; i < TOGGLES.size(); ++i)
    {
        auto& toggle = *toggleButtons[i];
        addAndMakeVisible (toggle);
        buttonAttachments.push_back (std::make_unique<ButtonAttachment> (state, TOGGLES[i].parameter, toggle));
        toggle.setName (TOGGLES[i].name);
        toggle.setTooltip (TOGGLES[i].tooltip);
        toggle.setVisible (TOGGLES[i].visible);
    }

    for (auto* button : { &presetsButton, &refillButton, &resetButton, &trigButton })
        addAndMakeVisible (button);
    presetsButton.onClick = [this] { presetMenu(); };
    refillButton.onClick = [this] { processor.reseedRequested.store (true, std::memory_order_release); };
    trigButton.onClick = [this] { processor.reseedRequested.store (true, std::memory_order_release); };
    resetButton.onClick = [this] { processor.resetRequested.store (true, std::memory_order_release); };
    refillButton.setName ("Refill tank");

    addItems (oscillatorBox, OSCILLATOR_BOX);
    addItems (filterBox, FILTER_BOX);
    for (auto* component : std::initializer_list<juce::Component*> { &oscillatorBox, &filterBox, &audioSettingsButton })
        addAndMakeVisible (component);
    boxAttachments.push_back (std::make_unique<ComboBoxAttachment> (state, OSCILLATOR_BOX.parameter, oscillatorBox));
    boxAttachments.push_back (std::make_unique<ComboBoxAttachment> (state, FILTER_BOX.parameter, filterBox));
    audioSettingsButton.onClick = []
    {
        // Only the standalone application has audio and MIDI devices of its own; in a host this does nothing.
        if (auto* holder = juce::StandalonePluginHolder::getInstance())
            holder->showAudioSettingsDialog();
    };

    for (size_t j = 0; j < soundLabels.size(); ++j)
    {
        auto& label = soundLabels[j];
        label.setText (SOUND_LABELS[j].text, juce::dontSendNotification);
        label.setFont (monoFont (12.0f));
        label.setJustificationType (juce::Justification::centred);
        addAndMakeVisible (label);
    }

    for (size_t k = 0; k < soundSliders.size(); ++k)
    {
        const auto& row = SOUND_KNOBS[k];
        auto& slider = soundSliders[k];
        slider.setName (row.name);
        slider.setTooltip (row.name);
        slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 92, 22);
        slider.setScrollWheelEnabled (false);
        addAndMakeVisible (slider);
        sliderAttachments.push_back (std::make_unique<SliderAttachment> (state, row.parameter, slider));
        // After the attachment, which sets the range: the text box then shows the value with these decimals.
        const int decimals = row.decimals;
        slider.setNumDecimalPlacesToDisplay (decimals);
        slider.textFromValueFunction = [decimals] (double value) { return juce::String (value, decimals); };
        slider.updateText();
    }

    setSize (editorWidth, editorHeight);
    timerCallback();
    startTimerHz (timerHz);
}

VeskEditor::~VeskEditor()
{
    stopTimer();
    chooser.reset();
    setLookAndFeel (nullptr);
}

std::array<juce::ToggleButton*, 4> VeskEditor::toggles() noexcept
{
    // In the order of the TOGGLES table.
    return { &runToggle, &syncToggle, &decayToggle, &midiClockToggle };
}

void VeskEditor::resized()
{
    using namespace vesk::layout;
    fixedLayer = {}; // it holds the knobs where they were
    for (size_t i = 0; i < controls.size(); ++i)
        controls[i].setBounds (rectangle (SIMULATION_CONTROLS[i].bounds));
    for (size_t k = 0; k < soundSliders.size(); ++k)
        soundSliders[k].setBounds (rectangle (SOUND_KNOBS[k].bounds));
    for (size_t j = 0; j < soundLabels.size(); ++j)
        soundLabels[j].setBounds (rectangle (SOUND_LABELS[j].bounds));

    const auto toggleButtons = toggles();
    for (size_t i = 0; i < TOGGLES.size(); ++i)
        toggleButtons[i]->setBounds (rectangle (TOGGLES[i].bounds));

    styleBox.setBounds (rectangle (STYLE_BOX.bounds));
    oscillatorBox.setBounds (rectangle (OSCILLATOR_BOX.bounds));
    filterBox.setBounds (rectangle (FILTER_BOX.bounds));
    presetsButton.setBounds (rectangle (PRESETS_BUTTON));
    audioSettingsButton.setBounds (rectangle (AUDIO_SETTINGS_BUTTON));
    refillButton.setBounds (rectangle (REFILL_BUTTON));
    resetButton.setBounds (rectangle (RESET_BUTTON));
    trigButton.setBounds (rectangle (TRIG_BUTTON));
}

void VeskEditor::timerCallback()
{
    const int style = juce::roundToInt (processor.parameters.getRawParameterValue (vesk::ids::style)->load());
    if (style != shownStyle)
    {
        shownStyle = style;
        look.apply (skin (style));
        sendLookAndFeelChange();
    }

    const auto blocks = processor.processedBlocks.load (std::memory_order_relaxed);
    ticksWithoutAudio = blocks == blocksSeen ? std::min (ticksWithoutAudio + 1, timerHz) : 0;
    blocksSeen = blocks;
    showNextFrame();
}

void VeskEditor::showNextFrame()
{
    auto areas = nextFrame();
    if (areas.isEmpty())
        return;

    // A control is repainted whole or not at all: the renderer may shade a shape's pixels along the edge of a clip
    // otherwise than it does unclipped, so a changed area that cut across a knob or a box could leave a seam in it.
    for (auto* control : getChildren())
        if (control->isVisible() && areas.intersectsRectangle (control->getBounds()))
            areas.add (control->getBounds());

    for (const auto& area : areas)
        repaint (area);
}

void VeskEditor::mouseDown (const juce::MouseEvent& event)
{
    // Pixels to tank coordinates: display units are two pixels, and the tank sits 75 units right.
    const auto x = (float) event.position.x * 0.5f - 75.0f;
    const auto y = (float) event.position.y * 0.5f;
    if (hopperTarget().contains (x, y, 1.0f))
    {
        // Purely visual: the hopper shakes for a few seconds; nothing reaches the processor.
        tapTime = juce::Time::getMillisecondCounterHiRes() / 1000.0;
        showNextFrame();
    }
}
