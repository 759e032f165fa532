// vesk-render as a user meets it: the real binary, run with good and bad command lines and MIDI files, and the
// files it writes read back (the WAV's format and length, the MIDI file's notes against what the processor
// played, before and after the controllers of a MIDI file restarted it).
#include "MidiFiles.h"
#include "RenderOptions.h"
#include "editor/WholeFile.h"
#include "support/TemporaryFolder.h"
#include "support/WrappedState.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace
{
// What one run of the tool left behind: its exit code and everything it printed, standard output
// and standard error read into one string, so a test can look for a message without knowing which
// stream carried it.
struct Outcome
{
    // Stays at -1 when the process could not be started, a value no test expects, so such a run
    // fails every exit-code check.
    int exitCode = -1;
    juce::String output;
};

// Runs the binary whose path VESK_RENDER gives, with these arguments after it. Each call starts a
// new process, so runs share nothing but the files they leave in the folder.
Outcome runTool (const juce::StringArray& arguments)
{
    juce::StringArray command;
    command.add (VESK_RENDER);
    command.addArray (arguments);

    juce::ChildProcess process;
    Outcome outcome;
    // If the process cannot be started, the outcome keeps its exit code of -1 and an empty output.
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return outcome;
    // Reading all the output before waiting keeps the pipe drained, and the read returns only once
    // the child's output ends.
    outcome.output = process.readAllProcessOutput();
    // Waits at most 60000 ms, so a render that hangs cannot hold up the test run forever.
    process.waitForProcessToFinish (60000);
    outcome.exitCode = (int) process.getExitCode();
    return outcome;
}

using RenderTool = vesk::testing::WithTemporaryFolder;

/** The note-ons (or the note-offs) of a MIDI file the tool wrote: (tick, note number), in order. */
std::vector<std::pair<int, int>> noteEvents (const juce::File& file, bool ons = true)
{
    // Timestamps stay in ticks, because the file is never converted to seconds, and are rounded to
    // whole ticks. Events of all tracks are appended track by track, each track in its own order.
    // When the file cannot be read, the expectation fails and the list comes back empty, since the
    // reader then holds no tracks.
    juce::FileInputStream stream (file);
    juce::MidiFile midi;
    std::vector<std::pair<int, int>> notes;
    EXPECT_TRUE (midi.readFrom (stream)) << file.getFullPathName();
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* event : *midi.getTrack (t))
            if (ons ? event->message.isNoteOn() : event->message.isNoteOff())
                notes.emplace_back (juce::roundToInt (event->message.getTimeStamp()), event->message.getNoteNumber());
    return notes;
}

/** A standard MIDI file of one track holding these bytes (a track's events), 96 ticks per quarter note. */
juce::MemoryBlock oneTrackFile (std::initializer_list<juce::uint8> events)
{
    // Built by hand so a test can write tracks that break the format. For { 0x00, 0xb0, 22, 127 }
    // the result is 26 bytes: the 14-byte header, the 8-byte track header with a length of 4, then
    // the four bytes.
    juce::MemoryOutputStream out;
    out.write ("MThd", 4);
    // The header chunk's length: the three 16-bit fields that follow.
    out.writeIntBigEndian (6);
    // Format 0, a single-track file.
    out.writeShortBigEndian (0);
    // The track count the header announces. It agrees with the one track written below.
    out.writeShortBigEndian (1);
    out.writeShortBigEndian (96);
    out.write ("MTrk", 4);
    // The length counts only the given bytes, and no End of Track event is added, so a caller
    // decides whether the track is complete.
    out.writeIntBigEndian ((int) events.size());
    for (const auto byte : events)
        out.writeByte ((char) byte);
    return out.getMemoryBlock();
}
} // namespace

TEST_F (RenderTool, WritesAWavAndAMidiFileOfTheNotesItPlayed)
{
    const auto wav = folder.getChildFile ("take.wav");
    const auto mid = folder.getChildFile ("take.mid");
    // No --sample-rate or --bits is given, so the checks below pin the tool's defaults: 48 kHz,
    // stereo, 24-bit.
    const auto outcome = runTool ({ "--seconds", "6", "--seed", "42", "--set", "tempo=150", "--set", "scale=Minor",
                                    "--out", wav.getFullPathName(), "--midi", mid.getFullPathName() });
    ASSERT_EQ (outcome.exitCode, 0) << outcome.output;
    EXPECT_TRUE (outcome.output.contains ("Notes played:")) << outcome.output;
    EXPECT_TRUE (outcome.output.contains ("x real time")) << outcome.output;
    EXPECT_TRUE (outcome.output.contains ("Peak:")) << outcome.output;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (wav));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    // Six seconds at 48000 samples a second is exactly 288000 samples, with nothing after the
    // requested length.
    EXPECT_EQ (reader->lengthInSamples, 6 * 48000);

    juce::AudioBuffer<float> audio (2, (int) reader->lengthInSamples);
    // Reads every sample from the file's start into the buffer. The last two arguments ask for
    // both the left and the right channel.
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    EXPECT_GT (audio.getMagnitude (0, audio.getNumSamples()), 0.01f) << "the render is not silent";

    juce::FileInputStream stream (mid);
    juce::MidiFile file;
    ASSERT_TRUE (file.readFrom (stream));
    ASSERT_EQ (file.getNumTracks(), 1);
    // From here on, timestamps are in seconds rather than ticks.
    file.convertTimestampTicksToSeconds();

    const auto* track = file.getTrack (0);
    int notes = 0;
    // -1 means "nothing yet": lastOn before the first note-on, and openSince whenever no note is
    // sounding.
    double lastOn = -1.0;
    double openSince = -1.0;
    for (const auto* event : *track)
    {
        const auto& message = event->message;
        if (message.isNoteOn())
        {
            ++notes;
            // openSince is negative only after the previous note-off, so two note-ons in a row
            // fail here.
            EXPECT_LT (openSince, 0.0) << "monophonic: a note starts only once the previous one ended";
            EXPECT_GE (message.getTimeStamp(), lastOn);
            lastOn = openSince = message.getTimeStamp();
            // Every note of this take must fall within the pitch window 48 to 107.
            EXPECT_GE (message.getNoteNumber(), 48);
            EXPECT_LE (message.getNoteNumber(), 107);
        }
        else if (message.isNoteOff())
        {
            // A note-off may not come before the note-on it closes. Clearing openSince then lets
            // the next note-on pass.
            EXPECT_GE (message.getTimeStamp(), openSince);
            openSince = -1.0;
        }
    }
    EXPECT_GT (notes, 5);
    // The count the tool printed must be the number of note-ons it wrote to the file.
    EXPECT_TRUE (outcome.output.contains ("Notes played: " + juce::String (notes))) << outcome.output;
}

