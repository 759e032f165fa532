// Running Ardour's Lua session tool and its VST3 scanner for the DAW checks, each process in the check's home.
#include "HeadlessArdour.h"

namespace vesk::daw
{
namespace
{
// The Lua scripts Ardour finds by name in the home's script folder: driver.lua's probe and MIDI source.
const char* const luaPlugins[] = { "probe.lua", "pulses.lua" };

/** Runs a program with these environment variables set, its output in `log`; false if it was killed, after
    `timeoutSeconds`, or when `progress` (a file the program writes as it goes) stays the same for `stallSeconds`.
    Every program in the chain execs the next (sh, env, Ardour's wrapper script), so the process that ChildProcess
    kills is the program itself and nothing outlives it. */
bool runProgram (const juce::StringArray& environment, const juce::StringArray& command, const juce::File& log,
                 int timeoutSeconds, int& exitCode, const juce::File& progress = {}, int stallSeconds = 0)
{
    juce::StringArray arguments { "/bin/sh", "-c", "log=$1; shift; exec \"$@\" >\"$log\" 2>&1", "sh",
                                  log.getFullPathName(), "/usr/bin/env" };
    arguments.addArray (environment);
    arguments.addArray (command);

    juce::ChildProcess process;
    if (! process.start (arguments, 0))
        return false;

    const auto start = juce::Time::getMillisecondCounter();
    auto lastChange = start;
    juce::int64 lastSize = -1;
    while (! process.waitForProcessToFinish (100))
    {
        const auto now = juce::Time::getMillisecondCounter();
        if (const auto size = progress.getSize(); size != lastSize)
        {
            lastSize = size;
            lastChange = now;
        }
        if (now - start > (juce::uint32) timeoutSeconds * 1000
            || (stallSeconds > 0 && now - lastChange > (juce::uint32) stallSeconds * 1000))
        {
            process.kill();
            process.waitForProcessToFinish (10000);
            return false;
        }
    }
    exitCode = (int) process.getExitCode();
    return true;
}
} // namespace

juce::Array<juce::StringArray> DriverRun::all (const juce::String& word) const
{
    juce::Array<juce::StringArray> found;
    for (const auto& line : lines)
    {
        auto fields = juce::StringArray::fromTokens (line, "\t", "");
        if (fields[0] == word)
        {
            fields.remove (0);
            found.add (fields);
        }
    }
    return found;
}

juce::StringArray DriverRun::first (const juce::String& word) const
{
    const auto found = all (word);
    return found.isEmpty() ? juce::StringArray() : found.getFirst();
}

bool DriverRun::completed() const
{
    return exited && all ("error").isEmpty() && lines.contains ("done");
}

juce::String DriverRun::describe() const
{
    juce::String text;
    if (! exited)
        text << "Ardour did not finish in time and was killed. ";
    if (const auto error = first ("error"); ! error.isEmpty())
        text << "Error: " << error.joinIntoString (" ") << ". ";
    const auto steps = all ("step");
    if (! steps.isEmpty())
        text << "Last step begun: " << steps.getLast().joinIntoString (" ") << ". ";
    return text << "Ardour's output:\n" << log.getLastCharacters (4000);
}

HeadlessArdour::HeadlessArdour (const juce::File& homeFolder) : home (homeFolder)
{
    const auto scripts = home.getChildFile (".config/ardour7/scripts");
    scripts.createDirectory();
    for (const auto* name : luaPlugins)
        juce::File (VESK_DAW_SCRIPTS).getChildFile (name).copyFileTo (scripts.getChildFile (name));
}

juce::String HeadlessArdour::addVst3 (const juce::File& bundle)
{
    const auto link = home.getChildFile (".vst3").getChildFile (bundle.getFileName());
    if (! link.getParentDirectory().createDirectory() || ! bundle.createSymbolicLink (link, true))
        return {};

    int exitCode = -1;
    const auto scanner = juce::File (VESK_ARDOUR_VST3_SCANNER);
    if (! runProgram ({ "HOME=" + home.getFullPathName(),
                        "LD_LIBRARY_PATH=" + scanner.getParentDirectory().getFullPathName() },
                      { scanner.getFullPathName(), "-q", link.getFullPathName() },
                      home.getChildFile ("vst3-scan.log"), 120, exitCode)
        || exitCode != 0)
        return {};

    // Ardour's cache holds one file per bundle, naming the bundle and each plug-in class in it.
    for (const auto& file : home.getChildFile (".cache/ardour7/vst").findChildFiles (juce::File::findFiles, false,
                                                                                      "*.v3i"))
        if (const auto cache = juce::parseXML (file);
            cache != nullptr && cache->getStringAttribute ("bundle") == link.getFullPathName())
            if (const auto* info = cache->getChildByName ("VST3Info"))
                return info->getStringAttribute ("uid");
    return {};
}

void HeadlessArdour::addLv2Folder (const juce::File& folder)
{
    lv2Folders.add (folder.getFullPathName());
}

juce::File HeadlessArdour::vst3PresetFolder (const juce::String& vendor, const juce::String& name) const
{
    return home.getChildFile (".vst3/presets").getChildFile (vendor).getChildFile (name);
}

DriverRun HeadlessArdour::run (const juce::StringArray& steps, int timeoutSeconds, int stallSeconds) const
{
    // Each run its own results and log, so that a check can look back at every run it made.
    const auto results = home.getNonexistentChildFile ("driver", ".txt", false);
    const auto log = results.withFileExtension (".log");

    // Setting LV2_PATH replaces Ardour's own search path, so the system's folders are named too.
    auto lv2Path = lv2Folders;
    lv2Path.addArray ({ "/usr/lib/lv2", "/usr/local/lib/lv2" });

    juce::StringArray command { VESK_ARDOUR_LUA, juce::File (VESK_DAW_SCRIPTS).getChildFile ("driver.lua")
                                                     .getFullPathName(),
                                results.getFullPathName() };
    command.addArray (steps);

    DriverRun run;
    int exitCode = -1;
    run.exited = runProgram ({ "HOME=" + home.getFullPathName(), "LV2_PATH=" + lv2Path.joinIntoString (":") },
                             command, log, timeoutSeconds, exitCode, results, stallSeconds);
    run.lines.addLines (results.loadFileAsString());
    run.lines.removeEmptyStrings();
    run.log = log.loadFileAsString();
    return run;
}
} // namespace vesk::daw
