// Preset files and the preset menu, against a preset folder in a temporary home: the menu's items and order with
// its factory section, what each result does, saving with the preset extension and a save that fails, the size
// limits and damaged files, and a round trip that brings back the whole note memory.
#include "EditorFixture.h"
#include "editor/FactoryPresets.h"
#include "processor/ProcessorFixture.h"

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <unistd.h>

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

    /** Item ids and texts of a menu, a separator as "--", a section header as "## " and its text. */
    static juce::StringArray items (const juce::PopupMenu& menu)
    {
        juce::StringArray result;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            if (item.isSeparator)
                result.add ("--");
            else if (item.isSectionHeader)
                result.add ("## " + item.text);
            else
                result.add (juce::String (item.itemID) + " " + item.text);
        }
        return result;
    }

    /** The factory section as the menu must end: a separator, the header, then the project's preset files in the
        order the folder section would list them, from firstFactoryItem on. */
    static juce::String factorySection()
    {
        juce::StringArray expected { "--", "## FACTORY" };
        const auto files = VeskEditor::listPresets (juce::File (VESK_FACTORY_PRESETS));
        for (int i = 0; i < files.size(); ++i)
            expected.add (juce::String (VeskEditor::firstFactoryItem + i) + " " + files[i].getFileNameWithoutExtension());
        return expected.joinIntoString (" | ");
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
    EXPECT_EQ (plain.joinIntoString (" | "), juce::String::fromUTF8 ("1 SAVE CURRENT PRESET\xe2\x80\xa6 | 2 LOAD PRESET FILE\xe2\x80\xa6 | ")
                                                 + factorySection());

    const juce::MemoryBlock some ("x", 1);
    write ("b.veskpreset", some);
    write ("A.veskpreset", some);
    write (".hidden.veskpreset", some);
    write ("Dark Drone.veskpreset", some); // a factory name: listed in both places
    write ("notes.txt", some);
    folder.getChildFile ("folder.veskpreset").createDirectory();

    const auto listed = VeskEditor::listPresets (folder);
    const auto menu = items (VeskEditor::presetMenuFor (listed));
    EXPECT_EQ (menu.joinIntoString (" | "),
               juce::String::fromUTF8 ("1 SAVE CURRENT PRESET\xe2\x80\xa6 | 2 LOAD PRESET FILE\xe2\x80\xa6 | -- | "
                                       "100 .hidden | 101 A | 102 b | 103 Dark Drone | ")
                   + factorySection());
}

