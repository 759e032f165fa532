// Command-line parsing and instrument set-up for vesk-render. Every refusal names what was wrong and what
// would have been accepted, so a user never has to guess.
#include "RenderOptions.h"

#include "processor/Parameters.h"
#include "processor/Utf8.h"

namespace vesk::render
{
namespace
{
// Preset files are small documents; anything this large is not one.
constexpr juce::int64 maxPresetBytes = 4 * 1024 * 1024;

// Accepts only text that is one whole finite number once trimmed: "12abc" fails because strtod
// stops before the end, and "inf" or "nan" parse but fail isfinite. `result` may be written even
// when false is returned.
bool parseNumber (const juce::String& text, double& result)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return false;

    const auto* start = trimmed.toRawUTF8();
    char* end = nullptr;
    result = std::strtod (start, &end);
    return end != start && *end == '\0' && std::isfinite (result);
}

/** A moment of the render in seconds: a number from 0 on (the end of the render is checked once every option
    has been read, since --seconds may come later). Returns an error naming the option as `given`. */
juce::String readTime (const juce::String& given, const juce::String& text, double& seconds)
{
    // A time exactly at the end of the render is allowed; only later times are refused, by
    // checkTimes.
    if (parseNumber (text, seconds) && seconds >= 0.0)
        return {};
    return given + ": the time must be a number of seconds from 0, not '" + text + "'";
}

/** Splits "BEFORE<separator>AFTER" at the first separator, or at the last; false when either side is empty. */
bool split (const juce::String& text, juce::juce_wchar separator, bool atLast, juce::String& before,
            juce::String& after)
{
    // Callers pick the side: the last '@' separates the time, the first '=' separates an id or a
    // moment.
    const int at = atLast ? text.lastIndexOfChar (separator) : text.indexOfChar (separator);
    if (at < 0)
        return false;
    before = text.substring (0, at).trim();
    after = text.substring (at + 1).trim();
    return before.isNotEmpty() && after.isNotEmpty();
}

/** Refuses a name whose extension promises another format than the one written there; a name without an
    extension is fine. `extensions` are the accepted ones, the first named in the message. */
juce::String extensionProblem (const juce::String& option, const juce::String& name, const juce::File& file,
                               const char* format, const juce::StringArray& extensions)
{
    // The comparison ignores case, so "take.WAV" passes for { ".wav" }; a name with no extension
    // is kept as it is, with nothing added.
    const auto extension = file.getFileExtension();
    if (extension.isEmpty())
        return {};
    for (const auto& accepted : extensions)
        if (extension.equalsIgnoreCase (accepted))
            return {};
    return option + " '" + name + "': " + format + ", so its name must end in " + extensions[0]
           + " (or have no extension), not " + extension;
}

juce::String quoted (const juce::String& option, const juce::String& value)
{
    return option + " '" + value + "'";
}

/** What is wrong with the timed options once the length of the render is known: a time past its end, or two
    host events at one moment that contradict each other. Sorts the host events by time. */
juce::String checkTimes (Options& options)
{
    // Builds the refusal for a time after options.seconds, naming the option as it was typed.
    const auto pastTheEnd = [&options] (const juce::String& given, double seconds)
    {
        return given + ": " + juce::String (seconds) + " s is past the end of the render ("
               + juce::String (options.seconds) + " s)";
    };

    for (const auto& point : options.automation)
        if (point.seconds > options.seconds)
            return pastTheEnd (point.given, point.seconds);

    for (const auto& event : options.host)
        if (event.seconds > options.seconds)
            return pastTheEnd (event.given, event.seconds);

    auto& host = options.host;
    // Stable, so events at the same moment keep the order they were given in, which the header
    // promises.
    std::stable_sort (host.begin(), host.end(),
                      [] (const HostEvent& a, const HostEvent& b) { return a.seconds < b.seconds; });

    using Kind = HostEvent::Kind;
    for (size_t i = 0; i < host.size(); ++i)
    {
        // Compares every pair that shares a moment; because the list is sorted, the inner loop
        // ends at the first later time.
        for (size_t j = i + 1; j < host.size() && host[j].seconds == host[i].seconds; ++j)
        {
            const auto& a = host[i];
            const auto& b = host[j];
            // A stop and a play at one moment contradict, in either order; two stops, or a stop
            // beside a tempo change, do not.
            const bool transport = (a.kind == Kind::stop && b.kind == Kind::play)
                                   || (a.kind == Kind::play && b.kind == Kind::stop);
            // Two tempi or two locates at one moment contradict only when their values differ;
            // "--host-tempo 90@4" given twice passes.
            const bool twoValues = a.kind == b.kind && (a.kind == Kind::tempo || a.kind == Kind::locate)
                                   && a.value != b.value;
            if (transport || twoValues)
                return a.given + " and " + b.given + " contradict each other at " + juce::String (a.seconds) + " s";
        }
    }

    return {};
}

// Lists every ranged parameter's identifier, for the message about an unknown --set id.
juce::String parameterList (const VeskProcessor& processor)
{
    juce::StringArray ids;
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            ids.add (ranged->getParameterID());
    return ids.joinIntoString (", ");
}

// Checks are made in order of cost: folder, existence, size (empty or 4 MiB and up is refused),
// reading, and only then the instrument's own parse.
juce::String loadPreset (const juce::File& file, VeskProcessor& processor)
{
    if (file.isDirectory())
        return "the preset is a folder, not a preset file: " + file.getFullPathName();
    if (! file.existsAsFile())
        return "preset file not found: " + file.getFullPathName();
    if (file.getSize() >= maxPresetBytes || file.getSize() == 0)
        return "not a Vesk preset (size " + juce::String (file.getSize()) + " bytes): " + file.getFullPathName();

    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
        return "cannot read preset file: " + file.getFullPathName();

    // A host's load ignores anything that is not the instrument's state document without a word; the tool says so.
    if (! processor.loadState (data.getData(), (int) data.getSize()))
        return "not a Vesk preset (no VeskState document the instrument accepts inside): " + file.getFullPathName();
    return {};
}
} // namespace

