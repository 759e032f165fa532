// Preset files and the preset menu, against a preset folder in a temporary home: the menu's items and order,
// what each result does, saving with the preset extension, the size limits and damaged files, and a round trip
// that brings back the whole note memory.
#include "EditorFixture.h"
#include "processor/ProcessorFixture.h"

#include <cstdlib>

using vesk::testing::EditorRig;
using vesk::testing::savedState;

namespace
{
/** Gives each test a home folder of its own, so the preset folder starts absent and nothing real is touched. */
class Presets : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const char* previous = std::getenv ("HOME"))
            oldHome = previous;
        home = juce::File::createTempFile ("home");
        ASSERT_TRUE (home.createDirectory());
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        folder = VeskEditor::presetFolder();
        ASSERT_EQ (folder, home.getChildFile (".config/Vesk Standalone/Presets"));
    }

    void TearDown() override
    {
        ::setenv ("HOME", oldHome.toRawUTF8(), 1);
        home.deleteRecursively();
    }

    juce::File write (const juce::String& name, const juce::MemoryBlock& data)
    {
        folder.createDirectory();
        const auto file = folder.getChildFile (name);
        file.replaceWithData (data.getData(), data.getSize());
        return file;
    }

    /** Item ids and texts of a menu, a separator as "--". */
    static juce::StringArray items (const juce::PopupMenu& menu)
    {
        juce::StringArray result;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            result.add (item.isSeparator ? juce::String ("--") : juce::String (item.itemID) + " " + item.text);
        }
        return result;
    }

    juce::String oldHome;
    juce::File home, folder;
};

/** A state with a known seed and a distinct setting, so that a load can be told apart. */
juce::MemoryBlock stateWithOscillator (int oscillator)
{
    VeskProcessor source;
    vesk::testing::useSeed (source, 4242u + (uint32_t) oscillator);
    vesk::testing::setParameter (source, "oscillator", (float) oscillator);
    return savedState (source);
}
} // namespace

TEST_F (Presets, TheMenuOffersSaveAndLoadThenThePresetsSortedWithoutRegardToCase)
{
    EXPECT_TRUE (VeskEditor::listPresets (folder).isEmpty()) << "no folder: no presets, and none is created";
    EXPECT_FALSE (folder.exists());
    const auto plain = items (VeskEditor::presetMenuFor ({}));
    EXPECT_EQ (plain.joinIntoString (" | "), juce::String::fromUTF8 ("1 SAVE CURRENT PRESET\xe2\x80\xa6 | 2 LOAD PRESET FILE\xe2\x80\xa6"));

    const juce::MemoryBlock some ("x", 1);
    write ("b.veskpreset", some);
    write ("A.veskpreset", some);
    write (".hidden.veskpreset", some);
    write ("notes.txt", some);
    folder.getChildFile ("folder.veskpreset").createDirectory();

    const auto listed = VeskEditor::listPresets (folder);
    const auto menu = items (VeskEditor::presetMenuFor (listed));
    EXPECT_EQ (menu.joinIntoString (" | "),
               juce::String::fromUTF8 ("1 SAVE CURRENT PRESET\xe2\x80\xa6 | 2 LOAD PRESET FILE\xe2\x80\xa6 | -- | "
                                       "100 .hidden | 101 A | 102 b"));
}

TEST_F (Presets, EachMenuResultDoesItsOneThing)
{
    write ("a.veskpreset", stateWithOscillator (0));
    write ("b.veskpreset", stateWithOscillator (1));
    write ("c.veskpreset", stateWithOscillator (3));
    const auto listed = VeskEditor::listPresets (folder);
    ASSERT_EQ (listed.size(), 3);

    EditorRig rig;
    const auto before = savedState (rig.processor);
    for (const int nothing : { 0, 3, 99, 103, -1 })
    {
        VeskEditor::menuClosed (rig.editor.get(), nothing, listed);
        EXPECT_EQ (savedState (rig.processor), before) << "result " << nothing;
    }

    VeskEditor::menuClosed (rig.editor.get(), 102, listed);
    EXPECT_EQ (rig.raw ("oscillator"), 3.0f) << "102 is the third file";
    EXPECT_EQ (rig.processor.simulation().engine.seed, 4245u);

    // Once the editor is gone a late result does nothing.
    juce::Component::SafePointer<VeskEditor> gone (rig.editor.get());
    rig.editor.reset();
    VeskEditor::menuClosed (gone, 100, listed);
    EXPECT_EQ (rig.raw ("oscillator"), 3.0f);
}

TEST_F (Presets, SavingChangesTheExtensionAndACancelledOrLateDialogDoesNothing)
{
    EditorRig rig;
    folder.createDirectory();
    for (const auto& [chosen, written] : { std::pair { "Take.One", "Take.veskpreset" }, { "Groove", "Groove.veskpreset" },
                                           { "Old.veskpreset", "Old.veskpreset" } })
    {
        SCOPED_TRACE (chosen);
        VeskEditor::dialogClosed (rig.editor.get(), true, folder.getChildFile (chosen));
        juce::MemoryBlock content;
        ASSERT_TRUE (folder.getChildFile (written).loadFileAsData (content));
        EXPECT_EQ (content, savedState (rig.processor)) << "the saved state, byte for byte";
    }
    EXPECT_FALSE (folder.getChildFile ("Take.One").exists());

    const auto count = folder.getNumberOfChildFiles (juce::File::findFiles);
    VeskEditor::dialogClosed (rig.editor.get(), true, juce::File()); // cancelled
    juce::Component::SafePointer<VeskEditor> gone (rig.editor.get());
    rig.editor.reset();
    VeskEditor::dialogClosed (gone, true, folder.getChildFile ("Late.veskpreset"));
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), count);
}

