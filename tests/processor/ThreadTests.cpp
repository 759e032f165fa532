// The audio thread against the message thread. processBlock runs without pause on a thread of its own, as a
// host's audio callback does, while the message thread does everything the editor, the host and the preset menu
// do to a playing instrument: the editor repaints into an image and follows its timer, its controls move the
// parameters through their attachments, TRIG and RESET are pressed, the host saves and loads the state and moves
// parameters itself, and presets are saved and loaded. Built with ThreadSanitizer (scripts/tsan.sh), any data race
// between the two fails the run; in every build the instrument must keep playing finite audio.
//
// The verdict never depends on how the threads interleave: the message thread waits for the audio thread to
// finish blocks between its steps, so the two always overlap, and everything checked holds at any interleaving.
#include "ProcessorFixture.h"

#include "editor/Editor.h"

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

using vesk::testing::setParameter;

namespace
{
/** Processes blocks on its own thread until stopped, with a controller and clock stream, counting blocks and
    samples that are not finite. */
class AudioThread
{
public:
    explicit AudioThread (VeskProcessor& p) : processor (p), thread ([this] { run(); }) {}

    ~AudioThread() { stop(); }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    /** Waits (without a deadline: the audio thread never stops by itself) until `count` more blocks are done. */
    void waitForBlocks (long count) const
    {
        const long target = blocks.load() + count;
        while (blocks.load() < target)
            std::this_thread::yield();
    }

    std::atomic<long> blocks { 0 };
    std::atomic<long> nonFinite { 0 };

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        midi.ensureSize (1024);
        for (long block = 0; running.load(); ++block)
        {
            midi.clear();
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, (int) (block * 5 % 128)), 0);
            midi.addEvent (juce::MidiMessage::midiClock(), 128);
            processor.processBlock (buffer, midi);

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < 256; ++i)
                    if (! std::isfinite (buffer.getSample (channel, i)))
                        nonFinite.fetch_add (1);
            blocks.fetch_add (1);
        }
    }

    VeskProcessor& processor;
    std::atomic<bool> running { true };
    std::thread thread;
};

/** The editor's controls of type T, as a user reaches them. */
template <typename T>
std::vector<T*> controlsOf (VeskEditor& editor)
{
    std::vector<T*> found;
    for (auto* child : editor.getChildren())
        if (auto* control = dynamic_cast<T*> (child))
            found.push_back (control);
    return found;
}

juce::TextButton& button (VeskEditor& editor, const juce::String& text)
{
    for (auto* candidate : controlsOf<juce::TextButton> (editor))
        if (candidate->getButtonText() == text)
            return *candidate;
    throw std::runtime_error ("no button " + text.toStdString());
}
} // namespace

TEST (Threads, EditorHostAndPresetsWorkTheInstrumentWhileAudioRuns)
{
    VeskProcessor processor;
    processor.setPlayConfigDetails (0, 2, 48000.0, 256);
    processor.prepareToPlay (48000.0, 256);
    setParameter (processor, "run", 1.0f);
    setParameter (processor, "tempo", 240.0f);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    const juce::TemporaryFile preset (".veskpreset");

    VeskEditor editor (processor);
    const auto sliders = controlsOf<juce::Slider> (editor);
    const auto boxes = controlsOf<juce::ComboBox> (editor);
    const auto toggles = controlsOf<juce::ToggleButton> (editor);
    auto& trig = button (editor, "TRIG");
    auto& reset = button (editor, "RESET");
    ASSERT_FALSE (sliders.empty());
    ASSERT_FALSE (boxes.empty());
    ASSERT_FALSE (toggles.empty());

    auto& all = processor.getParameters();
    juce::Random random (7);

    AudioThread audio (processor);
    for (int round = 0; round < 120; ++round)
    {
        // The user: knobs, menus and switches through their attachments, then TRIG or RESET.
        for (int k = 0; k < 3; ++k)
        {
            auto* slider = sliders[(size_t) random.nextInt ((int) sliders.size())];
            slider->setValue (slider->proportionOfLengthToValue (random.nextDouble()), juce::sendNotificationSync);
        }
        auto* box = boxes[(size_t) random.nextInt ((int) boxes.size())];
        box->setSelectedItemIndex (random.nextInt (box->getNumItems()), juce::sendNotificationSync);
        auto* toggle = toggles[(size_t) random.nextInt ((int) toggles.size())];
        toggle->setToggleState (! toggle->getToggleState(), juce::sendNotificationSync);
        (round % 3 == 0 ? trig : reset).onClick();
        setParameter (processor, "run", 1.0f);
        audio.waitForBlocks (1);

        // The display: the 30 Hz update and a paint of the whole window.
        editor.timerCallback();
        if (round % 4 == 0)
            editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
        audio.waitForBlocks (1);

        // The host: automation and its own state calls.
        for (int k = 0; k < 2; ++k)
            all[random.nextInt (all.size())]->setValueNotifyingHost (random.nextFloat());
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        processor.setStateInformation ((round % 2 == 0 ? saved : state).getData(),
                                       (int) (round % 2 == 0 ? saved : state).getSize());
        audio.waitForBlocks (1);

        // The preset menu's save and load.
        if (round % 5 == 0)
        {
            editor.savePreset (preset.getFile());
            editor.loadPreset (preset.getFile());
            audio.waitForBlocks (1);
        }
    }
    audio.stop();

    EXPECT_GE (audio.blocks.load(), 360);
    EXPECT_EQ (audio.nonFinite.load(), 0);
    EXPECT_TRUE (preset.getFile().existsAsFile());

    // Afterwards the state still saves and loads whole.
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("VeskState"));
}