// The help text; its list of identifiers is plain text, not read from the processor.
juce::String usage()
{
    return R"(vesk-render: plays the Vesk instrument offline and writes what it played.

Usage: vesk-render [options]

  --seconds S         length of the render in seconds (default 30)
  --sample-rate HZ    sample rate (default 48000)
  --block N           samples per processing block, 1 to 65536 (default 512)
  --bits N            WAV sample format: 16 or 24 (PCM) or 32 (float) (default 24)
  --seed N            a new note bank from this seed (0 to 4294967295). Without it (or a
                      preset) every render draws a new seed, which the summary prints
  --preset FILE       start from a .veskpreset file (applied before --seed and --set)
  --set ID=VALUE      set one parameter; repeatable. Choices by index or by name, switches
                      by on/off, e.g. --set grains=12 --set scale=Minor --set decay=on
  --automate ID=VALUE@S
                      a point of an automation lane, at S seconds; repeatable. A number
                      ramps linearly to the lane's next point, choices and switches change
                      at their points, the last value holds; before its first point the
                      parameter keeps the value --set (or the preset) gave it. E.g.
                      --automate cutoff=200@0 --automate cutoff=8000@4 --automate scale=Minor@2
  --host-tempo BPM@S  the host's tempo from S seconds on (1 to 999 BPM; before the first
                      change, the internal tempo); repeatable
  --host-stop S       the host's transport stops at S seconds; repeatable
  --host-play S       the host's transport plays again at S seconds; repeatable
  --host-locate S=TO  at S seconds the host's timeline jumps to TO seconds; repeatable
  --midi-in FILE.mid  play the instrument from a standard MIDI file (format 0 or 1): its
                      controllers 20 to 25 and, with --set midiClock=on, its clock (timing
                      clock, start, continue, stop), each at the sample where it falls
  --clock-bpm BPM     a MIDI clock at BPM (1 to 999): a start at 0 s, then 24 pulses per
                      quarter note; with --midi-in it replaces the file's own pulses. The
                      instrument follows it with --set midiClock=on
  --out FILE.wav      the audio (default: no audio file)
  --midi FILE.mid     the notes played, as a standard MIDI file: each impact a note lasting
                      its gate, cut where the next impact, a stop or a restart ends it
  --save-preset FILE  the instrument as the render starts (parameters, seed, bank), as a
                      preset file for the editor's menu; ".veskpreset" is added if missing
  --screenshot FILE   the editor's window as the render ends, as a 1020 x 1040 PNG: the
                      grains in the hopper and in the air, the last impact, in the chosen
                      style (e.g. --set style=Steampunk); needs no display
  --quiet             no progress bar and no summary
  --help              this text