TEST_F (RenderTool, TheSameSeedAndSettingsGiveTheSameFile)
{
    juce::MemoryBlock first, second;
    for (auto* block : { &first, &second })
    {
        // Both runs write the same path, so the second overwrites the first. Each file's bytes are
        // loaded before the next run starts.
        const auto wav = folder.getChildFile ("same.wav");
        const auto outcome = runTool ({ "--seconds", "3", "--seed", "7", "--quiet", "--out", wav.getFullPathName() });
        ASSERT_EQ (outcome.exitCode, 0) << outcome.output;
        ASSERT_TRUE (wav.loadFileAsData (*block));
    }
    // Equal bytes mean the seed and settings fix the whole file, header included, not just the
    // samples.
    EXPECT_EQ (first, second);
}

TEST_F (RenderTool, BadInputIsRefusedWithAClearMessageAndNothingWritten)
{
    // The WAV name that every case below shares. No case may create it.
    const auto wav = folder.getChildFile ("never.wav");
    // A file with a preset's extension but plain words inside.
    const auto notAPreset = folder.getChildFile ("words.veskpreset");
    ASSERT_TRUE (notAPreset.replaceWithText ("these are not the droids"));

    // State documents the instrument refuses: one that would take the framework's XML reader down, and one it
    // would read two ways.
    const auto presetOf = [this] (const char* name, const juce::String& document)
    {
        const auto file = folder.getChildFile (name);
        const auto data = vesk::testing::wrappedState (document);
        EXPECT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
        return file.getFullPathName();
    };
    // 100000 nested elements inside the state element. Depth alone is what is wrong; the text is
    // otherwise well-formed XML.
    const auto tooDeep = presetOf ("deep.veskpreset", "<VeskState>" + juce::String::repeatedString ("<a>", 100000)
                                                          + juce::String::repeatedString ("</a>", 100000)
                                                          + "</VeskState>");
    // The same attribute twice with two values, which XML does not allow.
    const auto twoSeeds = presetOf ("twice.veskpreset", "<VeskState schema=\"3\" seed=\"1\" seed=\"2\"/>");

    // One refused command line: its arguments, the exit code it must end with (2 for a bad
    // argument or input, 1 when an output's folder does not exist) and a piece of the message it
    // must print.
    struct Case
    {
        juce::StringArray arguments;
        int exitCode;
        const char* message;
    };
    // Messages are matched as substrings, so each case names only the part that matters. The "(1
    // s)" in the render-length messages comes from the --seconds 1 the loop appends.
    const Case cases[] = {
        { { "--set", "foo=1" }, 2, "unknown parameter 'foo'; valid: grains, root" },
        { { "--set", "scale=Lydian" }, 2, "valid: 0 \"Major\", 1 \"Minor\"" },
        { { "--set", "grains=17" }, 2, "outside the range of grains: 1 to 16" },
        { { "--set", "cutoff=10" }, 2, "outside the range of cutoff: 20 to 18000" },
        { { "--set", "grains=2.5" }, 2, "not a whole number" },
        { { "--set", "decay=maybe" }, 2, "valid: on, off" },
        { { "--set", "tempo" }, 2, "--set needs ID=VALUE" },
        { { "--seconds", "-3" }, 2, "--seconds must be" },
        { { "--block", "0" }, 2, "--block must be" },
        { { "--sample-rate", "fast" }, 2, "--sample-rate must be" },
        { { "--bits", "12" }, 2, "--bits must be 16, 24 or 32" },
        { { "--seed", "-1" }, 2, "--seed must be" },
        { { "--frobnicate", "1" }, 2, "unknown option" },
        { { "--seconds" }, 2, "needs a value" },
        { { "--preset", notAPreset.getFullPathName() }, 2, "not a Vesk preset" },
        { { "--preset", tooDeep }, 2, "not a Vesk preset" },
        { { "--preset", twoSeeds }, 2, "not a Vesk preset" },
        { { "--preset", folder.getChildFile ("missing.veskpreset").getFullPathName() }, 2, "preset file not found" },
        { { "--preset", folder.getFullPathName() }, 2, "the preset is a folder, not a preset file" },
        { { "--out", "/nonexistent-folder/sub/take.wav" },
          1,
          "cannot write the audio file, its folder does not exist: /nonexistent-folder/sub/take.wav" },
        { { "--midi", "/nonexistent-folder/take.mid" },
          1,
          "cannot write the MIDI file, its folder does not exist: /nonexistent-folder/take.mid" },

        // A name whose extension promises another format is refused before anything is written.
        { { "--out", folder.getChildFile ("take.mp3").getFullPathName() },
          2,
          "take.mp3': the audio is a WAV file, so its name must end in .wav (or have no extension), not .mp3" },
        { { "--midi", folder.getChildFile ("take.wav").getFullPathName() },
          2,
          "take.wav': the notes are a standard MIDI file, so its name must end in .mid" },
        { { "--screenshot", folder.getChildFile ("take.jpg").getFullPathName() },
          2,
          "take.jpg': the screenshot is a PNG picture, so its name must end in .png" },

        // The score: lanes and the host's transport.
        { { "--automate", "foo=1@0" }, 2, "--automate 'foo=1@0': unknown parameter 'foo'" },
        { { "--automate", "grains=17@0.5" }, 2, "--automate 'grains=17@0.5': 17 is outside the range of grains" },
        { { "--automate", "scale=Lydian@0.5" }, 2, "--automate 'scale=Lydian@0.5': 'Lydian' is not a choice of scale" },
        { { "--automate", "cutoff=200@-1" }, 2, "--automate 'cutoff=200@-1': the time must be a number of seconds" },
        { { "--automate", "cutoff=200@2" }, 2, "--automate 'cutoff=200@2': 2 s is past the end of the render (1 s)" },
        { { "--automate", "scale=Minor@0.5", "--automate", "scale=0@0.5" },
          2,
          "--automate 'scale=0@0.5': scale already has the value Minor at 0.5 s" },
        { { "--automate", "cutoff=200" }, 2, "--automate needs ID=VALUE@SECONDS, not 'cutoff=200'" },
        { { "--automate", "=200@1" }, 2, "--automate needs ID=VALUE@SECONDS" },
        { { "--host-tempo", "0@0" }, 2, "--host-tempo '0@0': the tempo must be from 1 to 999 BPM, not '0'" },
        { { "--host-tempo", "90" }, 2, "--host-tempo needs BPM@SECONDS, not '90'" },
        { { "--host-tempo", "90@0", "--host-tempo", "100@0" }, 2, "contradict each other at 0 s" },
        { { "--host-stop", "-1" }, 2, "--host-stop '-1': the time must be a number of seconds from 0, not '-1'" },
        { { "--host-play", "5" }, 2, "--host-play '5': 5 s is past the end of the render (1 s)" },
        { { "--host-stop", "0.5", "--host-play", "0.5" },
          2,
          "--host-stop '0.5' and --host-play '0.5' contradict each other at 0.5 s" },
        { { "--host-locate", "0.5" }, 2, "--host-locate needs SECONDS=TO, not '0.5'" },
        { { "--host-locate", "0.5=-2" }, 2, "--host-locate '0.5=-2': the place to jump to must be from 0" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        auto arguments = c.arguments;
        // Cases that name their own output keep it. The rest get the shared WAV path, so the check
        // below watches the file they would write.
        if (! arguments.contains ("--out"))
            arguments.addArray ({ "--out", wav.getFullPathName() });
        // Appended after the case's own arguments, so the case's options come first. One second
        // keeps each run short.
        arguments.addArray ({ "--seconds", "1" });
        // Only the bare "--seconds" case has one argument. Appending would give it the value it
        // must lack, so it runs alone.
        if (c.arguments.size() == 1)
            arguments = c.arguments; // a dangling option must stay last

        const auto outcome = runTool (arguments);
        EXPECT_EQ (outcome.exitCode, c.exitCode);
        EXPECT_TRUE (outcome.output.contains (c.message)) << outcome.output;
        // A refused command line leaves no WAV, whichever check refused it.
        EXPECT_FALSE (wav.exists());
    }

    // The three files are the presets this test wrote: words, deep and twice. A fourth would be an
    // output or a temporary file the tool left behind.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 3) << "nothing written, no temporary files";
}

TEST_F (RenderTool, ARenderWithoutASeedNamesItsSeedInTheSummaryAndBothFilesAndRepeatsFromIt)
{
    const auto wav = folder.getChildFile ("take.wav");
    const auto mid = folder.getChildFile ("take.mid");
    const auto preset = folder.getChildFile ("take.veskpreset");
    // No --seed is given, so the tool draws one. --save-preset stores the state for the last run
    // below.
    const auto drawn = runTool ({ "--seconds", "2", "--out", wav.getFullPathName(), "--midi", mid.getFullPathName(),
                                  "--save-preset", preset.getFullPathName() });
    ASSERT_EQ (drawn.exitCode, 0) << drawn.output;

    // Takes the text after "Seed: " up to the next space, with case kept. For "Seed: 123 (repeat
    // with --seed 123)" that is "123".
    const auto seed = drawn.output.fromFirstOccurrenceOf ("Seed: ", false, false).upToFirstOccurrenceOf (" ", false, false);
    // An empty or non-digit result means the summary did not print the seed in this form.
    ASSERT_TRUE (seed.containsOnly ("0123456789") && seed.isNotEmpty()) << drawn.output;
    const auto line = "Seed: " + seed + " (repeat with --seed " + seed + ")";
    // The trailing newline pins the line's end, so nothing else follows the closing parenthesis on
    // that line.
    EXPECT_TRUE (drawn.output.contains (line + "\n")) << drawn.output;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    {
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (wav));
        ASSERT_NE (reader, nullptr);
        // The same line must be the WAV's RIFF INFO comment.
        EXPECT_EQ (reader->metadataValues[juce::WavAudioFormat::riffInfoComment2], line) << "the WAV's INFO comment";
    }

    juce::FileInputStream stream (mid);
    juce::MidiFile notes;
    ASSERT_TRUE (notes.readFrom (stream));
    juce::StringArray texts;
    // Meta-event type 1 is the plain text event. Comparing with a one-element array below requires
    // exactly one such event, and it must hold the seed line.
    for (const auto* event : *notes.getTrack (0))
        if (event->message.isTextMetaEvent() && event->message.getMetaEventType() == 1)
            texts.add (event->message.getTextFromTextMetaEvent());
    EXPECT_EQ (texts, juce::StringArray (line)) << "the MIDI file's text event";

    // The same command with the seed it named plays the same take, to the byte.
    const auto again = folder.getChildFile ("again.wav");
    // The repeat gives the drawn seed explicitly and writes to new names, so both pairs of files
    // can be compared.
    const auto againMid = folder.getChildFile ("again.mid");
    const auto repeated = runTool ({ "--seconds", "2", "--seed", seed, "--out", again.getFullPathName(), "--midi",
                                     againMid.getFullPathName() });
    ASSERT_EQ (repeated.exitCode, 0) << repeated.output;
    // The seed line is printed the same way when the seed is given. Both files carry that line, so
    // the byte comparisons below cover it too.
    EXPECT_TRUE (repeated.output.contains (line)) << repeated.output;
    juce::MemoryBlock first, second;
    ASSERT_TRUE (wav.loadFileAsData (first) && again.loadFileAsData (second));
    EXPECT_TRUE (first == second) << "the WAV files differ";
    ASSERT_TRUE (mid.loadFileAsData (first) && againMid.loadFileAsData (second));
    EXPECT_TRUE (first == second) << "the MIDI files differ";

    // A preset brings its own seed with its bank, and repeats the render itself.
    const auto fromPreset = runTool ({ "--seconds", "1", "--preset", preset.getFullPathName() });
    // The preset alone, with no --seed, must restore the drawn seed and say that it came from the
    // preset.
    EXPECT_TRUE (fromPreset.output.contains ("Seed: " + seed + " (the preset's")) << fromPreset.output;
}

