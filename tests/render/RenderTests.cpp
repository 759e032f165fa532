// vesk-render as a user meets it: the real binary, run with good and bad command lines, and the files it writes
// read back (the WAV's format and length, the MIDI file's notes against what the processor played).
#include "RenderOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace
{
struct Outcome
{
    int exitCode = -1;
    juce::String output;
};

Outcome runTool (const juce::StringArray& arguments)
{
    juce::StringArray command;
    command.add (VESK_RENDER);
    command.addArray (arguments);

    juce::ChildProcess process;
    Outcome outcome;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return outcome;
    outcome.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    outcome.exitCode = (int) process.getExitCode();
    return outcome;
}

class RenderTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("vesk-render-test");
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File folder;
};
} // namespace

TEST_F (RenderTool, WritesAWavAndAMidiFileOfTheNotesItPlayed)
{
    const auto wav = folder.getChildFile ("take.wav");
    const auto mid = folder.getChildFile ("take.mid");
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
    EXPECT_EQ (reader->lengthInSamples, 6 * 48000);

    juce::AudioBuffer<float> audio (2, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    EXPECT_GT (audio.getMagnitude (0, audio.getNumSamples()), 0.01f) << "the render is not silent";

    juce::FileInputStream stream (mid);
    juce::MidiFile file;
    ASSERT_TRUE (file.readFrom (stream));
    ASSERT_EQ (file.getNumTracks(), 1);
    file.convertTimestampTicksToSeconds();

    const auto* track = file.getTrack (0);
    int notes = 0;
    double lastOn = -1.0;
    double openSince = -1.0;
    for (const auto* event : *track)
    {
        const auto& message = event->message;
        if (message.isNoteOn())
        {
            ++notes;
            EXPECT_LT (openSince, 0.0) << "monophonic: a note starts only once the previous one ended";
            EXPECT_GE (message.getTimeStamp(), lastOn);
            lastOn = openSince = message.getTimeStamp();
            EXPECT_GE (message.getNoteNumber(), 48);
            EXPECT_LE (message.getNoteNumber(), 107);
        }
        else if (message.isNoteOff())
        {
            EXPECT_GE (message.getTimeStamp(), openSince);
            openSince = -1.0;
        }
    }
    EXPECT_GT (notes, 5);
    EXPECT_TRUE (outcome.output.contains ("Notes played: " + juce::String (notes))) << outcome.output;
}

TEST_F (RenderTool, TheSameSeedAndSettingsGiveTheSameFile)
{
    juce::MemoryBlock first, second;
    for (auto* block : { &first, &second })
    {
        const auto wav = folder.getChildFile ("same.wav");
        const auto outcome = runTool ({ "--seconds", "3", "--seed", "7", "--quiet", "--out", wav.getFullPathName() });
        ASSERT_EQ (outcome.exitCode, 0) << outcome.output;
        ASSERT_TRUE (wav.loadFileAsData (*block));
    }
    EXPECT_EQ (first, second);
}

TEST_F (RenderTool, BadInputIsRefusedWithAClearMessageAndNothingWritten)
{
    const auto wav = folder.getChildFile ("never.wav");
    const auto notAPreset = folder.getChildFile ("words.veskpreset");
    ASSERT_TRUE (notAPreset.replaceWithText ("these are not the droids"));

    struct Case
    {
        juce::StringArray arguments;
        int exitCode;
        const char* message;
    };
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
        { { "--preset", folder.getChildFile ("missing.veskpreset").getFullPathName() }, 2, "preset file not found" },
        { { "--out", "/nonexistent-folder/sub/take.wav" }, 1, "cannot write the audio file /nonexistent-folder" },
        { { "--midi", "/nonexistent-folder/take.mid" }, 1, "cannot write the MIDI file /nonexistent-folder" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        auto arguments = c.arguments;
        if (! arguments.contains ("--out"))
            arguments.addArray ({ "--out", wav.getFullPathName() });
        arguments.addArray ({ "--seconds", "1" });
        if (c.arguments.size() == 1)
            arguments = c.arguments; // a dangling option must stay last

        const auto outcome = runTool (arguments);
        EXPECT_EQ (outcome.exitCode, c.exitCode);
        EXPECT_TRUE (outcome.output.contains (c.message)) << outcome.output;
        EXPECT_FALSE (wav.exists());
    }

    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1) << "no temporary files left behind";
}

TEST_F (RenderTool, BlocksTooLongToRecordEveryNoteSayThatNotesAreMissing)
{
    const auto outcome = runTool ({ "--seconds", "20", "--sample-rate", "8000", "--block", "65536", "--quiet",
                                    "--set", "grains=16", "--set", "bounce=1", "--set", "material=Rubber",
                                    "--set", "random=1", "--set", "tempo=240" });
    EXPECT_EQ (outcome.exitCode, 0) << outcome.output;
    EXPECT_TRUE (outcome.output.contains ("missing from the note count and the MIDI file")) << outcome.output;
}

TEST (RenderOptions, ChoicesAndSwitchesAreReadByNameOrIndex)
{
    juce::AudioParameterChoice scale ({ "scale", 1 }, "Scale", { "Major", "Minor", "Dorian" }, 0);
    juce::AudioParameterBool decay ({ "decay", 1 }, "Gate decay", false);
    juce::AudioParameterFloat tempo ({ "tempo", 1 }, "Internal tempo", { 30.0f, 240.0f }, 120.0f);
    juce::AudioParameterFloat gate ({ "gate", 1 }, "Note length", { 0.05f, 0.95f }, 0.8f);

    struct Case
    {
        juce::RangedAudioParameter* parameter;
        const char* text;
        bool accepted;
        float value;
    };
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
        float value = -1.0f;
        const auto error = vesk::render::valueFor (*c.parameter, c.text, value);
        EXPECT_EQ (error.isEmpty(), c.accepted) << error;
        if (c.accepted)
        {
            EXPECT_FLOAT_EQ (value, c.value);
        }
    }
}
