// vesk-render: the instrument without a DAW. It drives the real VeskProcessor block by block exactly as a host
// does, with automation lanes and a host's transport if asked, optionally from a MIDI file or a generated MIDI
// clock, writes the audio to a WAV file and the notes it played to a standard MIDI file, both marked with the
// seed that repeats them, and reports what it did. Output files are written through temporary files
// beside them and only replace the targets when complete.
//
// main() is a short list of steps, each a function here: a new option adds its step (or its output) without
// touching the others.
#include "MidiInput.h"
#include "NotesFile.h"
#include "RenderOptions.h"
#include "Renderer.h"
#include "Screenshot.h"
#include "WriteProblem.h"
#include "editor/WholeFile.h"

#include "processor/Parameters.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <unistd.h>

namespace
{
using vesk::render::Options;

// Exit codes: the command line or an input file was wrong; an output could not be written.
constexpr int badInput = 2;
constexpr int cannotWrite = 1;

int fail (const juce::String& message, int code)
{
    std::cerr << "vesk-render: " << message << std::endl;
    return code;
}

void warn (const juce::String& message)
{
    std::cerr << "vesk-render: warning: " << message << std::endl;
}

/** The product to render: Vesk, or with VESK_RENDER_PRODUCT=midi Vesk MIDI (the same notes and sound; it also
    sends its notes, which the summary counts), for comparing the two as scripts/callgrind.sh does. */
std::optional<VeskProcessor::Product> productToRender()
{
    const juce::String name (std::getenv ("VESK_RENDER_PRODUCT"));
    if (name.isEmpty() || name == "vesk")
        return VeskProcessor::Product::vesk;
    if (name == "midi")
        return VeskProcessor::Product::veskMidi;
    return std::nullopt;
}

float parameter (VeskProcessor& processor, const char* id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}

struct Levels
{
    float peak = 0.0f;
    double sumOfSquares = 0.0;
    juce::int64 samples = 0;

    void add (const juce::AudioBuffer<float>& buffer)
    {
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        {
            peak = std::max (peak, buffer.getMagnitude (channel, 0, buffer.getNumSamples()));
            const float* data = buffer.getReadPointer (channel);
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                sumOfSquares += (double) data[i] * data[i];
        }
        samples += (juce::int64) buffer.getNumSamples() * buffer.getNumChannels();
    }

    double rms() const { return samples > 0 ? std::sqrt (sumOfSquares / (double) samples) : 0.0; }

    static juce::String decibels (double gain)
    {
        return gain > 0.0 ? juce::String (juce::Decibels::gainToDecibels (gain, -200.0), 1) + " dBFS" : "silence";
    }
};

/** The WAV and MIDI files asked for. Both are opened before rendering, so that an unwritable path fails at
    once, and written to temporary files that replace the targets only when complete. */
class Outputs
{
public:
    /** `comment` goes into the WAV's INFO list. Returns an error message, empty on success. */
    juce::String open (const Options& options, const juce::String& comment)
    {
        if (options.audioFile != juce::File())
        {
            if (auto problem = vesk::render::writeProblem (options.audioFile, "the audio file"); problem.isNotEmpty())
                return problem;

            audioTemp = std::make_unique<juce::TemporaryFile> (options.audioFile);
            auto stream = std::make_unique<juce::FileOutputStream> (audioTemp->getFile());
            if (stream->failedToOpen())
                return "cannot write the audio file " + options.audioFile.getFullPathName() + ": "
                       + stream->getStatus().getErrorMessage();

            juce::StringPairArray metadata;
            metadata.set (juce::WavAudioFormat::riffInfoComment2, comment);
            juce::WavAudioFormat wav;
            writer.reset (
                wav.createWriterFor (stream.get(), options.sampleRate, 2, options.bitsPerSample, metadata, 0));
            if (writer == nullptr)
                return "cannot write a WAV file at " + juce::String (options.sampleRate) + " Hz, "
                       + juce::String (options.bitsPerSample) + " bits: " + options.audioFile.getFullPathName();
            stream.release(); // the writer owns it now
        }

        if (options.midiFile != juce::File())
        {
            if (auto problem = vesk::render::writeProblem (options.midiFile, "the MIDI file"); problem.isNotEmpty())
                return problem;

            midiTemp = std::make_unique<juce::TemporaryFile> (options.midiFile);
            midiStream = std::make_unique<juce::FileOutputStream> (midiTemp->getFile());
            if (midiStream->failedToOpen())
                return "cannot write the MIDI file " + options.midiFile.getFullPathName() + ": "
                       + midiStream->getStatus().getErrorMessage();
        }

        return {};
    }

    bool wantsNotes() const noexcept { return midiStream != nullptr; }