TEST_F (RenderTool, TheSummaryListsTheScoreAndTheNotesFileFollowsTheHostsTempo)
{
    const auto mid = folder.getChildFile ("take.mid");
    // The instrument follows the host's transport with a 480-sample block. The --host-play at 6 s
    // falls on the render's very end, which the summary reports as not applied.
    const auto outcome = runTool ({ "--seconds", "6", "--seed", "5", "--block", "480", "--set", "sync=on",
                                    "--automate", "cutoff=200@0", "--automate", "cutoff=8000@4", "--automate",
                                    "scale=Minor@3", "--host-tempo", "60@2", "--host-stop", "5", "--host-play", "6",
                                    "--midi", mid.getFullPathName() });
    ASSERT_EQ (outcome.exitCode, 0) << outcome.output;
    // Adjacent literals join, so the two automation lines must appear together and in this order.
    for (const auto* line : { "Clock: Follow DAW, the host's transport at 60.0 to 120.0 BPM\n",
                              "Automation: cutoff 200 at 0 s, ramps to 8000 at 4 s\n"
                              "            scale Minor at 3 s\n",
                              "Host: tempo 60 BPM at 2 s, stop at 5 s, 1 at the very end not applied\n" })
        EXPECT_TRUE (outcome.output.contains (line)) << line << "\n" << outcome.output;

    // 120 BPM for 2 s (four quarter notes of 960 ticks), then 60.
    juce::FileInputStream stream (mid);
    juce::MidiFile notes;
    ASSERT_TRUE (notes.readFrom (stream));
    juce::MidiMessageSequence tempo;
    notes.findAllTempoEvents (tempo);
    // Two tempo events: the file's 120 BPM start and the host's change to 60.
    ASSERT_EQ (tempo.getNumEvents(), 2);
    EXPECT_EQ (tempo.getEventTime (0), 0.0);
    EXPECT_DOUBLE_EQ (tempo.getEventPointer (0)->message.getTempoSecondsPerQuarterNote(), 0.5);
    // 3840 ticks is four quarter notes of 960 ticks: the 2 s played at 120 BPM before the change.
    EXPECT_EQ (tempo.getEventTime (1), 3840.0);
    EXPECT_DOUBLE_EQ (tempo.getEventPointer (1)->message.getTempoSecondsPerQuarterNote(), 1.0);

    // No note sounds past the stop: the one it caught ends there, 5 s in, three seconds after the change.
    const auto stop = 3840 + 3 * 960;
    // The stop is 3840 + 3 × 960 = 6720 ticks: at 60 BPM, one quarter note a second, three more
    // quarters take the file from 2 s to 5 s.
    const auto ends = noteEvents (mid, false);
    ASSERT_FALSE (ends.empty());
    // The last note-off may fall on the stop itself, but every note-on must come strictly before
    // it.
    EXPECT_LE (ends.back().first, stop);
    for (const auto& [tick, note] : noteEvents (mid))
        EXPECT_LT (tick, stop);
}