TEST_F (Presets, FilesThatAreEmptyTooLargeOrNotAStateChangeNothing)
{
    EditorRig rig;
    const auto before = savedState (rig.processor);

    // A real state padded to exactly 4 MiB would load if the size limit were not kept.
    auto padded = stateWithOscillator (4);
    padded.setSize ((size_t) VeskEditor::maxPresetBytes, true);
    juce::MemoryBlock text;
    text.append ("<VeskState schema=\"3\"/> and more words", 40);

    struct Case
    {
        const char* what;
        juce::File file;
    };
    const Case cases[] = {
        { "empty", write ("empty.veskpreset", {}) },
        { "4 MiB", write ("large.veskpreset", padded) },
        { "text", write ("text.veskpreset", text) },
        { "missing", folder.getChildFile ("missing.veskpreset") },
        { "a folder", folder },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        rig.editor->loadPreset (c.file);
        VeskEditor::dialogClosed (rig.editor.get(), false, c.file);
        EXPECT_EQ (savedState (rig.processor), before);
    }

    // One byte less than 4 MiB is accepted: the same state with fewer zeros after it loads.
    padded.setSize ((size_t) VeskEditor::maxPresetBytes - 1, true);
    rig.editor->loadPreset (write ("just.veskpreset", padded));
    EXPECT_EQ (rig.raw ("oscillator"), 4.0f);
}

TEST_F (Presets, APresetSavedThenLoadedBringsBackTheWholeNoteMemory)
{
    vesk::testing::Rig playing;
    vesk::testing::setParameter (playing.processor, "repeat", 1.0f);
    vesk::testing::setParameter (playing.processor, "tempo", 240.0f);
    vesk::testing::setParameter (playing.processor, "run", 1.0f);
    for (int block = 0; block < 4000 && playing.processor.simulation().engine.phraseLength == 0; ++block)
        playing.block (512);
    ASSERT_EQ (playing.processor.simulation().engine.phraseLength, 8);

    VeskEditor editor (playing.processor);
    folder.createDirectory();
    editor.savePreset (folder.getChildFile ("Loop"));
    const auto expected = savedState (playing.processor);

    EditorRig fresh;
    fresh.editor->loadPreset (folder.getChildFile ("Loop.veskpreset"));
    EXPECT_EQ (savedState (fresh.processor), expected) << "parameters, seed, bank, phrase and history";
    EXPECT_EQ (fresh.processor.simulation().engine.phraseLength, 8);
}

TEST (FactoryPresets, EachLoadsAndPlaysAudiblyWithAPeakBelowMinusOneDecibel)
{
    const auto files = VeskEditor::listPresets (juce::File (VESK_FACTORY_PRESETS));
    ASSERT_GE (files.size(), 6) << VESK_FACTORY_PRESETS;

    constexpr double rate = 48000.0;
    constexpr int block = 480;
    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName());
        EditorRig rig;
        rig.processor.setPlayConfigDetails (0, 2, rate, block);
        rig.processor.prepareToPlay (rate, block);
        rig.editor->loadPreset (file);
        EXPECT_EQ (rig.raw ("run"), 1.0f) << "a factory preset plays when loaded";

        // A preset made for a MIDI clock gets one at 120 BPM: a start, then 24 pulses a quarter note.
        const bool clocked = rig.raw ("midiClock") > 0.5f;
        const int pulseSpacing = (int) (rate * 60.0 / 120.0 / 24.0);

        juce::AudioBuffer<float> buffer (2, block);
        float peak = 0.0f;
        bool finite = true;
        for (int n = 0; n < (int) (8.0 * rate) / block; ++n)
        {
            juce::MidiBuffer midi;
            if (clocked)
            {
                if (n == 0)
                    midi.addEvent (juce::MidiMessage::midiStart(), 0);
                for (int at = (pulseSpacing - (n * block) % pulseSpacing) % pulseSpacing; at < block; at += pulseSpacing)
                    midi.addEvent (juce::MidiMessage::midiClock(), at);
            }
            rig.processor.processBlock (buffer, midi);
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < block; ++i)
                {
                    const float sample = buffer.getSample (channel, i);
                    finite = finite && std::isfinite (sample);
                    peak = std::max (peak, std::abs (sample));
                }
        }
        EXPECT_TRUE (finite);
        EXPECT_GT (peak, juce::Decibels::decibelsToGain (-30.0f)) << "audible";
        EXPECT_LE (peak, juce::Decibels::decibelsToGain (-1.0f)) << "peak " << juce::Decibels::gainToDecibels (peak) << " dBFS";
    }
}