"run" is switched on unless --set run=... says otherwise. The host's transport plays from 0 s
at the internal tempo unless the --host options change it; the instrument follows it with
--set sync=on (Follow DAW). Automation and host events reach the instrument at the start of
each block, as a host sends them: --block sets their resolution. --out, --midi and
--screenshot names end in .wav, .mid and .png, or have no extension. The summary prints the
seed, names the clock the instrument followed (with a MIDI clock, the tempo it measured),
the lanes and host events it applied and the MIDI messages delivered.
Parameter identifiers:
grains root scale range tempo weight gate drift draw repeat gravity height random run sync
divider bounce bounceTime material agitation direction agitationCV directionCV decay style
midiClock oscillator filterType cutoff resonance vca reverbMix reverbSize reverbDamping
delayTime delayFeedback delayMix master
)";
}

// Stops at the first argument that is not valid UTF-8 and numbers it from 1, counting the
// arguments after the program name; `arguments` then holds only the ones before it.
juce::String decode (const std::vector<std::string>& raw, juce::StringArray& arguments)
{
    arguments.clearQuick();
    for (size_t i = 0; i < raw.size(); ++i)
    {
        if (! vesk::isValidUtf8 (raw[i].data(), raw[i].size()))
            return "argument " + juce::String ((int) i + 1) + " is not valid UTF-8 text";
        arguments.add (juce::String::fromUTF8 (raw[i].data(), (int) raw[i].size()));
    }
    return {};
}