TEST_F (RenderTool, AnOutputIsReplacedOnlyByAWholeNewFile)
{
    // A file already in place, whose contents must survive a failed write.
    const auto target = folder.getChildFile ("out.veskpreset");
    ASSERT_TRUE (target.replaceWithText ("the file from before"));

    // A write that fails half-way leaves the file from before, and nothing else, in the folder.
    EXPECT_FALSE (vesk::writeWholeFile (target,
                                                [] (juce::OutputStream& out)
                                                {
                                                    // Writes without UTF-16 and without a byte order
                                                    // mark, and the null line-ending argument leaves the
                                                    // text as given. The writer then returns false after
                                                    // this partial write.
                                                    out.writeText ("half of it", false, false, nullptr);
                                                    return false;
                                                }));
    // The writer's false made writeWholeFile fail. The old contents remain, and the single entry
    // in the folder shows that nothing it wrote along the way was left behind.
    EXPECT_EQ (target.loadFileAsString(), "the file from before");
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    // Here the writer returns writeText's own result. The new text replaces the old one whole, and
    // still no second entry is left in the folder.
    EXPECT_TRUE (vesk::writeWholeFile (target,
                                               [] (juce::OutputStream& out)
                                               { return out.writeText ("all of it", false, false, nullptr); }));
    EXPECT_EQ (target.loadFileAsString(), "all of it");
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    // A folder that cannot be written to: refused, not reported as written.
    EXPECT_FALSE (vesk::writeWholeFile (juce::File ("/proc/vesk-output"),
                                                [] (juce::OutputStream&) { return true; }));
}

