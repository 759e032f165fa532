// Reading takes and MIDI files for the DAW checks, finding where notes begin, and pairing onsets with notes.
#include "Take.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace vesk::daw
{
namespace
{
constexpr float onLevel = 0.01f;     // -40 dBFS: a note has begun
constexpr float quietLevel = 0.001f; // -60 dBFS: nothing sounds
// The silence needed to arm onset detection. At 48 kHz, ceil(0.010 × 48000) = 480 samples.
constexpr double quietBefore = 0.010;
constexpr double separateGap = 0.040; // a note this long after the previous one ended begins in silence

// Reads WAV only; the reader takes ownership of the stream. Null comes back for a file that is not
// a readable WAV.
std::unique_ptr<juce::AudioFormatReader> readerFor (const juce::File& file)
{
    juce::WavAudioFormat wav;
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (file.createInputStream().release(), true));
}

// Four decimals, e.g. 1.25 gives "1.2500 s".
juce::String seconds (double t)
{
    return juce::String (t, 4) + " s";
}
} // namespace

// Joins the files side by side: each file's channels follow the previous file's, cut to the
// shortest file's length. The sample rate is the one of the last file read. A single unreadable
// file leaves the take with no audio.
Take::Take (const juce::Array<juce::File>& files)
{
    juce::OwnedArray<juce::AudioFormatReader> readers;
    int channels = 0;
    juce::int64 length = -1;
    for (const auto& file : files)
    {
        auto reader = readerFor (file);
        if (reader == nullptr)
            return;
        channels += (int) reader->numChannels;
        length = length < 0 ? reader->lengthInSamples : std::min (length, reader->lengthInSamples);
        sampleRate = reader->sampleRate;
        readers.add (reader.release());
    }
    if (channels == 0 || length <= 0)
        return;

    audio.setSize (channels, (int) length);
    int channel = 0;
    for (auto* reader : readers)
    {
        // Each file is read into its own buffer and then copied channel by channel into the
        // combined one.
        juce::AudioBuffer<float> part ((int) reader->numChannels, (int) length);
        reader->read (&part, 0, (int) length, 0, true, true);
        for (int c = 0; c < part.getNumChannels(); ++c)
            audio.copyFrom (channel++, 0, part, c, 0, (int) length);
    }
}

float Take::peakDecibels (double from, double to) const
{
    // Seconds become samples with floor at the start and ceil at the end, clamped to the take. At
    // 48 kHz, 0.5 to 1.0 s covers samples 24000 to 48000. Silence or an empty range gives the -200
    // dB floor.
    const int first = juce::jlimit (0, audio.getNumSamples(), (int) std::floor (from * sampleRate));
    const int last = juce::jlimit (first, audio.getNumSamples(), (int) std::ceil (to * sampleRate));
    float peak = 0.0f;
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        peak = std::max (peak, audio.getMagnitude (channel, first, last - first));
    return juce::Decibels::gainToDecibels (peak, -200.0f);
}

std::vector<double> Take::onsets (double from, double to) const
{
    const int first = juce::jlimit (0, audio.getNumSamples(), (int) std::floor (from * sampleRate));
    const int last = juce::jlimit (first, audio.getNumSamples(), (int) std::ceil (to * sampleRate));
    const int quietSamples = (int) std::ceil (quietBefore * sampleRate);

    // Armed by a quiet stretch, fired by the first loud sample after it: a note's rise between the two levels
    // neither fires nor disarms.
    std::vector<double> found;
    // Only a range that starts at the take's beginning is armed at once. Anywhere else, 10 ms of
    // quiet must come first, so a note already sounding at `from` is not reported.
    bool armed = first == 0;
    int quietRun = 0;
    for (int i = first; i < last; ++i)
    {
        float level = 0.0f;
        for (int channel = 0; channel < audio.getNumChannels(); ++channel)
            level = std::max (level, std::abs (audio.getSample (channel, i)));

        // Counts consecutive samples below the quiet level on every channel; any louder sample
        // resets the count.
        quietRun = level < quietLevel ? quietRun + 1 : 0;
        armed = armed || quietRun >= quietSamples;
        if (armed && level >= onLevel)
        {
            found.push_back ((double) i / sampleRate);
            armed = false;
        }
    }
    return found;
}

