// VeskEditor: the instrument's window, 1020 x 1040 pixels and not resizable. It holds the controls bound to the
// parameters (laid out by the tables of Layout.h), follows the screen style, sends the refill and reset
// requests, offers the preset menu, and paints the display: the frame, the captions and read-outs, and the live
// tank drawn from the processor's snapshot. Everything here runs on the message thread; the editor never takes
// the processor's callback lock except through the state calls of a preset.
#pragma once

#include "Look.h"
#include "processor/Processor.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace vesk
{
/** What paint keeps from one frame to the next (Display.cpp): the parts of the window that change only with the
    style, the display's and then the controls', painted once into an opaque image the window's size, and the
    display's alone in another; tiles of the first with a live text drawn on each, kept while the text stays the
    same; and the display as the frame shown draws it with the fixed parts of the controls at rest, drawn again
    only where a frame changed it. */
struct FixedLayer
{
    /** A control's fixed part, which paint copies from the image while the control is at rest. */
    struct Piece
    {
        juce::Rectangle<int> area;
        const juce::Component* control;
        bool shown = false; // in the display image
    };

    /** A live text on the layer, at one place in the display. */
    struct TextTile
    {
        juce::Rectangle<float> box; // where the display lays the text out, in its units
        juce::String text;
        juce::Colour colour;
        juce::Rectangle<int> area; // the pixels of the window the image covers
        juce::Image image;
    };

    juce::Image image;
    juce::Image base; // the display's fixed parts alone
    int style = -1;
    std::vector<Piece> pieces;
    std::vector<TextTile> tiles; // in the order the display draws its live texts

    juce::Image display;            // the display of the frame shown; invalid until drawn
    juce::RectangleList<int> stale; // where it is behind the frame shown
};

/** What the display shows, taken at each tick of the timer (Display.cpp). */
struct DisplayFrame;
} // namespace vesk