TEST_F (RenderTool, BlocksTooLongToRecordEveryNoteSayThatNotesAreMissing)
{
    // At 8000 samples a second, one 65536-sample block lasts 8.192 s, about 33 beats at 240 BPM,
    // with 16 grains playing.
    const auto outcome = runTool ({ "--seconds", "20", "--seed", "3", "--sample-rate", "8000", "--block", "65536", "--quiet",
                                    "--set", "grains=16", "--set", "bounce=1", "--set", "material=Rubber",
                                    "--set", "random=1", "--set", "tempo=240" });
    // Missing notes are reported in the summary, not as a failure: the exit code stays 0.
    EXPECT_EQ (outcome.exitCode, 0) << outcome.output;
    EXPECT_TRUE (outcome.output.contains ("missing from the note count and the MIDI file")) << outcome.output;
}

TEST (RenderOptions, ChoicesAndSwitchesAreReadByNameOrIndex)
{
    // Three choices, so the valid indices are 0 to 2. The 1 in each ID is the parameter's version
    // hint.
    juce::AudioParameterChoice scale ({ "scale", 1 }, "Scale", { "Major", "Minor", "Dorian" }, 0);
    juce::AudioParameterBool decay ({ "decay", 1 }, "Gate decay", false);
    // The ranges set the bounds the cases test, and both ends are accepted.
    juce::AudioParameterFloat tempo ({ "tempo", 1 }, "Internal tempo", { 30.0f, 240.0f }, 120.0f);
    juce::AudioParameterFloat gate ({ "gate", 1 }, "Note length", { 0.05f, 0.95f }, 0.8f);

    // One text for one parameter. It records whether valueFor accepts the text and, if so, the
    // value in the parameter's own units: the choice index, 0 or 1 for a switch, or the plain
    // number.
    struct Case
    {
        juce::RangedAudioParameter* parameter;
        const char* text;
        bool accepted;
        float value;
    };
    // A choice name matches regardless of case ("dorian"), and an index must be a whole number in
    // range. A number must be numeric throughout and finite: "1e2" reads as 100, while "12abc",
    // "nan" and empty text are refused.
    const Case cases[] = {
        { &scale, "Minor", true, 1.0f },  { &scale, "dorian", true, 2.0f }, { &scale, "0", true, 0.0f },
        { &scale, "3", false, 0.0f },     { &scale, "1.5", false, 0.0f },   { &decay, "on", true, 1.0f },
        { &decay, "OFF", true, 0.0f },    { &decay, "1", true, 1.0f },      { &tempo, "97.5", true, 97.5f },
        { &tempo, "30", true, 30.0f },    { &tempo, "240", true, 240.0f },  { &tempo, "241", false, 0.0f },
        { &tempo, "1e2", true, 100.0f },  { &tempo, "nan", false, 0.0f },   { &tempo, "", false, 0.0f },
        { &tempo, "12abc", false, 0.0f },
        { &gate, "0.95", true, 0.95f },   { &gate, "0.05", true, 0.05f },   { &gate, "0.951", false, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.parameter->getParameterID()) + " = '" + c.text + "'");
        // -1 is not a value any accepted case expects, so an accepted case that never wrote the
        // value fails.
        float value = -1.0f;
        const auto error = vesk::render::valueFor (*c.parameter, c.text, value);
        // valueFor returns an error text that is empty when the text was accepted. The error is
        // printed when the expectation fails.
        EXPECT_EQ (error.isEmpty(), c.accepted) << error;
        if (c.accepted)
        {
            EXPECT_FLOAT_EQ (value, c.value);
        }
    }
}

