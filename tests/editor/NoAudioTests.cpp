// The display's "NO AUDIO": the editor's timer watches the processor's block count, and the status line says so
// once a second of updates has passed without a block. A host that stopped its transport but still processes
// blocks, or bypasses the instrument, must never see it.
#include "EditorFixture.h"
#include "processor/ProcessorFixture.h"

namespace
{
/** The status line under the tank, in pixels: its caption box at (255, 175), 100 units wide, 7 high. */
const juce::Rectangle<int> statusLine (2 * 205, 2 * 170, 2 * 100, 2 * 11);

juce::Image statusPicture (VeskEditor& editor)
{
    return editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f).getClippedImage (statusLine)
        .createCopy();
}

bool samePixels (const juce::Image& a, const juce::Image& b) { return vesk::testing::compare (a, b).pixels == 0; }
} // namespace

TEST (NoAudio, ShowsOnlyAfterASecondOfUpdatesWithoutABlock)
{
    vesk::testing::Rig rig;
    vesk::testing::setParameter (rig.processor, "run", 1.0f);
    vesk::testing::ScriptedPlayHead host;
    rig.processor.setPlayHead (&host);
    VeskEditor editor (rig.processor);
    constexpr int second = VeskEditor::timerHz;

    // A host that stopped playing still calls the instrument: Follow DAW on a stopped transport, then bypassed.
    host.playing = false;
    vesk::testing::setParameter (rig.processor, "sync", 1.0f);
    juce::MidiBuffer midi;
    for (int tick = 0; tick < 3 * second; ++tick)
    {
        if (tick < 2 * second)
            rig.block (512);
        else
            rig.processor.processBlockBypassed (rig.buffer, midi);
        editor.timerCallback();
        ASSERT_FALSE (editor.noAudio()) << "tick " << tick;
    }
    const auto playing = statusPicture (editor);

    // Then no block at all: the device is gone.
    for (int tick = 1; tick < second; ++tick)
    {
        editor.timerCallback();
        ASSERT_FALSE (editor.noAudio()) << "tick " << tick << " of the quiet second";
    }
    editor.timerCallback();
    EXPECT_TRUE (editor.noAudio());
    const auto silent = statusPicture (editor);
    EXPECT_FALSE (samePixels (playing, silent)) << "the status line still shows what it showed with audio";
    vesk::testing::keepPicture (silent, "status-no-audio");

    // The next block takes it back at the next update.
    rig.block (64);
    editor.timerCallback();
    EXPECT_FALSE (editor.noAudio());
    EXPECT_TRUE (samePixels (playing, statusPicture (editor)));
}
