// vesk-render: the instrument without a DAW. It drives the real VeskProcessor block by block exactly as a host
// does, writes the audio to a WAV file and the notes it played to a standard MIDI file, and reports what it did.
// Output files are written through temporary files beside them and only replace the targets when complete.
#include "RenderOptions.h"

#include "processor/Parameters.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace
{
/** A transport that is always playing, at the internal tempo, from sample 0: what "Follow DAW" sees here. */
class RenderPlayHead final : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo position;
        position.setIsPlaying (true);
        position.setBpm (bpm);
        position.setTimeInSamples (samplePosition);
        position.setTimeInSeconds ((double) samplePosition / sampleRate);
        return position;
    }

    double bpm = 120.0;
    double sampleRate = 48000.0;
    juce::int64 samplePosition = 0;
};

struct PlayedNote
{
    juce::int64 start; // samples from the start of the render
    int midi;
    double gate;       // seconds
};

struct Levels
{
    float peak = 0.0f;
    double sumOfSquares = 0.0;
    juce::int64 samples = 0;

    void add (const juce::AudioBuffer<float>& buffer)
    {
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        {
            const float* data = buffer.getReadPointer (channel);
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                peak = std::max (peak, std::abs (data[i]));
                sumOfSquares += (double) data[i] * data[i];
            }
        }
        samples += (juce::int64) buffer.getNumSamples() * buffer.getNumChannels();
    }

    static juce::String decibels (double gain)
    {
        return gain > 0.0 ? juce::String (juce::Decibels::gainToDecibels (gain, -200.0), 1) + " dBFS" : "silence";
    }
};

juce::MidiFile notesAsMidi (const std::vector<PlayedNote>& notes, double sampleRate, double bpm, juce::int64 length)
{
    constexpr int ticksPerQuarter = 960;
    const auto toTicks = [=] (double seconds) { return std::round (seconds * bpm / 60.0 * ticksPerQuarter); };

    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::textMetaEvent (3, "Vesk"), 0.0);
    track.addEvent (juce::MidiMessage::tempoMetaEvent (juce::roundToInt (60000000.0 / bpm)), 0.0);
    track.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4), 0.0);

    for (size_t k = 0; k < notes.size(); ++k)
    {
        const auto& note = notes[k];
        const double start = (double) note.start / sampleRate;
        double end = start + note.gate;

        // The instrument is monophonic: the next impact cuts the sounding note.
        if (k + 1 < notes.size())
            end = std::min (end, (double) notes[k + 1].start / sampleRate);
        end = std::min (end, (double) length / sampleRate);

        track.addEvent (juce::MidiMessage::noteOn (1, note.midi, (juce::uint8) 100), toTicks (start));
        track.addEvent (juce::MidiMessage::noteOff (1, note.midi), std::max (toTicks (end), toTicks (start)));
    }

    track.sort();
    track.addEvent (juce::MidiMessage::endOfTrack(), toTicks ((double) length / sampleRate));

    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerQuarter);
    file.addTrack (track);
    return file;
}