TEST_F (RenderTool, AClockFileAndTheSameGeneratedClockGiveTheSameFilesAtAnyBlockSize)
{
    // 10 quarter notes of clock at 100 BPM in a file; the render lasts 3 s (five quarter notes).
    const auto song = vesk::testing::writeMidiFile (folder.getChildFile ("song.mid"),
                                                    { vesk::testing::tempoTrack ({ { 0.0, 100.0 } }),
                                                      vesk::testing::clockTrack (10) });
    // Every take writes the same two names, so each run replaces the previous take's files before
    // they are loaded.
    const auto wav = folder.getChildFile ("take.wav");
    const auto mid = folder.getChildFile ("take.mid");

    // One way of feeding the clock, and a piece of the MIDI-in summary it must print. An empty
    // piece matches any output.
    struct Take
    {
        juce::StringArray arguments;
        const char* midiIn;
    };
    // 3 s at 100 BPM is five quarter notes, half of the file's ten. At 24 pulses a quarter, that
    // gives 120 pulses delivered, and the other 120 of the file's 240 fall after the end. A
    // generated clock at 100 BPM must deliver the same 121 messages, and its newline shows that no
    // "not delivered" remark follows. The block sizes of 1 and 64 check only the files.
    const Take takes[] = {
        { { "--midi-in", song.getFullPathName() },
          "MIDI in: 121 messages delivered (120 timing-clock pulses), 120 after the end of the render not delivered" },
        { { "--clock-bpm", "100" }, "MIDI in: 121 messages delivered (120 timing-clock pulses)\n" },
        { { "--clock-bpm", "100", "--block", "1" }, "" },
        { { "--clock-bpm", "100", "--block", "64" }, "" },
    };

    juce::MemoryBlock firstAudio, firstNotes;
    for (const auto& take : takes)
    {
        SCOPED_TRACE (take.arguments.joinIntoString (" "));
        auto arguments = take.arguments;
        // The same seed, length and midiClock=on for every take.
        arguments.addArray ({ "--seed", "7", "--seconds", "3", "--set", "midiClock=on", "--out", wav.getFullPathName(),
                              "--midi", mid.getFullPathName() });
        const auto outcome = runTool (arguments);
        ASSERT_EQ (outcome.exitCode, 0) << outcome.output;
        // Every way of feeding the clock must measure it at 100 BPM.
        EXPECT_TRUE (outcome.output.contains ("Clock: MIDI clock, 100.0 BPM measured")) << outcome.output;
        EXPECT_TRUE (outcome.output.contains (take.midiIn)) << outcome.output;

        juce::MemoryBlock audio, notes;
        ASSERT_TRUE (wav.loadFileAsData (audio) && mid.loadFileAsData (notes));
        // The first take's files become the reference. The comparisons then check that the file
        // clock, the generated clock and every block size give the same bytes.
        if (firstAudio.isEmpty())
        {
            firstAudio = audio;
            firstNotes = notes;
        }
        EXPECT_TRUE (audio == firstAudio) << "the audio differs";
        EXPECT_TRUE (notes == firstNotes) << "the notes differ";
    }

    // The notes are laid on the clock's beats: 100 BPM, so a sequencer imports them in time with the song.
    juce::FileInputStream stream (mid);
    juce::MidiFile notes;
    ASSERT_TRUE (notes.readFrom (stream));
    juce::MidiMessageSequence tempo;
    notes.findAllTempoEvents (tempo);
    ASSERT_EQ (tempo.getNumEvents(), 1);
    // 0.6 s a quarter note is 60 / 100, so the single tempo event carries the measured clock's 100
    // BPM.
    EXPECT_NEAR (tempo.getEventPointer (0)->message.getTempoSecondsPerQuarterNote(), 0.6, 1e-9);
    EXPECT_GT (noteEvents (mid).size(), 3u);
}

TEST_F (RenderTool, Controller22StartsTheMelodyOverAndController23DrawsANewBank)
{
    // No clock: the instrument plays on its own tempo, 240 BPM, where the notes file has 3840 ticks a second;
    // the controller file has no tempo event, so 120 BPM and 192 ticks a second. The controller rises at 2 s.
    constexpr int change = 7680; // 2 s in the notes file's ticks
    // Renders 4 s at seed 11 and returns the note-ons and note-offs of its notes file. A
    // controller of 0 means no MIDI input: the undisturbed take the other two are compared with.
    const auto play = [&] (int controller)
    {
        const auto mid = folder.getChildFile ("notes" + juce::String (controller) + ".mid");
        juce::StringArray arguments { "--seed", "11", "--seconds", "4", "--set", "tempo=240", "--quiet",
                                      "--midi", mid.getFullPathName() };
        if (controller > 0)
        {
            juce::MidiMessageSequence moves;
            // In the controller file, tick 384 is 2 s at 192 ticks a second, the moment of the
            // change. The controller falls back to 0 at tick 400, about 2.08 s.
            moves.addEvent (juce::MidiMessage::controllerEvent (1, controller, 127), 384.0);
            moves.addEvent (juce::MidiMessage::controllerEvent (1, controller, 0), 400.0);
            // Each run rewrites cc.mid, so the controller-23 run reads only its own controller.
            const auto in = vesk::testing::writeMidiFile (folder.getChildFile ("cc.mid"), { moves }, 0);
            arguments.addArray ({ "--midi-in", in.getFullPathName() });
        }
        const auto outcome = runTool (arguments);
        EXPECT_EQ (outcome.exitCode, 0) << outcome.output;
        // The note-ons and note-offs are read from the same file. The checks below pair them by
        // index, which holds while only one note sounds at a time.
        return std::make_pair (noteEvents (mid), noteEvents (mid, false));
    };
    // Keeps the notes before the change with their own ticks, or the notes from the change on with
    // the change subtracted, so those count from the controller. A note-on at tick 7900 becomes
    // 220.
    const auto split = [] (const std::vector<std::pair<int, int>>& notes, bool afterTheChange)
    {
        std::vector<std::pair<int, int>> part;
        for (const auto& [tick, note] : notes)
            if ((tick >= change) == afterTheChange)
                part.emplace_back (afterTheChange ? tick - change : tick, note);
        return part;
    };

    const auto [steady, steadyEnds] = play (0);
    const auto [restarted, restartedEnds] = play (22);
    const auto [newBank, newBankEnds] = play (23);

    // The note sounding at the change sounds on without it, and ends there with it, in the file as in the audio.
    size_t index = 0;
    // Finds the first steady note that starts before the change and ends after it. The same index
    // names the same note in the other takes, whose notes before the change are checked equal
    // below.
    while (index < steady.size() && ! (steady[index].first < change && steadyEnds[index].first > change))
        ++index;
    ASSERT_LT (index, steady.size()) << "no note sounds across the change";
    // With either controller, that same note is cut off exactly at tick 7680.
    EXPECT_EQ (restartedEnds[index].first, change);
    EXPECT_EQ (newBankEnds[index].first, change);
    // The part before the change must be long enough to compare, and identical in all three takes,
    // since the controller has not yet arrived.
    ASSERT_GT (split (steady, false).size(), 3u);
    EXPECT_EQ (split (restarted, false), split (steady, false));
    EXPECT_EQ (split (newBank, false), split (steady, false));

    // A restart deals the same notes again from the top, at the same distances from the controller.
    const auto again = split (restarted, true);
    ASSERT_GT (again.size(), 3u);
    // The steady take's first notes, as many as the restart played after the change. Both count
    // from tick 0, so ticks and pitches must match exactly.
    const std::vector<std::pair<int, int>> fromTheTop (steady.begin(), steady.begin() + (std::ptrdiff_t) again.size());
    EXPECT_EQ (again, fromTheTop);

    // A new bank plays other notes.
    std::vector<int> restartedPitches, newPitches;
    // Only pitches are compared for the new bank. Its ticks may agree with the restart's or not.
    for (const auto& note : again)
        restartedPitches.push_back (note.second);
    for (const auto& note : split (newBank, true))
        newPitches.push_back (note.second);
    ASSERT_GT (newPitches.size(), 3u);
    EXPECT_NE (newPitches, restartedPitches);
}