// Options may come in any order and later ones overwrite earlier single values. The times are
// checked against the render's length only after the loop, because --seconds may come last.
juce::String parse (const juce::StringArray& arguments, Options& options)
{
    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& option = arguments[i];

        // --help does not end parsing: a later bad argument still returns its error.
        if (option == "--help" || option == "-h")
        {
            options.help = true;
            continue;
        }
        if (option == "--quiet")
        {
            options.quiet = true;
            continue;
        }

        if (! option.startsWith ("--"))
            return "unexpected argument '" + option + "' (see --help)";

        // Every option except --help and --quiet takes the next argument as its value, even one
        // starting with "--": "--seed --quiet" reads "--quiet" as the seed and refuses it.
        if (i + 1 >= arguments.size())
            return option + " needs a value (see --help)";

        const auto value = arguments[++i];
        double number = 0.0;

        if (option == "--seconds")
        {
            // Fractions are allowed; the upper bound is maximumSeconds, named in the message as
            // 86400.
            if (! parseNumber (value, number) || number <= 0.0 || number > maximumSeconds)
                return "--seconds must be a number of seconds above 0 and at most 86400, not '" + value + "'";
            options.seconds = number;
        }
        else if (option == "--sample-rate")
        {
            if (! parseNumber (value, number) || number < 8000.0 || number > 384000.0)
                return "--sample-rate must be between 8000 and 384000 Hz, not '" + value + "'";
            options.sampleRate = number;
        }
        else if (option == "--block")
        {
            // "512.5" fails the floor test, "1e3" passes as 1000.
            if (! parseNumber (value, number) || number != std::floor (number) || number < 1.0 || number > 65536.0)
                return "--block must be a whole number of samples from 1 to 65536, not '" + value + "'";
            options.blockSize = (int) number;
        }
        else if (option == "--bits")
        {
            // Compared as text, so "24.0" is refused even though it is 24.
            if (value != "16" && value != "24" && value != "32")
                return "--bits must be 16, 24 or 32, not '" + value + "'";
            options.bitsPerSample = value.getIntValue();
        }
        else if (option == "--seed")
        {
            // Every whole number from 0 to 4294967295 is exact in a double, so the cast to
            // uint32_t keeps it.
            if (! parseNumber (value, number) || number != std::floor (number) || number < 0.0
                || number > 4294967295.0)
                return "--seed must be a whole number from 0 to 4294967295, not '" + value + "'";
            options.seed = (uint32_t) number;
        }
        else if (option == "--preset")
        {
            // The file is not checked here; loadPreset checks it when the options are applied.
            options.preset = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        }
        else if (option == "--set")
        {
            const int equals = value.indexOfChar ('=');
            // indexOfChar gives -1 with no '=' and 0 when the id is empty; both are refused. An
            // empty value passes and is judged later by valueFor.
            if (equals <= 0)
                return "--set needs ID=VALUE, not '" + value + "'";
            // The value stays text until apply reads it against its parameter.
            options.assignments.emplace_back (value.substring (0, equals).trim(), value.substring (equals + 1).trim());
        }
        else if (option == "--automate")
        {
            AutomationPoint point;
            point.given = quoted (option, value);
            juce::String assignment, time;
            // "cutoff=200@0" splits at the last '@' into "cutoff=200" and "0", then at the first
            // '=' into id and value.
            if (! split (value, '@', true, assignment, time) || ! split (assignment, '=', false, point.id, point.value))
                return "--automate needs ID=VALUE@SECONDS, not '" + value + "'";
            if (auto error = readTime (point.given, time, point.seconds); error.isNotEmpty())
                return error;
            options.automation.push_back (point);
        }
        else if (option == "--host-tempo")
        {
            // The seconds and the tempo are filled in below; "120@4" gives 120 BPM from 4 s on.
            HostEvent event { HostEvent::Kind::tempo, 0.0, 0.0, quoted (option, value) };
            juce::String bpm, time;
            if (! split (value, '@', true, bpm, time))
                return "--host-tempo needs BPM@SECONDS, not '" + value + "'";
            if (! parseNumber (bpm, event.value) || event.value < minimumClockBpm || event.value > maximumClockBpm)
                return event.given + ": the tempo must be from 1 to 999 BPM, not '" + bpm + "'";
            if (auto error = readTime (event.given, time, event.seconds); error.isNotEmpty())
                return error;
            options.host.push_back (event);
        }
        else if (option == "--host-stop" || option == "--host-play")
        {
            HostEvent event { option == "--host-stop" ? HostEvent::Kind::stop : HostEvent::Kind::play, 0.0, 0.0,
                              quoted (option, value) };
            if (auto error = readTime (event.given, value, event.seconds); error.isNotEmpty())
                return error;
            options.host.push_back (event);
        }
        else if (option == "--host-locate")
        {
            HostEvent event { HostEvent::Kind::locate, 0.0, 0.0, quoted (option, value) };
            juce::String time, to;
            // "5=0" means at 5 s the host's timeline jumps to 0 s. The target is bounded by
            // maximumSeconds, not by the length of the render.
            if (! split (value, '=', false, time, to))
                return "--host-locate needs SECONDS=TO, not '" + value + "'";
            if (auto error = readTime (event.given, time, event.seconds); error.isNotEmpty())
                return error;
            if (! parseNumber (to, event.value) || event.value < 0.0 || event.value > maximumSeconds)
                return event.given + ": the place to jump to must be from 0 to 86400 seconds on the host's "
                       "timeline, not '" + to + "'";
            options.host.push_back (event);
        }
        else if (option == "--midi-in")
        {
            options.midiIn = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        }
        else if (option == "--clock-bpm")
        {
            if (! parseNumber (value, number) || number < minimumClockBpm || number > maximumClockBpm)
                return "--clock-bpm must be a tempo from 1 to 999 BPM, not '" + value + "'";
            options.clockBpm = number;
        }
        else if (option == "--out")
        {
            options.audioFile = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            // The name must end in .wav or have no extension; nothing is appended when it has
            // none.
            if (auto error = extensionProblem (option, value, options.audioFile, "the audio is a WAV file", { ".wav" });
                error.isNotEmpty())
                return error;
        }
        else if (option == "--midi")
        {
            options.midiFile = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            if (auto error = extensionProblem (option, value, options.midiFile, "the notes are a standard MIDI file",
                                               { ".mid", ".midi" });
                error.isNotEmpty())
                return error;
        }
        else if (option == "--screenshot")
        {
            options.screenshotFile = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            if (auto error = extensionProblem (option, value, options.screenshotFile, "the screenshot is a PNG picture",
                                               { ".png" });
                error.isNotEmpty())
                return error;
        }
        else if (option == "--save-preset")
        {
            options.presetFile = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            // A missing or different extension is replaced: "mine" and "mine.txt" both become
            // "mine.veskpreset".
            if (! options.presetFile.hasFileExtension (".veskpreset"))
                options.presetFile = options.presetFile.withFileExtension (".veskpreset");
        }
        else
        {
            return "unknown option '" + option + "' (see --help)";
        }
    }

    // Runs even when no timed options were given; it also sorts the host events.
    return checkTimes (options);
}

