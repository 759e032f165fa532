// The instrument in a real DAW: Ardour 7, headless (its Lua session tool on the dummy backend, which runs in real
// time), with the LV2 and with the VST3, each check in a session of its own at 48 kHz. Ardour's transport, tempo
// map, automation and saved sessions reach the plug-in, and what it plays is recorded onto an audio track and
// compared with what vesk-render plays from the same state.
#include "HeadlessArdour.h"
#include "SavedState.h"
#include "Take.h"

#include <gtest/gtest.h>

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

/** How far a recorded onset may lie from the note vesk-render played: the instrument is sample-exact and Ardour
    records on its own timeline, so this only covers where the detector meets the note's rise (under 1 ms). */
constexpr double onsetTolerance = 0.005;

/** Silence: below 16-bit's smallest step. */
constexpr float silentDecibels = -96.0f;

class Daw : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("vesk-daw");
        ASSERT_TRUE (folder.createDirectory());
        ardour = std::make_unique<HeadlessArdour> (folder.getChildFile ("home"));
        ardour->addLv2Folder (juce::File (VESK_LV2_FOLDER));
        if (GetParam() == Format::vst3)
        {
            ASSERT_EQ (ardour->addVst3 (juce::File (VESK_VST3_BUNDLE)).length(), 32)
                << "Ardour's scanner found no plug-in class in the VST3 bundle";
        }
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::String format() const { return GetParam() == Format::lv2 ? "lv2" : "vst3"; }
    juce::String session() const { return folder.getChildFile ("session").getFullPathName(); }

    /** The steps that make a session with the instrument on the track "Vesk" and the recording track "Take". */
    juce::StringArray newSession() const
    {
        return { "create", session(), "instrument", "Vesk Standalone", format(), "take" };
    }

    /** A saved session with the instrument in `state`, as Ardour opens it: made and saved by one Ardour process,
        the instrument's state then put in its place in the session's files. */
    void prepareSession (const SavedState& state)
    {
        auto steps = newSession();
        steps.add ("save");
        const auto run = ardour->run (steps);
        ASSERT_TRUE (run.completed()) << run.describe();
        ASSERT_TRUE (state.writeIntoArdourSession (folder.getChildFile ("session")))
            << "no state of the instrument in the saved session";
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

std::string formatName (const ::testing::TestParamInfo<Format>& info)
{
    return info.param == Format::lv2 ? "Lv2" : "Vst3";
}

INSTANTIATE_TEST_SUITE_P (Ardour, Daw, ::testing::Values (Format::lv2, Format::vst3), formatName);
} // namespace
} // namespace vesk::daw
