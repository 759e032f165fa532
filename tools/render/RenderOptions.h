// The render tool's command line and how it sets up an instrument: parsing, validation with clear messages,
// and applying a preset, a seed and single parameter values to a VeskProcessor exactly as a host would.
#pragma once

#include "processor/Processor.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vesk::render
{
/** The range of --clock-bpm: the tempi the instrument can measure from a clock. */
constexpr double minimumClockBpm = 1.0;
constexpr double maximumClockBpm = 999.0;

/** The longest render, and the furthest a --host-locate can jump on the host's timeline, in seconds. */
constexpr double maximumSeconds = 24.0 * 3600.0;

/** One point of an automation lane as the command line gives it: --automate ID=VALUE@SECONDS. The value is
    still text; it is read against its parameter when the lanes are built (see Automation). */
struct AutomationPoint
{
    juce::String id;
    juce::String value;
    double seconds = 0.0; // from the start of the render
    juce::String given;   // the option as typed, for messages
};

/** A change of the host's transport at a moment of the render, which the instrument follows with Follow DAW on:
    --host-tempo BPM@SECONDS, --host-stop SECONDS, --host-play SECONDS, --host-locate SECONDS=TO. */
struct HostEvent
{
    enum class Kind
    {
        tempo,
        stop,
        play,
        locate
    };

    Kind kind = Kind::play;
    double seconds = 0.0; // when, from the start of the render
    double value = 0.0;   // the tempo in BPM, or where a locate lands on the host's timeline, in seconds
    juce::String given;   // the option as typed, for messages
};

/** Everything the user can ask of one render. */
struct Options
{
    double seconds = 30.0;
    double sampleRate = 48000.0;
    int blockSize = 512;
    int bitsPerSample = 24;
    std::optional<uint32_t> seed;
    juce::File preset;
    std::vector<std::pair<juce::String, juce::String>> assignments; // --set ID=VALUE, in order
    std::vector<AutomationPoint> automation; // --automate, in the order given
    std::vector<HostEvent> host;             // the host's transport, by time (stable: same-time events as given)
    juce::File midiIn;              // --midi-in: a standard MIDI file to play the instrument from
    std::optional<double> clockBpm; // --clock-bpm: a generated MIDI clock
    juce::File audioFile;
    juce::File midiFile;
    juce::File presetFile;          // --save-preset: the instrument's state as the render starts
    juce::File screenshotFile;      // --screenshot: the editor as the render ends, as a PNG
    bool help = false;
    bool quiet = false;
};

/** The program's arguments (after its name) as text. Returns an error message naming the first one that is not
    valid UTF-8, which the framework's text functions cannot take, empty on success. */
juce::String decode (const std::vector<std::string>& raw, juce::StringArray& arguments);

/** Parses the arguments after the program name. Returns an error message, empty on success. */
juce::String parse (const juce::StringArray& arguments, Options& options);

/** The text of --help. */
juce::String usage();

/** The value that `text` means for `parameter` in its own range: a number, a choice by index or by name
    (case-insensitive), or on/off for a switch. Returns an error message that lists the valid choices or
    states the range, empty on success. */
juce::String valueFor (const juce::RangedAudioParameter& parameter, const juce::String& text, float& value);

/** Loads the preset, applies the seed and the assignments, and switches "run" on unless an assignment set it.
    Returns an error message, empty on success; on error the processor may be partly set up. */
juce::String apply (const Options& options, VeskProcessor& processor);
} // namespace vesk::render