TEST (PresetMenu, ItsItemsAndTheFactoryHeaderReadInEveryStyle)
{
    for (int style = 0; style < 4; ++style)
    {
        SCOPED_TRACE (style);
        VeskLook look;
        look.apply (skin (style));
        const auto background = look.findColour (juce::PopupMenu::backgroundColourId);
        for (const auto id : { juce::PopupMenu::textColourId, juce::PopupMenu::headerTextColourId })
            EXPECT_GE (contrastRatio (look.findColour (id), background), 4.5f) << "colour id " << id;
    }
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
    const int pastTheFactory = VeskEditor::firstFactoryItem + (int) vesk::factoryPresets().size();
    for (const int nothing : { 0, 3, 99, 103, -1, VeskEditor::firstFactoryItem - 1, pastTheFactory })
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

TEST_F (Presets, AFactoryItemLoadsExactlyWhatItsFileHolds)
{
    const auto files = VeskEditor::listPresets (juce::File (VESK_FACTORY_PRESETS));
    ASSERT_EQ ((size_t) files.size(), vesk::factoryPresets().size()) << "every file in presets/ is built in";

    for (int i = 0; i < files.size(); ++i)
    {
        SCOPED_TRACE (files[i].getFileName());
        juce::MemoryBlock file;
        ASSERT_TRUE (files[i].loadFileAsData (file));

        // Follow DAW on beforehand: a preset always loads with it off.
        EditorRig fromMenu, fromFile;
        for (auto* rig : { &fromMenu, &fromFile })
            rig->set ("sync", 1.0f);
        VeskEditor::menuClosed (fromMenu.editor.get(), VeskEditor::firstFactoryItem + i, {});
        fromFile.editor->loadPreset (files[i]);

        // Two fresh instances start from different random seeds: the same state after means both loaded.
        EXPECT_EQ (savedState (fromMenu.processor), savedState (fromFile.processor)) << "parameters, seed, bank, phrase";
        const auto document = juce::AudioProcessor::getXmlFromBinary (file.getData(), (int) file.getSize());
        ASSERT_NE (document, nullptr);
        EXPECT_EQ (fromMenu.processor.simulation().engine.seed, (uint32_t) document->getIntAttribute ("seed"));
        EXPECT_EQ (fromMenu.raw ("sync"), 0.0f);
    }
}

TEST_F (Presets, SavingChangesTheExtensionAndACancelledOrLateDialogDoesNothing)
{
    EditorRig rig;
    rig.editor->alert = [] (const juce::String& title, const juce::String&) { ADD_FAILURE() << title; };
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

/** While it lives, files this process writes may grow to `bytes` at most, as on a disk with that much room left;
    writing past it fails with "File too large" instead of killing the process. */
class ScopedFileSizeLimit
{
public:
    explicit ScopedFileSizeLimit (rlim_t bytes)
    {
        getrlimit (RLIMIT_FSIZE, &before);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit limited = before;
        limited.rlim_cur = bytes;
        setrlimit (RLIMIT_FSIZE, &limited);
    }

    ~ScopedFileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &before);
        std::signal (SIGXFSZ, previousHandler);
    }

private:
    rlimit before {};
    void (*previousHandler) (int);
};

TEST_F (Presets, ASaveThatFailsLeavesTheOldFileAndSaysWhichFileAndWhy)
{
    EditorRig rig;
    std::vector<std::pair<juce::String, juce::String>> alerts;
    rig.editor->alert = [&alerts] (const juce::String& title, const juce::String& message)
    { alerts.emplace_back (title, message); };

    const juce::MemoryBlock old ("the preset from before", 22);
    const auto existing = write ("Old.veskpreset", old);
    const auto blocker = write ("not a folder", old);

    struct Case
    {
        const char* what;
        juce::File chosen;
        juce::File written; // the file named in the alert
        const char* reason;
        std::function<std::unique_ptr<ScopedFileSizeLimit>()> during;
    };
    std::vector<Case> cases {
        { "the folder is a file", blocker.getChildFile ("Take"), blocker.getChildFile ("Take.veskpreset"),
          "Not a directory", [] { return nullptr; } },
        { "the disk fills up", existing, existing, "The disk took only 10 of",
          [] { return std::make_unique<ScopedFileSizeLimit> (10); } },
    };
    // Permissions hold for everyone but root, who writes into any folder; the cases above fail for root as well.
    if (geteuid() != 0)
        cases.push_back ({ "a read-only folder", existing, existing, "Permission denied", [this]
                           {
                               folder.setReadOnly (true);
                               return nullptr;
                           } });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        alerts.clear();
        {
            const auto limit = c.during();
            rig.editor->savePreset (c.chosen);
        }
        folder.setReadOnly (false);

        ASSERT_EQ (alerts.size(), 1u);
        EXPECT_EQ (alerts[0].first, "Preset not saved");
        EXPECT_TRUE (alerts[0].second.contains (c.written.getFullPathName())) << alerts[0].second;
        EXPECT_TRUE (alerts[0].second.contains (c.reason)) << alerts[0].second;

        juce::MemoryBlock kept;
        ASSERT_TRUE (existing.loadFileAsData (kept));
        EXPECT_EQ (kept, old) << "the old file is untouched";
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 2) << "nothing left behind";
    }

    // The same save with room to write replaces the old file and says nothing.
    alerts.clear();
    rig.editor->savePreset (existing);
    EXPECT_TRUE (alerts.empty());
    juce::MemoryBlock saved;
    ASSERT_TRUE (existing.loadFileAsData (saved));
    EXPECT_EQ (saved, savedState (rig.processor));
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