TEST_F (RenderTool, BadMidiInputIsRefusedWithAClearMessageAndNothingWritten)
{
    // A valid file of a tempo track and one quarter note of clock. The cases below damage a copy
    // of it or replace it.
    const auto good = vesk::testing::midiFileBytes ({ vesk::testing::tempoTrack ({ { 0.0, 100.0 } }),
                                                      vesk::testing::clockTrack (1) });
    // Writes the bytes to a fresh file of that name. deleteFile also succeeds when no such file
    // existed.
    const auto variant = [&] (const char* name, const juce::MemoryBlock& bytes)
    {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.deleteFile() && file.create() && file.appendData (bytes.getData(), bytes.getSize()));
        return file.getFullPathName();
    };
    // A copy of the good file with one byte replaced. In a standard MIDI file's header, byte 9 is
    // the low byte of the format and byte 11 the low byte of the track count.
    const auto edited = [&] (size_t offset, juce::uint8 value)
    {
        auto bytes = good;
        bytes[offset] = (char) value;
        return bytes;
    };
    // Only the first bytes of the good file: 10 stops inside the 14-byte header, and five short of
    // the end cuts into the last track.
    const auto cut = [&] (size_t size) { return juce::MemoryBlock (good.getData(), size); };

    struct Case
    {
        juce::StringArray arguments;
        const char* message;
    };
    // Every variant file is written while this array is built, before the inputs are counted
    // below. The three hand-built tracks are: a controller event with no End of Track; the same
    // event missing its last data byte; and a data byte, 0x40, where the first event's status byte
    // should be.
    const Case cases[] = {
        { { "--midi-in", variant ("words.mid", juce::MemoryBlock ("these are not notes", 19)) },
          "not a standard MIDI file (it does not begin with \"MThd\")" },
        { { "--midi-in", variant ("empty.mid", {}) }, "not a standard MIDI file" },
        { { "--midi-in", variant ("header.mid", cut (10)) }, "truncated MIDI file (its header is cut off)" },
        { { "--midi-in", variant ("cut.mid", cut (good.getSize() - 5)) }, "truncated MIDI file (track 2 is cut off" },
        { { "--midi-in", variant ("tracks.mid", edited (11, 3)) },
          "truncated MIDI file (the header announces 3 tracks, the file ends after 2)" },
        { { "--midi-in", variant ("noend.mid", oneTrackFile ({ 0x00, 0xb0, 22, 127 })) },
          "truncated MIDI file (track 1 ends before its End of Track event)" },
        { { "--midi-in", variant ("event.mid", oneTrackFile ({ 0x00, 0xb0, 22 })) },
          "truncated MIDI file (track 1 is cut off inside an event)" },
        { { "--midi-in", variant ("status.mid", oneTrackFile ({ 0x00, 0x40, 0x40, 0x00, 0xff, 0x2f, 0x00 })) },
          "damaged MIDI file (track 1 has a data byte where an event should begin)" },
        { { "--midi-in", variant ("format2.mid", edited (9, 2)) }, "MIDI file of format 2" },
        { { "--midi-in", folder.getChildFile ("missing.mid").getFullPathName() }, "MIDI file not found" },
        { { "--clock-bpm", "0" }, "--clock-bpm must be a tempo from 1 to 999 BPM, not '0'" },
        { { "--clock-bpm", "1000" }, "--clock-bpm must be a tempo from 1 to 999 BPM" },
        { { "--clock-bpm", "fast" }, "--clock-bpm must be a tempo from 1 to 999 BPM" },
    };

    // Counts the input files the cases wrote. missing.mid is never created, so it is not among
    // them.
    const auto inputs = folder.getNumberOfChildFiles (juce::File::findFiles);
    const auto wav = folder.getChildFile ("never.wav");
    const auto mid = folder.getChildFile ("never.mid");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        auto arguments = c.arguments;
        // midiClock=on and both outputs are added to every case, so each refusal must also stop
        // the tool from writing them.
        arguments.addArray ({ "--set", "midiClock=on", "--seconds", "1", "--out", wav.getFullPathName(), "--midi",
                              mid.getFullPathName() });
        const auto outcome = runTool (arguments);
        // Every case here is bad input, refused with exit code 2.
        EXPECT_EQ (outcome.exitCode, 2);
        EXPECT_TRUE (outcome.output.contains (c.message)) << outcome.output;
    }

    // One check after the loop is enough, because every case uses the same two output names.
    EXPECT_FALSE (wav.exists() || mid.exists());
    // Any extra file would be an output or a temporary file the tool left behind.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), inputs) << "no temporary files left behind";
}