// The value is in the parameter's own units (a choice index, 0 or 1 for a switch, or a number
// within its range), not normalised; apply converts it.
juce::String valueFor (const juce::RangedAudioParameter& parameter, const juce::String& text, float& value)
{
    const auto id = parameter.getParameterID();
    const auto trimmed = text.trim();
    double number = 0.0;

    if (const auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
    {
        // A name is tried before an index, ignoring case, so "minor" selects "Minor".
        const int byName = choice->choices.indexOf (trimmed, true);
        if (byName >= 0)
        {
            value = (float) byName;
            return {};
        }

        // An index must be whole and below the number of choices; "1.5" and "-1" fall through to
        // the error.
        if (parseNumber (trimmed, number) && number == std::floor (number) && number >= 0.0
            && number < choice->choices.size())
        {
            value = (float) number;
            return {};
        }

        // The message pairs each index with its name, e.g. 0 "Major", for every choice.
        juce::StringArray valid;
        for (int k = 0; k < choice->choices.size(); ++k)
            valid.add (juce::String (k) + " \"" + choice->choices[k] + "\"");
        return "'" + trimmed + "' is not a choice of " + id + "; valid: " + valid.joinIntoString (", ");
    }

    if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
    {
        // Case is ignored: "ON", "Yes" and "1" all switch on.
        const auto word = trimmed.toLowerCase();
        if (word == "on" || word == "true" || word == "yes" || word == "1")
        {
            value = 1.0f;
            return {};
        }
        if (word == "off" || word == "false" || word == "no" || word == "0")
        {
            value = 0.0f;
            return {};
        }
        return "'" + trimmed + "' is not a value of the switch " + id + "; valid: on, off (or 1, 0)";
    }

    const auto& range = parameter.getNormalisableRange();
    // Integer parameters also need a whole number; float parameters take any number in range.
    const bool whole = dynamic_cast<const juce::AudioParameterInt*> (&parameter) != nullptr;
    const auto rangeText = juce::String (range.start) + " to " + juce::String (range.end);

    // Any parameter that is neither a choice nor a switch is read here as a number.
    if (! parseNumber (trimmed, number) || (whole && number != std::floor (number)))
        return "'" + trimmed + "' is not " + (whole ? "a whole number" : "a number") + " for " + id + " (range "
               + rangeText + ")";

    // Compared as the parameter stores it: the ends of its range are floats, so 0.95 typed by the user is a
    // hair above the 0.95f that ends the range of "gate".
    if ((float) number < range.start || (float) number > range.end)
        return juce::String (number) + " is outside the range of " + id + ": " + rangeText;

    // The float stored here is the same value the range check compared, so an accepted value never
    // lands outside the range.
    value = (float) number;
    return {};
}

// The steps run in a fixed order: preset, then seed, then --set in the order given (a later --set
// of the same id wins), then "run". An error returns at once and leaves the earlier steps in
// place.
juce::String apply (const Options& options, VeskProcessor& processor)
{
    // A default-constructed File means no --preset was given.
    if (options.preset != juce::File())
        if (auto error = loadPreset (options.preset, processor); error.isNotEmpty())
            return error;

    // The seed comes after the preset, so it replaces the preset's bank.
    if (options.seed.has_value())
        processor.startFromSeed (*options.seed); // a new seed means a new bank

    bool runAssigned = false;
    for (const auto& [id, text] : options.assignments)
    {
        auto* parameter = processor.parameters.getParameter (id);
        if (parameter == nullptr)
            return "unknown parameter '" + id + "'; valid: " + parameterList (processor);

        float value = 0.0f;
        if (auto error = valueFor (*parameter, text, value); error.isNotEmpty())
            return error;

        // setValueNotifyingHost takes the value normalised to 0–1, so the value from valueFor is
        // converted through the parameter's range.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        // Only an explicit --set run counts; a preset that saved run off is still switched on by
        // the step below.
        runAssigned = runAssigned || id == vesk::ids::run;
    }

    // Skipped when the processor has no "run" parameter.
    if (! runAssigned)
        if (auto* run = processor.parameters.getParameter (vesk::ids::run))
            run->setValueNotifyingHost (1.0f);

    return {};
}
} // namespace vesk::render