    /** Returns an error message, empty on success. */
    juce::String write (const juce::AudioBuffer<float>& buffer, const Options& options)
    {
        if (writer != nullptr && ! writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
            return "writing the audio file failed: " + options.audioFile.getFullPathName();
        return {};
    }

    /** Completes both files and moves them into place. Returns an error message, empty on success. */
    juce::String finish (const juce::MidiFile& notes, const Options& options)
    {
        if (writer != nullptr)
        {
            writer.reset(); // finishes the WAV header
            if (! audioTemp->overwriteTargetFileWithTemporary())
                return "cannot write the audio file " + options.audioFile.getFullPathName();
        }

        if (midiStream != nullptr)
        {
            bool written = notes.writeTo (*midiStream, 1);
            midiStream->flush(); // only a flush says whether the last bytes reached the disk
            written = written && midiStream->getStatus().wasOk();
            midiStream.reset();
            if (! written || ! midiTemp->overwriteTargetFileWithTemporary())
                return "cannot write the MIDI file " + options.midiFile.getFullPathName();
        }

        return {};
    }

private:
    std::unique_ptr<juce::TemporaryFile> audioTemp, midiTemp;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    std::unique_ptr<juce::FileOutputStream> midiStream;
};

/** Writes the instrument's state, exactly as a preset file holds it, through a temporary file that replaces
    the target only when complete. Returns an error message, empty on success. */
juce::String savePreset (VeskProcessor& processor, const juce::File& file)
{
    if (auto problem = vesk::render::writeProblem (file, "the preset"); problem.isNotEmpty())
        return problem;

    juce::MemoryBlock state;
    processor.getStateInformation (state);
    const auto bytes = [&state] (juce::OutputStream& out) { return out.write (state.getData(), state.getSize()); };
    if (const auto written = vesk::writeWholeFile (file, bytes); written.failed())
        return "cannot write the preset " + file.getFullPathName() + ": " + written.getErrorMessage();
    return {};
}

/** A progress bar on stderr, for renders long enough to wait for, when stderr is a terminal. */
class Progress
{
public:
    Progress (const Options& options, juce::int64 length)
        : total (length), shown (! options.quiet && isatty (fileno (stderr)) && options.seconds >= 5.0)
    {
    }

    ~Progress()
    {
        if (shown)
            std::fprintf (stderr, "\n");
    }