TEST_F (RenderTool, AClockThatCannotBeFollowedIsAWarningAndTheRenderGoesOn)
{
    // A single controller-20 message at time 0, with no clock at all.
    juce::MidiMessageSequence moves;
    moves.addEvent (juce::MidiMessage::controllerEvent (1, 20, 100), 0.0);
    const auto noClock = vesk::testing::writeMidiFile (folder.getChildFile ("moves.mid"), { moves }, 0);
    const auto wav = folder.getChildFile ("take.wav");

    struct Case
    {
        juce::StringArray arguments;
        juce::StringArray messages;
    };
    // Each case runs into a clock conflict, in order: midiClock on with no clock, twice; a clock
    // with midiClock off; a host stop without Follow DAW; and a MIDI clock against a host
    // transport. Each must warn and still render.
    const Case cases[] = {
        { { "--set", "midiClock=on", "--midi-in", noClock.getFullPathName() },
          { "warning: midiClock is on, but no clock reaches the instrument", "Notes played: 0",
            "Clock: MIDI clock, no tempo measured", "MIDI in: 1 messages delivered (0 timing-clock pulses)" } },
        { { "--set", "midiClock=on" }, { "warning: midiClock is on, but no clock reaches the instrument" } },
        { { "--clock-bpm", "100" },
          { "warning: the MIDI input carries a clock, but midiClock is off", "Clock: internal tempo, 120.0 BPM" } },
        { { "--host-stop", "1" },
          { "warning: the instrument follows the host's transport only with Follow DAW on", "Host: stop at 1 s" } },
        { { "--set", "sync=on", "--set", "midiClock=on", "--clock-bpm", "100", "--host-tempo", "60@0" },
          { "warning: midiClock is on, and a MIDI clock wins over the host's transport",
            "Clock: MIDI clock, 100.0 BPM measured" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        // Deleting the WAV first means the check below sees the file this run wrote, not the
        // previous case's.
        wav.deleteFile();
        auto arguments = c.arguments;
        arguments.addArray ({ "--seconds", "2", "--out", wav.getFullPathName() });
        const auto outcome = runTool (arguments);
        // A warning leaves the exit code at 0.
        EXPECT_EQ (outcome.exitCode, 0) << outcome.output;
        for (const auto& message : c.messages)
            EXPECT_TRUE (outcome.output.contains (message)) << message << "\n" << outcome.output;
        EXPECT_TRUE (wav.existsAsFile());
    }
}

TEST (RenderOptions, ArgumentsThatAreNotUtf8AreRefusedByTheirPlace)
{
    // One raw argument list, as bytes, and the error decode must return for it.
    struct Case
    {
        std::vector<std::string> raw;
        const char* error; // empty: accepted
    };
    const Case cases[] = {
        { { "--out", "Caf\xc3\xa9.wav" }, "" },
        { { "--out", "\xe0\xa0\x80\xed\x9f\xbf\xf4\x8f\xbf\xbf.wav" }, "" }, // the edges of each range
        { { "--seconds", "1", "--\xfa\x65" }, "argument 3 is not valid UTF-8 text" },
        { { "--out", "take\xc3" }, "argument 2 is not valid UTF-8 text" },       // cut short at the end
        { { "\xe2\x82", "--quiet" }, "argument 1 is not valid UTF-8 text" },      // cut short, then more
        { { "--set", "scale=\xc0\xaf" }, "argument 2 is not valid UTF-8 text" }, // an overlong form
        // Overlong three- and four-byte forms: the framework would copy them past the end of a substring.
        { { "--out", "a\xe0\x9d\x98.wav" }, "argument 2 is not valid UTF-8 text" },
        { { "--out", "a\xf0\x8f\xbf\xbf.wav" }, "argument 2 is not valid UTF-8 text" },
        { { "--out", "a\xed\xa0\x80.wav" }, "argument 2 is not valid UTF-8 text" },     // a UTF-16 surrogate
        { { "--out", "a\xf4\x90\x80\x80.wav" }, "argument 2 is not valid UTF-8 text" }, // above U+10FFFF
    };
    for (const auto& c : cases)
    {
        juce::StringArray arguments;
        // decode returns the error text, which is empty when every argument is valid UTF-8. The
        // error counts arguments from 1, so the third element is "argument 3".
        EXPECT_EQ (vesk::render::decode (c.raw, arguments), juce::String (c.error));
        // Only accepted cases go on to check the decoded arguments.
        if (*c.error == 0)
        {
            // One decoded string for each raw argument.
            ASSERT_EQ (arguments.size(), (int) c.raw.size());
            // The second argument is checked both ways: it must equal JUCE's own reading of the
            // bytes, and turn back into the very same bytes.
            EXPECT_EQ (arguments[1], juce::String::fromUTF8 (c.raw[1].data(), (int) c.raw[1].size()));
            EXPECT_EQ (arguments[1].toStdString(), c.raw[1]);
        }
    }
}