// Merges the notes of every track, with times in seconds. A note-on without a matching note-off
// ends where it starts. An unreadable file gives no notes. The stable sort keeps track order for
// notes that start together.
std::vector<PlayedNote> notesIn (const juce::File& midiFile)
{
    juce::MidiFile file;
    juce::FileInputStream stream (midiFile);
    if (! stream.openedOk() || ! file.readFrom (stream))
        return {};
    file.convertTimestampTicksToSeconds();

    std::vector<PlayedNote> notes;
    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        juce::MidiMessageSequence track (*file.getTrack (t));
        track.updateMatchedPairs();
        for (const auto* event : track)
            if (event->message.isNoteOn())
                notes.push_back ({ event->message.getTimeStamp(),
                                   event->noteOffObject != nullptr ? event->noteOffObject->message.getTimeStamp()
                                                                   : event->message.getTimeStamp(),
                                   event->message.getNoteNumber() });
    }
    std::stable_sort (notes.begin(), notes.end(), [] (const auto& a, const auto& b) { return a.start < b.start; });
    return notes;
}

::testing::AssertionResult onsetsMatchNotes (const std::vector<PlayedNote>& notes, const std::vector<double>& onsets,
                                             double from, double to, double tolerance)
{
    const auto near = [tolerance] (double a, double b) { return std::abs (a - b) <= tolerance; };

    juce::StringArray missing, extra;
    double lastEnd = -1.0;
    int expected = 0;
    for (const auto& note : notes)
    {
        // A note counts as separate only if it starts at least 40 ms after the latest end of every
        // earlier note, in or out of the range. If a note ends at 1.000 s and the next starts at
        // 1.030 s, the gap of 0.030 s is too short, so no onset is expected there.
        const bool separate = lastEnd < 0.0 || note.start - lastEnd >= separateGap;
        lastEnd = std::max (lastEnd, note.end);
        // Skipped notes still extended lastEnd above. Notes starting within `tolerance` of `to`
        // are left out, since their onset could fall past the range.
        if (! separate || note.start < from || note.start > to - tolerance)
            continue;
        ++expected;
        if (std::none_of (onsets.begin(), onsets.end(), [&] (double t) { return near (t, note.start); }))
            missing.add ("note " + juce::String (note.midi) + " at " + seconds (note.start));
    }

    // An onset counts as extra only if it is near the start of no note at all, including notes
    // that were not expected to show an onset.
    for (const auto t : onsets)
        if (t >= from && t <= to
            && std::none_of (notes.begin(), notes.end(), [&] (const auto& n) { return near (t, n.start); }))
            extra.add (seconds (t));

    // With nothing expected the comparison would pass without testing anything, so it fails
    // instead.
    if (expected == 0)
        return ::testing::AssertionFailure() << "no separate note begins between " << seconds (from) << " and "
                                             << seconds (to) << ", so the take cannot be compared";
    if (missing.isEmpty() && extra.isEmpty())
        return ::testing::AssertionSuccess() << expected << " notes begin where expected";

    auto failure = ::testing::AssertionFailure();
    if (! missing.isEmpty())
        failure << "no onset within " << tolerance * 1000.0 << " ms of " << missing.joinIntoString (", ") << ". ";
    if (! extra.isEmpty())
        failure << "onsets at " << extra.joinIntoString (", ") << " begin no note. ";
    juce::StringArray all;
    for (const auto t : onsets)
        all.add (juce::String (t, 4));
    return failure << "Onsets found: " << all.joinIntoString (" ");
}
} // namespace vesk::daw