    void update (juce::int64 done)
    {
        const int percent = (int) (done * 100 / std::max<juce::int64> (total, 1));
        if (! shown || percent == shownPercent)
            return;

        shownPercent = percent;
        const int filled = percent * 40 / 100;
        std::fprintf (stderr, "\r[%-40s] %3d%%", std::string ((size_t) filled, '#').c_str(), percent);
        std::fflush (stderr);
    }

private:
    const juce::int64 total;
    const bool shown;
    int shownPercent = -1;
};

/** Renders every block, writing it out and measuring its levels for the summary (not for a quiet render, which
    shows none). Returns an error message, empty on success. */
juce::String renderAll (vesk::render::Renderer& renderer, Outputs& outputs, Levels& levels, const Options& options,
                        juce::int64 length)
{
    Progress progress (options, length);
    while (! renderer.finished())
    {
        const auto& block = renderer.next();
        if (! options.quiet)
            levels.add (block);
        if (auto error = outputs.write (block, options); error.isNotEmpty())
            return error;
        progress.update (renderer.position());
    }
    return {};
}

/** The MIDI the options ask for: a file, a generated clock, both or none. Returns an error message. */
juce::String loadMidiInput (const Options& options, vesk::render::MidiInput& input)
{
    if (options.midiIn != juce::File())
        if (auto error = input.read (options.midiIn, options.sampleRate); error.isNotEmpty())
            return error;

    if (options.clockBpm.has_value())
        input.addClock (*options.clockBpm, options.sampleRate);

    return {};
}

/** Says when the clock settings cannot do what the user most likely meant; the render goes on regardless. */
void warnAboutTheClock (const Options& options, VeskProcessor& processor, const vesk::render::MidiInput& input,
                        juce::int64 length)
{
    const bool midiClock = parameter (processor, vesk::ids::midiClock) > 0.5f;
    const bool clockArrives = input.hasClockBefore (length);

    if (midiClock && ! clockArrives)
        warn ("midiClock is on, but no clock reaches the instrument (no timing-clock pulse or controller 24 in "
              "the MIDI input); it waits for one, as it would in a DAW, and plays no note. Give --clock-bpm BPM, "
              "or a --midi-in file with a clock");

    if (! midiClock && clockArrives)
        warn ("the MIDI input carries a clock, but midiClock is off: the instrument plays on its own tempo. "
              "Add --set midiClock=on to follow the clock");
}

/** Says when the host's transport is given but the instrument will not follow it; the render goes on. */
void warnAboutTheHost (const Options& options, VeskProcessor& processor, const vesk::render::Automation& lanes)
{
    if (options.host.empty())
        return;

    if (parameter (processor, vesk::ids::midiClock) > 0.5f)
        warn ("midiClock is on, and a MIDI clock wins over the host's transport: the --host options change nothing "
              "while it is on");
    else if (parameter (processor, vesk::ids::sync) <= 0.5f && ! lanes.turnsOn (vesk::ids::sync))
        warn ("the instrument follows the host's transport only with Follow DAW on, so the --host options change "
              "nothing; add --set sync=on");
}

/** The tempo whose beats the notes file is laid out on: the song's, when the instrument follows its clock, else
    the tempo it played at, the host's with Follow DAW on. */
std::vector<vesk::render::TempoChange> notesTempo (VeskProcessor& processor, const vesk::render::MidiInput& input,
                                                   const vesk::render::Renderer& renderer)
{
    if (renderer.followsMidiClock() && ! input.tempo().empty())
        return input.tempo();
    if (renderer.followsMidiClock() || renderer.tempoMap().empty()) // or a render too short for one block
        return { { 0.0, (double) parameter (processor, vesk::ids::tempo) } };
    return renderer.tempoMap();
}

/** Where the notes came from, said the same way in the summary and in both files. */
juce::String seedText (const Options& options, uint32_t seed)
{
    const juce::String number (seed);
    if (! options.seed.has_value() && options.preset != juce::File())
        return "Seed: " + number + " (the preset's, with its bank; the preset repeats the render)";
    return "Seed: " + number + " (repeat with --seed " + number + ")";
}

juce::String clockDescription (const vesk::render::Renderer& renderer,
                               const std::vector<vesk::render::TempoChange>& played)
{
    const auto bpm = [] (double tempo) { return juce::String (tempo, 1); };

    if (renderer.followsMidiClock())
    {
        const auto tempo = renderer.measuredTempo();
        if (! tempo.has_value())
            return "MIDI clock, no tempo measured (no clock reached the instrument)";
        if (bpm (tempo->getStart()) == bpm (tempo->getEnd()))
            return "MIDI clock, " + bpm (tempo->getStart()) + " BPM measured";
        return "MIDI clock, " + bpm (tempo->getStart()) + " to " + bpm (tempo->getEnd()) + " BPM measured";
    }

    const auto [slowest, fastest] = std::minmax_element (played.begin(), played.end(),
                                                         [] (const auto& a, const auto& b) { return a.bpm < b.bpm; });
    const auto tempo = bpm (slowest->bpm) == bpm (fastest->bpm)
                           ? bpm (slowest->bpm) + " BPM"
                           : bpm (slowest->bpm) + " to " + bpm (fastest->bpm) + " BPM";

    if (! renderer.followedHost())
        return "internal tempo, " + tempo;
    if (renderer.host().applied().empty())
        return "Follow DAW, the render's transport at " + tempo + " (the internal tempo)";
    return "Follow DAW, the host's transport at " + tempo;
}

/** The host events the render applied, as the options gave them. */
juce::String hostDescription (const vesk::render::HostTimeline& host)
{
    using Kind = vesk::render::HostEvent::Kind;
    juce::StringArray events;
    for (const auto& [event, sample] : host.applied())
    {
        const auto at = " at " + juce::String (event.seconds) + " s";
        switch (event.kind)
        {
            case Kind::tempo: events.add ("tempo " + juce::String (event.value) + " BPM" + at); break;
            case Kind::stop: events.add ("stop" + at); break;
            case Kind::play: events.add ("play" + at); break;
            case Kind::locate: events.add ("jump to " + juce::String (event.value) + " s" + at); break;
        }
    }
    if (host.pending() > 0)
        events.add (juce::String ((int) host.pending()) + " at the very end not applied");
    return events.joinIntoString (", ");
}

void printSummary (const Options& options, const juce::String& seed, VeskProcessor& processor,
                   const vesk::render::MidiInput& input, const vesk::render::Renderer& renderer, const Levels& levels,
                   double elapsed)
{
    const double audioSeconds = (double) renderer.position() / options.sampleRate;

    std::cout << "Rendered " << juce::String (audioSeconds, 1) << " s at " << options.sampleRate << " Hz in "
              << juce::String (elapsed, 2) << " s (" << juce::roundToInt (audioSeconds / std::max (elapsed, 1e-9))
              << "x real time)\n"
              << "Notes played: " << renderer.notes().size() << "\n";
    if (processor.producesMidi())
        std::cout << processor.getName() << " sent " << renderer.notesSent() << " notes as MIDI\n";
    std::cout << "Peak: " << Levels::decibels (levels.peak) << ", RMS: " << Levels::decibels (levels.rms()) << "\n"
              << seed << "\n"
              << "Clock: " << clockDescription (renderer, notesTempo (processor, input, renderer)) << "\n";

    // Every lane on a line of its own, aligned under the first.
    const auto lanes = renderer.automation().describe();
    for (int k = 0; k < lanes.size(); ++k)
        std::cout << (k == 0 ? "Automation: " : "            ") << lanes[k] << "\n";
    if (! options.host.empty())
        std::cout << "Host: " << hostDescription (renderer.host()) << "\n";

    if (options.midiIn != juce::File() || options.clockBpm.has_value())
    {
        std::cout << "MIDI in: " << renderer.delivered() << " messages delivered (" << renderer.pulsesDelivered()
                  << " timing-clock pulses)";
        if (input.remaining() > 0)
            std::cout << ", " << input.remaining() << " after the end of the render not delivered";
        std::cout << "\n";
    }

    if (options.audioFile != juce::File())
        std::cout << "Audio: " << options.audioFile.getFullPathName() << "\n";
    if (options.midiFile != juce::File())
        std::cout << "MIDI:  " << options.midiFile.getFullPathName() << "\n";
    if (options.presetFile != juce::File())
        std::cout << "Preset: " << options.presetFile.getFullPathName() << "\n";
    if (options.screenshotFile != juce::File())
        std::cout << "Screenshot: " << options.screenshotFile.getFullPathName() << "\n";
}
} // namespace

int main (int argc, char** argv)
{
    const std::vector<std::string> raw (argv + 1, argv + argc);
    juce::StringArray arguments;
    if (const auto error = vesk::render::decode (raw, arguments); error.isNotEmpty())
        return fail (error, badInput);

    Options options;
    if (const auto error = vesk::render::parse (arguments, options); error.isNotEmpty())
        return fail (error, badInput);

    if (options.help)
    {
        std::cout << vesk::render::usage();
        return 0;
    }

    const juce::ScopedJuceInitialiser_GUI juce;

    const auto product = productToRender();
    if (! product.has_value())
        return fail ("VESK_RENDER_PRODUCT must be vesk or midi", badInput);

    VeskProcessor processor (*product);
    if (const auto error = vesk::render::apply (options, processor); error.isNotEmpty())
        return fail (error, badInput);

    vesk::render::Score score;
    if (const auto error = score.automation.build (options.automation, processor); error.isNotEmpty())
        return fail (error, badInput);
    score.host = options.host;

    const auto seed = seedText (options, processor.simulation().engine.seed);
    const auto length = (juce::int64) std::llround (options.seconds * options.sampleRate);

    vesk::render::MidiInput input;
    if (const auto error = loadMidiInput (options, input); error.isNotEmpty())
        return fail (error, badInput);

    Outputs outputs;
    if (const auto error = outputs.open (options, seed); error.isNotEmpty())
        return fail (error, cannotWrite);

    if (options.presetFile != juce::File())
        if (const auto error = savePreset (processor, options.presetFile); error.isNotEmpty())
            return fail (error, cannotWrite);

    if (options.screenshotFile != juce::File())
        if (const auto error = vesk::render::screenshotProblem (options.screenshotFile); error.isNotEmpty())
            return fail (error, cannotWrite);

    warnAboutTheClock (options, processor, input, length);
    warnAboutTheHost (options, processor, score.automation);

    vesk::render::Renderer renderer (processor, input, options.sampleRate, options.blockSize, length,
                                     std::move (score));
    Levels levels;
    const auto started = std::chrono::steady_clock::now();
    if (const auto error = renderAll (renderer, outputs, levels, options, length); error.isNotEmpty())
        return fail (error, cannotWrite);
    const double elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();

    const auto notes = outputs.wantsNotes() ? vesk::render::notesAsMidi (renderer.notes(), renderer.cuts(),
                                                                          notesTempo (processor, input, renderer),
                                                                          options.sampleRate, length, seed)
                                            : juce::MidiFile();
    if (const auto error = outputs.finish (notes, options); error.isNotEmpty())
        return fail (error, cannotWrite);

    if (options.screenshotFile != juce::File())
        if (const auto error = vesk::render::saveScreenshot (processor, options.screenshotFile); error.isNotEmpty())
            return fail (error, cannotWrite);

    if (renderer.unrecordedNotes() > 0)
        warn (juce::String (renderer.unrecordedNotes()) + " notes played in blocks too long to record them all"
              + " are missing from the note count and the MIDI file; use a smaller --block");

    if (! options.quiet)
        printSummary (options, seed, processor, input, renderer, levels, elapsed);

    return 0;
}
