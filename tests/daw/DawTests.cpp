// The instrument in a real DAW: Ardour 7, headless (its Lua session tool on the dummy backend, which runs in real
// time), with the LV2 and with the VST3, each check in a session of its own at 48 kHz. Ardour's transport, tempo
// map, automation and saved sessions reach the plug-in, and what it plays is recorded onto an audio track and
// compared with what vesk-render plays from the same state.
#include "HeadlessArdour.h"
#include "SavedState.h"
#include "Take.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace vesk::daw
{
namespace
{
enum class Format
{
    lv2,
    vst3
};

/** The reference state of the comparisons: a fixed seed, and notes separated by silence (a short gate, no delay,
    no reverb) so that each note's beginning shows in a recording. */
constexpr juce::uint32 referenceSeed = 20240;
const std::vector<std::pair<juce::String, double>> separateNotes { { "gate", 0.3 },
                                                                   { "delayMix", 0.0 },
                                                                   { "reverbMix", 0.0 } };

/** How far a recorded onset may lie from the note vesk-render played. The instrument is sample-exact and Ardour
    records on its own timeline, so this only covers where the detector meets the note's rise through the gate
    follower and the first cycle of its waveform: measured 0 to 1.9 ms; a block of 1024 samples is 21 ms. */
constexpr double onsetTolerance = 0.005;

/** Silence: below 16-bit's smallest step. */
constexpr float silentDecibels = -96.0f;

/** A check with an Ardour of its own: a home folder and the sessions in a temporary folder, deleted after. */
class InArdour : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("vesk-daw");
        ASSERT_TRUE (folder.createDirectory());
        ardour = std::make_unique<HeadlessArdour> (folder.getChildFile ("home"));
        ardour->addLv2Folder (juce::File (VESK_LV2_FOLDER));
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::String session() const { return folder.getChildFile ("session").getFullPathName(); }

    /** The steps that make a session with the plug-in on the MIDI track "Vesk", then the plug-ins of `chain`
        after it (name and format in turn), and the recording track "Take". */
    juce::StringArray newSession (const juce::String& plugin, const juce::String& format,
                                  const juce::StringArray& chain = {}) const
    {
        juce::StringArray steps { "create", session(), "instrument", plugin, format };
        for (int i = 0; i + 1 < chain.size(); i += 2)
            steps.addArray ({ "chain", chain[i], chain[i + 1] });
        steps.add ("take");
        return steps;
    }

    /** A saved session as newSession() makes it, with the plug-in in `state`, ready for Ardour to open: made and
        saved by one Ardour process, the plug-in's state then put in its place in the session's files. */
    void prepareSession (const SavedState& state, const juce::String& plugin, const juce::String& format,
                         const juce::StringArray& chain = {})
    {
        auto steps = newSession (plugin, format, chain);
        steps.add ("save");
        const auto run = ardour->run (steps);
        ASSERT_TRUE (run.completed()) << run.describe();
        ASSERT_TRUE (state.writeIntoArdourSession (folder.getChildFile ("session"), plugin))
            << "no state of " << plugin << " in the saved session";
    }

    /** The takes a run recorded, in order. */
    static std::vector<Take> takesOf (const DriverRun& run)
    {
        std::vector<Take> takes;
        for (const auto& fields : run.all ("take"))
        {
            juce::Array<juce::File> files;
            for (int i = 2; i < fields.size(); ++i)
                files.add (juce::File (fields[i]));
            takes.emplace_back (files);
        }
        return takes;
    }

    /** What vesk-render plays in `seconds` from the reference seed with these parameters. */
    std::vector<PlayedNote> render (double seconds, const std::vector<std::pair<juce::String, double>>& parameters)
    {
        const auto midi = folder.getNonexistentChildFile ("render", ".mid", false);
        juce::StringArray command { VESK_RENDER, "--quiet", "--seconds", juce::String (seconds), "--seed",
                                    juce::String (referenceSeed), "--midi", midi.getFullPathName() };
        for (const auto& [id, value] : parameters)
            command.addArray ({ "--set", id + "=" + juce::String (value) });

        juce::ChildProcess process;
        EXPECT_TRUE (process.start (command) && process.waitForProcessToFinish (60000) && process.getExitCode() == 0)
            << process.readAllProcessOutput();
        return notesIn (midi);
    }

    static SavedState referenceState (std::vector<std::pair<juce::String, double>> parameters = {})
    {
        SavedState state (referenceSeed);
        for (const auto& [id, value] : separateNotes)
            state.set (id, value);
        for (const auto& [id, value] : parameters)
            state.set (id, value);
        return state;
    }

    juce::File folder;
    std::unique_ptr<HeadlessArdour> ardour;
};

/** The checks of the instrument itself, for each of its plug-in formats. */
class Daw : public InArdour, public ::testing::WithParamInterface<Format>
{
protected:
    void SetUp() override
    {
        InArdour::SetUp();
        if (GetParam() == Format::vst3)
        {
            vst3ClassId = ardour->addVst3 (juce::File (VESK_VST3_BUNDLE));
            ASSERT_EQ (vst3ClassId.length(), 32) << "Ardour's scanner found no plug-in class in the VST3 bundle";
        }
    }

    juce::String format() const { return GetParam() == Format::lv2 ? "lv2" : "vst3"; }
    juce::StringArray newSession() const { return InArdour::newSession ("Vesk Standalone", format()); }
    void prepareSession (const SavedState& state) { InArdour::prepareSession (state, "Vesk Standalone", format()); }

    juce::String vst3ClassId;
};

TEST_P (Daw, PlaysWhenRunIsSwitchedOnThroughArdour)
{
    // A new instance, Run off: a take of silence; then Run switched on with Ardour's control of it.
    auto steps = newSession();
    steps.addArray ({ "record", "1", "set", "Run", "1", "record", "3" });
    const auto run = ardour->run (steps);
    ASSERT_TRUE (run.completed()) << run.describe();

    const auto takes = takesOf (run);
    ASSERT_EQ (takes.size(), 2u);
    EXPECT_LT (takes[0].peakDecibels (0.0, takes[0].seconds()), silentDecibels) << "played with Run off";
    EXPECT_GT (takes[1].peakDecibels (0.0, takes[1].seconds()), -30.0f) << "silent with Run on";
    EXPECT_FALSE (takes[1].onsets (0.0, takes[1].seconds()).empty());
}

TEST_P (Daw, FollowsTheSessionTempoAndTransport)
{
    // The state's own tempo (120) is neither session tempo: with Follow DAW on, the session's tempo rules.
    ASSERT_NO_FATAL_FAILURE (prepareSession (referenceState ({ { "run", 1.0 } })));
    auto at = [this] (double bpm)
    {
        auto parameters = separateNotes;
        parameters.push_back ({ "tempo", bpm });
        return render (6.0, parameters);
    };
    const auto at90 = at (90.0), at150 = at (150.0);

    // At 150 BPM the transport stops halfway through a note that lasts at least 0.2 s.
    const auto held = std::find_if (at150.begin(), at150.end(),
                                    [] (const auto& n) { return n.start > 1.0 && n.end - n.start >= 0.2; });
    ASSERT_NE (held, at150.end()) << "no long note to stop in";
    const auto stopAt = (held->start + held->end) / 2.0;

    const auto run = ardour->run ({ "open", session(), "set", "Follow DAW", "1",
                                    "tempo", "90", "record", "5",
                                    "tempo", "150", "locate", "0", "probe", "play", "0", juce::String (stopAt),
                                    "wait", "0.5", "probed",
                                    "record", "4" });
    ASSERT_TRUE (run.completed()) << run.describe();
    const auto takes = takesOf (run);
    ASSERT_EQ (takes.size(), 2u);

    // The notes it plays on its own clock at that tempo, from the start of the timeline.
    EXPECT_TRUE (onsetsMatchNotes (at90, takes[0].onsets (0.0, takes[0].seconds()), 0.0, 4.9, onsetTolerance))
        << "at 90 BPM";

    // The transport stops at the sample asked for. The block in which the instrument sees the stop ends the note
    // (its gate follower falls silent within 2 ms, delay and reverb are off), and every block after it is silent.
    EXPECT_NEAR (run.first ("stopped")[0].getDoubleValue(), stopAt, 0.001);
    const auto cycles = run.all ("cycle");
    const auto rolled = std::find_if (cycles.begin(), cycles.end(), [] (const auto& c) { return c[0] == "1"; });
    const auto stopped = std::find_if (rolled, cycles.end(), [] (const auto& c) { return c[0] == "0"; });
    ASSERT_NE (rolled, cycles.end()) << "the probe saw no rolling cycle";
    ASSERT_GE (cycles.end() - stopped, 6) << "too few cycles logged after the stop";
    juce::String blocks;
    for (auto c = stopped - 1; c != stopped + 6; ++c)
        blocks << c->getReference (1) << (c == stopped - 1 ? " dBFS | stopped: " : " ");
    EXPECT_GT ((stopped - 1)->getReference (1).getFloatValue(), -30.0f) << "no note sounded at the stop: " << blocks;
    for (auto cycle = stopped + 1; cycle != cycles.end(); ++cycle)
        EXPECT_LT (cycle->getReference (1).getFloatValue(), silentDecibels)
            << "still sounding " << (cycle - stopped) << " blocks after the stop: " << blocks;

    // Rolling again from where it stopped, it starts from a full tank: the notes of a start at 0.
    EXPECT_TRUE (onsetsMatchNotes (at150, takes[1].onsets (0.0, takes[1].seconds()), 0.0, 3.9, onsetTolerance))
        << "at 150 BPM, after a stop at " << stopAt << " s";
}

TEST_P (Daw, PlaysTheAutomationOfRunAndOutputLevel)
{
    // Run on from the state; Ardour's lanes switch it off from 2.5 s to 4 s, and drop the output level from
    // 0.6 to 0.15 (a quarter, -12 dB) at 5.5 s. The values are the same plain and normalised.
    ASSERT_NO_FATAL_FAILURE (prepareSession (referenceState ({ { "run", 1.0 }, { "master", 0.6 } })));
    const auto run = ardour->run ({ "open", session(),
                                    "automate", "Run", "0:1,2.49:1,2.5:0,3.99:0,4:1",
                                    "automate", "Output level", "0:0.6,5.49:0.6,5.5:0.15",
                                    "record", "7" });
    ASSERT_TRUE (run.completed()) << run.describe();
    const auto takes = takesOf (run);
    ASSERT_EQ (takes.size(), 1u);
    const auto& take = takes[0];

    // Notes begin in each stretch compared below: from 0 s, and from the restart when Run comes back at 4 s, the
    // notes of a start at 0 again (before and after the level drops, 0 to 1.5 s and 1.6 to 3 s after it).
    const auto notes = render (3.0, separateNotes);
    const auto noteBetween = [&notes] (double from, double to)
    {
        return std::any_of (notes.begin(), notes.end(), [=] (const auto& n) { return n.start > from && n.start < to; });
    };
    ASSERT_TRUE (noteBetween (0.0, 2.4) && noteBetween (0.0, 1.4) && noteBetween (1.7, 2.9));

    EXPECT_GT (take.peakDecibels (0.0, 2.5), -30.0f) << "silent before the lane switched Run off";
    // Ardour reads a lane once a block (1024 samples, 21 ms) and may hand the value over a block later; then the
    // gate follower decays within 2 ms.
    EXPECT_LT (take.peakDecibels (2.6, 4.0), silentDecibels) << "playing while the lane held Run off";
    const auto before = take.peakDecibels (4.0, 5.5);
    const auto after = take.peakDecibels (5.6, 7.0);
    EXPECT_GT (before, -30.0f) << "silent after the lane switched Run on again";
    EXPECT_LT (after, before - 9.0f) << "the output level lane did not lower the notes";
    EXPECT_GT (after, -50.0f) << "silent after the output level lane";
}

TEST_P (Daw, LoadsAPresetThroughArdour)
{
    // A preset where each format's hosts look for them: an LV2 bundle on the LV2 path, a VST3 preset file in the
    // home's preset folder for the plug-in's vendor and name.
    const auto state = referenceState ({ { "run", 0.0 }, { "master", 0.3 } });
    const juce::String label = "Vesk DAW check";
    const bool lv2 = GetParam() == Format::lv2;
    if (lv2)
    {
        ASSERT_TRUE (state.writeLv2Preset (folder.getChildFile ("presets/vesk-daw-check.lv2"), VESK_LV2_URI, label));
        ardour->addLv2Folder (folder.getChildFile ("presets"));
    }
    else
    {
        ASSERT_TRUE (state.writeVst3Preset (ardour->vst3PresetFolder ("Vesk", "Vesk Standalone")
                                                .getChildFile (label + ".vstpreset"),
                                            vst3ClassId));
    }

    auto steps = newSession();
    steps.addArray ({ "preset", label, "save" });
    const auto run = ardour->run (steps, 120, 15);
    if (lv2)
    {
        ASSERT_TRUE (run.completed()) << run.describe();
        const auto saved = SavedState::fromArdourSession (folder.getChildFile ("session"));
        ASSERT_NE (saved, nullptr);
        EXPECT_EQ (saved->xml().getStringAttribute ("seed"), juce::String (referenceSeed));
        EXPECT_NEAR (saved->parameter ("master"), 0.3, 1e-6);
        return;
    }

    // Known limitation of Ardour 7.3 with the VST3: loading a preset file hangs Ardour. Its VST3 host holds a lock
    // while it hands the preset's component state to the plug-in's controller (setComponentState), and the
    // framework's controller answers with restartComponent (kParamValuesChanged), in which Ardour waits for that
    // same lock: the session tool's main thread waits for ever in VST3PI::restartComponent, called from
    // JuceVST3EditController::setComponentState, from VST3PI::load_state, from VST3Plugin::load_preset. The
    // same state handed over in a session loads (ReopensItsSessionWithEveryParameterAndItsNotes). Ardour is
    // stopped after 15 s without progress; a load that does not hang takes a small fraction of a second. When this
    // fails, Ardour loads VST3 presets: check them as the LV2's above.
    EXPECT_FALSE (run.exited) << "Ardour loaded the VST3 preset";
    EXPECT_EQ (run.all ("step").getLast()[0], "preset") << run.describe();
    EXPECT_TRUE (run.first ("loading")[0].startsWith ("VST3-S:" + vst3ClassId)) << "the preset was not listed";
}

TEST_P (Daw, ReopensItsSessionWithEveryParameterAndItsNotes)
{
    // A state with a phrase being repeated and a history, Run off so that nothing plays and changes them.
    auto state = referenceState ({ { "run", 0.0 }, { "repeat", 1.0 } });
    for (const auto& [midi, ticks] : { std::pair { 62, 2 }, { 65, 1 }, { 69, 3 } })
    {
        state.addNote ("Phrase", midi, 1, ticks, 0);
        state.addNote ("History", midi, 1, ticks, 0);
    }
    ASSERT_NO_FATAL_FAILURE (prepareSession (state));

    // Parameters changed through Ardour, in each format's units (normalised for the VST3), then saved. None of
    // them rebuilds the bank, which would start the note memory afresh.
    const bool lv2 = GetParam() == Format::lv2;
    const std::vector<std::tuple<juce::String, double, double>> changes {
        // name in Ardour, value to set in the LV2, the same for the VST3
        { "Plate material", 3.0, 0.75 }, { "Oscillator", 1.0, 0.25 }, { "Screen style", 2.0, 2.0 / 3.0 },
        { "Delay mix", 0.45, 0.45 },     { "Output level", 0.5, 0.5 }, { "Follow DAW", 1.0, 1.0 },
    };
    juce::StringArray steps { "open", session() };
    for (const auto& [name, plain, normalised] : changes)
        steps.addArray ({ "set", name, juce::String (lv2 ? plain : normalised) });
    steps.add ("save");
    const auto changed = ardour->run (steps);
    ASSERT_TRUE (changed.completed()) << changed.describe();
    const auto saved = SavedState::fromArdourSession (folder.getChildFile ("session"));
    ASSERT_NE (saved, nullptr) << "no state of the instrument in the saved session";

    // The changes reached the instrument, and the note memory came through Ardour unchanged.
    const std::map<juce::String, double> expected { { "material", 3.0 }, { "oscillator", 1.0 }, { "style", 2.0 },
                                                    { "delayMix", 0.45 }, { "master", 0.5 },   { "sync", 1.0 } };
    for (const auto& [id, value] : expected)
        EXPECT_NEAR (saved->parameter (id), value, 1e-6) << id << " as saved";
    EXPECT_EQ (saved->xml().getStringAttribute ("seed"), juce::String (referenceSeed));
    for (const auto* list : { "Phrase", "History" })
    {
        ASSERT_NE (saved->xml().getChildByName (list), nullptr);
        EXPECT_TRUE (saved->xml().getChildByName (list)->isEquivalentTo (state.xml().getChildByName (list), false))
            << list << " as saved: " << saved->xml().toString (juce::XmlElement::TextFormat().singleLine());
    }

    // Reopened by a new Ardour process and saved again: the same document, but for Follow DAW, which is off.
    const auto reopened = ardour->run ({ "open", session(), "save" });
    ASSERT_TRUE (reopened.completed()) << reopened.describe();
    const auto back = SavedState::fromArdourSession (folder.getChildFile ("session"));
    ASSERT_NE (back, nullptr);

    int parameters = 0;
    for (const auto* param : saved->xml().getChildWithTagNameIterator ("PARAM"))
    {
        const auto id = param->getStringAttribute ("id");
        EXPECT_NEAR (back->parameter (id), id == "sync" ? 0.0 : param->getDoubleAttribute ("value"), 1e-6)
            << id << " as reopened";
        ++parameters;
    }
    EXPECT_EQ (parameters, 38);
    EXPECT_EQ (back->xml().getStringAttribute ("seed"), saved->xml().getStringAttribute ("seed"));
    for (const auto* list : { "Bank", "Phrase", "History" })
    {
        ASSERT_NE (back->xml().getChildByName (list), nullptr) << list;
        EXPECT_TRUE (back->xml().getChildByName (list)->isEquivalentTo (saved->xml().getChildByName (list), false))
            << list << " as reopened";
    }
}

/** The parameters the LV2 bundle declares (its dsp.ttl): identifier and name, in order. */
std::vector<std::pair<juce::String, juce::String>> declaredParameters()
{
    std::vector<std::pair<juce::String, juce::String>> parameters;
    const auto turtle = juce::File (VESK_LV2_FOLDER).getChildFile ("Vesk.lv2/dsp.ttl").loadFileAsString();
    for (int at = turtle.indexOf ("\nplug:"); at >= 0; at = turtle.indexOf (at + 1, "\nplug:"))
    {
        const auto block = turtle.substring (at + 6, turtle.indexOf (at, " ."));
        if (block.contains ("a lv2:Parameter"))
            parameters.push_back ({ block.upToFirstOccurrenceOf ("\n", false, false).trim(),
                                    block.fromFirstOccurrenceOf ("rdfs:label \"", false, false)
                                        .upToFirstOccurrenceOf ("\"", false, false) });
    }
    return parameters;
}

/** What Ardour shows for one of the instrument's controls. */
struct Shown
{
    double value, lower, upper, normal;
    bool hasLane, isSwitch, laneSteps;
};

std::map<juce::String, Shown> controlsShown (const DriverRun& run, int which)
{
    std::map<juce::String, Shown> shown;
    int listing = -1;
    for (const auto& line : run.lines)
    {
        const auto fields = juce::StringArray::fromTokens (line, "\t", "");
        if (fields[0] == "step")
            listing += fields[1] == "controls" ? 1 : 0;
        else if (fields[0] == "control" && listing == which)
            shown[fields[1]] = { fields[2].getDoubleValue(), fields[3].getDoubleValue(), fields[4].getDoubleValue(),
                                 fields[5].getDoubleValue(), fields[6] == "1", fields[7] == "1", fields[8] == "1" };
    }
    return shown;
}

TEST_P (Daw, ShowsEveryParameterByNameWithALane)
{
    // A new instance; Grains set to 12 through Ardour (normalised (12 - 1) / 15 for the VST3); then reopened.
    const bool lv2 = GetParam() == Format::lv2;
    const double grains = lv2 ? 12.0 : 11.0 / 15.0;
    auto steps = newSession();
    steps.addArray ({ "controls", "set", "Grains", juce::String (grains), "controls", "save" });
    const auto made = ardour->run (steps);
    ASSERT_TRUE (made.completed()) << made.describe();
    const auto reopened = ardour->run ({ "open", session(), "controls" });
    ASSERT_TRUE (reopened.completed()) << reopened.describe();

    const auto loaded = controlsShown (made, 0), set = controlsShown (made, 1), back = controlsShown (reopened, 0);

    // Every parameter under its own name, with an automation lane, besides the host's own controls of the
    // plug-in (LV2: "Free Wheeling" and "Enabled"; VST3: "Bypass").
    const auto declared = declaredParameters();
    ASSERT_EQ (declared.size(), 38u);
    std::set<juce::String> names;
    for (const auto& [name, shown] : loaded)
        names.insert (name);
    for (const auto& [id, name] : declared)
    {
        ASSERT_EQ (loaded.count (name), 1u) << name << " (" << id << ") is not shown";
        EXPECT_TRUE (loaded.at (name).hasLane) << name << " has no automation lane";
        names.erase (name);
    }
    const std::set<juce::String> hostControls = lv2 ? std::set<juce::String> { "Free Wheeling", "Enabled" }
                                                    : std::set<juce::String> { "Bypass" };
    EXPECT_EQ (names, hostControls);

    // Ranges and defaults: plain for the LV2's properties, normalised for the VST3's parameters.
    const auto& shownGrains = loaded.at ("Grains");
    EXPECT_DOUBLE_EQ (shownGrains.lower, lv2 ? 1.0 : 0.0);
    EXPECT_DOUBLE_EQ (shownGrains.upper, lv2 ? 16.0 : 1.0);
    EXPECT_NEAR (shownGrains.normal, lv2 ? 8.0 : 7.0 / 15.0, 1e-6);

    // A value Ardour set reads back in both formats.
    EXPECT_NEAR (set.at ("Grains").value, grains, 1e-6);
    if (! lv2)
    {
        EXPECT_NEAR (loaded.at ("Grains").value, 7.0 / 15.0, 1e-6) << "the default, as loaded";
        EXPECT_NEAR (back.at ("Grains").value, grains, 1e-6) << "as reopened";
        for (const auto* name : { "Run", "Follow DAW" })
            EXPECT_TRUE (loaded.at (name).isSwitch && loaded.at (name).laneSteps) << name << " is not a switch";
        return;
    }

    // Known limitation of Ardour 7.3 with the LV2: it reads a property's name, range and default, but not that it
    // is a switch (the bundle declares every parameter an atom:Float, marking switches lv2:toggled), so Run and
    // Follow DAW show as numbers from 0 to 1 and their lanes ramp between points instead of stepping: a lane from
    // off to on switches at the halfway point. When this fails, make the check of switches above apply to both.
    for (const auto* name : { "Run", "Follow DAW" })
        EXPECT_FALSE (loaded.at (name).isSwitch || loaded.at (name).laneSteps) << name;

    // Known limitation of Ardour 7.3 with the LV2: it never asks the plug-in for its properties' values and does
    // not save them with the session, so it shows 0 for every one of them after loading and after reopening,
    // even where 0 is out of range (Grains, 1 to 16) and although the plug-in holds the right values (8 when
    // loaded, 12 when reopened: see ReopensItsSessionWithEveryParameterAndItsNotes). When this fails, Ardour
    // shows the real values: make the check above apply to both formats.
    for (const auto& [id, name] : declared)
    {
        EXPECT_EQ (loaded.at (name).value, 0.0) << name << " as loaded";
        EXPECT_EQ (back.at (name).value, 0.0) << name << " as reopened";
    }
}

/** A plug-in that sends MIDI, as the first plug-in of a track, with Ardour's own synthesiser after it. */
struct MidiSource
{
    const char* name;   // the test's
    const char* plugin; // as Ardour lists it
    const char* format; // lv2, vst3, or lua for one of Ardour's Lua DSP scripts
    const char* bundle; // where the build puts the plug-in; nullptr for a Lua script
};

class SynthesiserPlaysTheMidiOf : public InArdour, public ::testing::WithParamInterface<MidiSource>
{
};

TEST_P (SynthesiserPlaysTheMidiOf, ASourceOnItsTrack)
{
    const auto& source = GetParam();
    if (juce::String (source.format) == "lv2")
        ardour->addLv2Folder (juce::File (source.bundle));
    if (juce::String (source.format) == "vst3")
    {
        ASSERT_EQ (ardour->addVst3 (juce::File (source.bundle)).length(), 32);
    }

    const juce::StringArray synthesiser { "ACE Reasonable Synth", "lv2" };
    std::vector<PlayedNote> expected;
    juce::StringArray steps;
    if (juce::String (source.format) == "lua")
    {
        // The test pulses (pulses.lua): a note from 0.5 s on, every 0.5 s, 0.1 s long.
        steps = newSession (source.plugin, source.format, synthesiser);
        for (double t = 0.5; t < 4.0; t += 0.5)
            expected.push_back ({ t, t + 0.1, 60 });
    }
    else
    {
        // Vesk MIDI in the reference state, following Ardour's transport, its own output level at 0 so that
        // only the synthesiser can sound: the notes vesk-render plays.
        ASSERT_NO_FATAL_FAILURE (prepareSession (referenceState ({ { "run", 1.0 }, { "master", 0.0 } }),
                                                 source.plugin, source.format, synthesiser));
        steps = { "open", session(), "set", "Follow DAW", "1" };
        expected = render (5.0, separateNotes);
    }
    steps.addArray ({ "record", "4" });

    const auto run = ardour->run (steps);
    ASSERT_TRUE (run.completed()) << run.describe();
    const auto takes = takesOf (run);
    ASSERT_EQ (takes.size(), 1u);
    EXPECT_TRUE (onsetsMatchNotes (expected, takes[0].onsets (0.0, takes[0].seconds()), 0.0, 3.9, onsetTolerance));
}

INSTANTIATE_TEST_SUITE_P (Ardour, SynthesiserPlaysTheMidiOf,
                          ::testing::Values (MidiSource { "TestPulses", "Vesk Test Pulses", "lua", nullptr },
                                             MidiSource { "VeskMidiLv2", "Vesk MIDI", "lv2", VESK_MIDI_LV2_FOLDER },
                                             MidiSource { "VeskMidiVst3", "Vesk MIDI", "vst3", VESK_MIDI_VST3_BUNDLE }),
                          [] (const auto& test) { return std::string (test.param.name); });

std::string formatName (const ::testing::TestParamInfo<Format>& info)
{
    return info.param == Format::lv2 ? "Lv2" : "Vst3";
}

INSTANTIATE_TEST_SUITE_P (Ardour, Daw, ::testing::Values (Format::lv2, Format::vst3), formatName);
} // namespace
} // namespace vesk::daw
