// What a DAW recorded or exported of the instrument, read back for the checks: the audio of a take and where its
// notes begin, and the notes of a standard MIDI file (vesk-render's record of what it played) to compare them with.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <vector>

namespace vesk::daw
{
/** A take read from WAV files: one file per channel, as a DAW records them, or one file with every channel. */
class Take
{
public:
    /** Reads the files; a take with a missing or unreadable file has no samples. */
    explicit Take (const juce::Array<juce::File>& files);

    double seconds() const noexcept { return (double) audio.getNumSamples() / sampleRate; }
    int channels() const noexcept { return audio.getNumChannels(); }

    /** The loudest sample between the two times (seconds) on any channel, in dBFS; -200 for digital silence. */
    float peakDecibels (double from, double to) const;

    /** Where notes begin between the two times, in seconds: the first sample at or above -40 dBFS on any channel
        after at least 10 ms below -60 dBFS on all of them (the take's start counts as such a stretch). With its
        delay and reverb off the instrument falls silent within a few milliseconds of a note's end, so a note that
        follows a gap shows as one onset, and a note that takes over a sounding one shows none. */
    std::vector<double> onsets (double from, double to) const;

private:
    juce::AudioBuffer<float> audio;
    double sampleRate = 48000.0;
};

/** One note of a MIDI file, in seconds. */
struct PlayedNote
{
    double start = 0.0;
    double end = 0.0;
    int midi = 0;
};

/** The notes of a standard MIDI file in the order they begin; empty when the file is unreadable. */
std::vector<PlayedNote> notesIn (const juce::File& midiFile);

/** Whether the onsets found in a take between the two times are the notes' beginnings, within `tolerance`
    seconds: every note that begins at least 40 ms after the previous one ended (so that the take is silent before
    it) has an onset, and every onset belongs to a note. On failure, lists the notes and onsets without a partner. */
::testing::AssertionResult onsetsMatchNotes (const std::vector<PlayedNote>& notes, const std::vector<double>& onsets,
                                             double from, double to, double tolerance);
} // namespace vesk::daw