class VeskEditor final : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit VeskEditor (VeskProcessor&);
    ~VeskEditor() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    //==============================================================================
    // Presets: files holding exactly the saved state, with the extension ".veskpreset".

    /** The folder the menu lists: "Vesk Standalone/Presets" in the user's application-data folder. */
    static juce::File presetFolder();

    /** The presets the menu lists, in its order: files matching "*.veskpreset" directly in the folder (hidden
        ones too), sorted by full path without regard to case. Empty when the folder does not exist. */
    static juce::Array<juce::File> listPresets (const juce::File& folder);

    /** Builds and shows the preset menu at the PRESETS button. */
    void presetMenu();

    /** The menu for the listed presets: 1 "SAVE CURRENT PRESET…", 2 "LOAD PRESET FILE…", then, after a
        separator, item 100 + i for listed file i, labelled with its name without the extension; last, after a
        separator, the section "FACTORY" with item firstFactoryItem + i for built-in preset i. */
    static juce::PopupMenu presetMenuFor (const juce::Array<juce::File>& listed);

    /** The id of the first built-in preset in the menu, far above the folder's 100 + i. */
    static constexpr int firstFactoryItem = 10000;

    /** What a closed preset menu does, unless the editor is gone: 1 opens the save dialog, 2 the load dialog,
        100 + i loads listed file i, firstFactoryItem + i built-in preset i, anything else (0 when dismissed)
        nothing. */
    static void menuClosed (juce::Component::SafePointer<VeskEditor>, int result, const juce::Array<juce::File>& listed);

    /** Opens the save dialog (true) or the load dialog (false), replacing any dialog still open. */
    void choosePreset (bool save);

    /** What a closed file dialog does, unless the editor is gone or the dialog was cancelled (an empty file):
        save the preset to, or load it from, the chosen file. */
    static void dialogClosed (juce::Component::SafePointer<VeskEditor>, bool save, const juce::File& chosen);

    /** Writes the current state into `file` with its extension changed to ".veskpreset", whole or not at all: a
        write that fails leaves any earlier file of that name as it was and calls `alert` with the file and the
        reason. */
    void savePreset (const juce::File& file);

    /** Loads a preset file into the processor, unless it is missing, empty, unreadable or 4 MiB or more. Failures
        are silent. */
    void loadPreset (const juce::File& file);

    /** Loads a preset's bytes into the processor, as loadPreset does a file's, unless there are none or 4 MiB or
        more. */
    void loadPresetData (const void* data, size_t size);

    /** Tells the musician that something went wrong, without stopping the editor: by default an alert window
        over it, which returns at once. Tests put another function here to see the title and message. */
    std::function<void (const juce::String& title, const juce::String& message)> alert {
        [this] (const juce::String& title, const juce::String& message) { showAlert (title, message); }
    };

    //==============================================================================
    /** The skin the look carries now; the display paints with the same one. */
    int currentStyle() const noexcept { return shownStyle; }

    /** Seconds (on Time::getMillisecondCounterHiRes()'s clock) of the last click on the hopper; -10 before any. */
    double lastTap() const noexcept { return tapTime; }

    /** The clock the display's animations read at each tick of the timer, in seconds on lastTap()'s clock. Tests
        and tools set another to paint a chosen moment of the shake. */
    std::function<double()> clock { [] { return juce::Time::getMillisecondCounterHiRes() / 1000.0; } };

    /** The 30 Hz update: follows the style parameter, watches for audio, takes a new frame for the display and
        repaints what it changes, nothing when nothing moved. Public for tests and tools that drive the editor
        without a running message loop. */
    void timerCallback() override;

    /** Timer updates a second; each takes a frame of the display and repaints what it changed. */
    static constexpr int timerHz = 30;

    /** Whether the display says "NO AUDIO": the processor's block count has stood still for a second of timer
        updates. Counting blocks rather than watching the transport keeps it quiet in a host that merely stopped
        playing, since hosts go on processing blocks then; a host that stops calling the plug-in is told. */
    bool noAudio() const noexcept { return ticksWithoutAudio >= timerHz; }

    /** The size of a preset file the loader accepts: at least one byte, under 4 MiB. */
    static constexpr juce::int64 maxPresetBytes = 4194304;

    /** Whether paint may copy the fixed parts from the fixed layer where the screen allows it (Display.cpp).
        Tests switch it off to compare the two ways pixel for pixel. */
    bool useFixedLayer = true;

    /** Lets go of the display drawn for the frame shown, so that the next paint draws all of it afresh from the
        fixed layer: how the paint benchmark measures a frame that changes everything. */
    void forgetDisplay() noexcept { fixedLayer.display = {}; }

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    std::array<juce::ToggleButton*, 4> toggles() noexcept;
    void showAlert (const juce::String& title, const juce::String& message);

    bool fixedLayerFits (juce::Graphics&) const;
    vesk::FixedLayer& fixedLayerOf (int style);

    /** Takes a new frame from the processor's snapshot, the parameters and the clock, which paint then shows, and
        returns the areas of the window whose pixels it changes: the whole window for the first frame and after a
        change of style, nothing when nothing moved. */
    juce::RectangleList<int> nextFrame();
    void showNextFrame();

    // Declared so that every attachment is destroyed before the control it is attached to.
    VeskProcessor& processor;
    VeskLook look;
    std::array<VeskSlider, 21> controls;
    std::array<juce::Slider, 10> soundSliders;
    std::array<juce::Label, 12> soundLabels;
    juce::ComboBox oscillatorBox;
    juce::ComboBox filterBox;
    juce::TextButton audioSettingsButton { "AUDIO SETTINGS" };
    std::vector<std::unique_ptr<ComboBoxAttachment>> boxAttachments;
    std::vector<std::unique_ptr<SliderAttachment>> sliderAttachments;
    juce::ComboBox styleBox;
    juce::TextButton presetsButton { "PRESETS" };
    juce::TextButton refillButton;
    juce::TextButton resetButton { "RESET" };
    juce::TextButton trigButton { "TRIG" };
    juce::ToggleButton runToggle;
    juce::ToggleButton syncToggle { "FOLLOW DAW" };
    juce::ToggleButton decayToggle;
    juce::ToggleButton midiClockToggle { "MIDI CLK" };
    std::vector<std::unique_ptr<ButtonAttachment>> buttonAttachments;
    std::unique_ptr<ComboBoxAttachment> styleAttachment;
    std::unique_ptr<juce::FileChooser> chooser;
    double tapTime = -10.0;
    int shownStyle = -1;
    uint32_t blocksSeen = processor.processedBlocks.load (std::memory_order_relaxed);
    int ticksWithoutAudio = 0; // timer updates since the block count last moved, up to timerHz
    vesk::FixedLayer fixedLayer;
    std::shared_ptr<vesk::DisplayFrame> shown; // the frame paint draws; null until the first

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeskEditor)
};