int fail (const juce::String& message, int code)
{
    std::cerr << "vesk-render: " << message << std::endl;
    return code;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    vesk::render::Options options;
    if (const auto error = vesk::render::parse (arguments, options); error.isNotEmpty())
        return fail (error, 2);

    if (options.help)
    {
        std::cout << vesk::render::usage();
        return 0;
    }

    const juce::ScopedJuceInitialiser_GUI juce;

    VeskProcessor processor;
    if (const auto error = vesk::render::apply (options, processor); error.isNotEmpty())
        return fail (error, 2);

    // Open both outputs before rendering, so an unwritable path fails at once and nothing is written half.
    std::unique_ptr<juce::TemporaryFile> audioTemp, midiTemp;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    std::unique_ptr<juce::FileOutputStream> midiStream;

    if (options.audioFile != juce::File())
    {
        if (options.audioFile.isDirectory())
            return fail ("cannot write the audio file, it is a folder: " + options.audioFile.getFullPathName(), 1);

        audioTemp = std::make_unique<juce::TemporaryFile> (options.audioFile);
        auto stream = audioTemp->getFile().createOutputStream();
        if (stream == nullptr)
            return fail ("cannot write the audio file " + options.audioFile.getFullPathName(), 1);

        juce::WavAudioFormat wav;
        writer.reset (wav.createWriterFor (stream.get(), options.sampleRate, 2, options.bitsPerSample, {}, 0));
        if (writer == nullptr)
            return fail ("cannot write a WAV file at " + juce::String (options.sampleRate) + " Hz, "
                             + juce::String (options.bitsPerSample) + " bits: "
                             + options.audioFile.getFullPathName(),
                         1);
        stream.release(); // the writer owns it now
    }

    if (options.midiFile != juce::File())
    {
        if (options.midiFile.isDirectory())
            return fail ("cannot write the MIDI file, it is a folder: " + options.midiFile.getFullPathName(), 1);

        midiTemp = std::make_unique<juce::TemporaryFile> (options.midiFile);
        midiStream = midiTemp->getFile().createOutputStream();
        if (midiStream == nullptr)
            return fail ("cannot write the MIDI file " + options.midiFile.getFullPathName(), 1);
    }

    const double sampleRate = options.sampleRate;
    const int blockSize = options.blockSize;
    const auto totalSamples = (juce::int64) std::llround (options.seconds * sampleRate);
    const double bpm = processor.parameters.getRawParameterValue (vesk::ids::tempo)->load();

    RenderPlayHead playHead;
    playHead.bpm = bpm;
    playHead.sampleRate = sampleRate;
    processor.setPlayHead (&playHead);
    processor.setNonRealtime (true);
    processor.setPlayConfigDetails (0, 2, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    std::vector<PlayedNote> notes;
    notes.reserve ((size_t) (options.seconds * 20.0) + 64);
    Levels levels;
    long unrecorded = 0; // impacts beyond the processor's per-block record, possible only with very long blocks

    const bool showProgress = ! options.quiet && isatty (fileno (stderr)) && options.seconds >= 5.0;
    int shownPercent = -1;

    const auto started = std::chrono::steady_clock::now();

    for (juce::int64 done = 0; done < totalSamples;)
    {
        const int count = (int) std::min<juce::int64> (blockSize, totalSamples - done);
        buffer.setSize (2, count, false, false, true);
        midi.clear();

        playHead.samplePosition = done;
        processor.processBlock (buffer, midi);

        const auto& record = processor.lastBlockNotes();
        for (int k = 0; k < record.count; ++k)
        {
            const auto& event = record.events[(size_t) k];
            notes.push_back ({ done + event.sample, event.midi, event.gate });
        }
        unrecorded += record.dropped;

        levels.add (buffer);
        if (writer != nullptr && ! writer->writeFromAudioSampleBuffer (buffer, 0, count))
            return fail ("writing the audio file failed: " + options.audioFile.getFullPathName(), 1);

        done += count;

        if (showProgress)
        {
            const int percent = (int) (done * 100 / totalSamples);
            if (percent != shownPercent)
            {
                shownPercent = percent;
                const int filled = percent * 40 / 100;
                std::fprintf (stderr, "\r[%-40s] %3d%%", std::string ((size_t) filled, '#').c_str(), percent);
                std::fflush (stderr);
            }
        }
    }

    const double elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    processor.releaseResources();
    processor.setPlayHead (nullptr);

    if (showProgress)
        std::fprintf (stderr, "\n");

    if (writer != nullptr)
    {
        writer.reset(); // finishes the WAV header
        if (! audioTemp->overwriteTargetFileWithTemporary())
            return fail ("cannot write the audio file " + options.audioFile.getFullPathName(), 1);
    }

    if (midiStream != nullptr)
    {
        const auto file = notesAsMidi (notes, sampleRate, bpm, totalSamples);
        const bool written = file.writeTo (*midiStream, 1);
        midiStream.reset();
        if (! written || ! midiTemp->overwriteTargetFileWithTemporary())
            return fail ("cannot write the MIDI file " + options.midiFile.getFullPathName(), 1);
    }

    if (unrecorded > 0)
        std::cerr << "vesk-render: warning: " << unrecorded << " notes played in blocks too long to record them all"
                  << " are missing from the note count and the MIDI file; use a smaller --block\n";

    if (! options.quiet)
    {
        const double rms = levels.samples > 0 ? std::sqrt (levels.sumOfSquares / (double) levels.samples) : 0.0;
        const double audioSeconds = (double) totalSamples / sampleRate;

        std::cout << "Rendered " << juce::String (audioSeconds, 1) << " s at " << sampleRate << " Hz in "
                  << juce::String (elapsed, 2) << " s (" << juce::roundToInt (audioSeconds / std::max (elapsed, 1e-9))
                  << "x real time)\n"
                  << "Notes played: " << notes.size() << "\n"
                  << "Peak: " << Levels::decibels (levels.peak) << ", RMS: " << Levels::decibels (rms) << "\n";
        if (options.audioFile != juce::File())
            std::cout << "Audio: " << options.audioFile.getFullPathName() << "\n";
        if (options.midiFile != juce::File())
            std::cout << "MIDI:  " << options.midiFile.getFullPathName() << "\n";
    }

    return 0;
}
