// Ardour without a window, for the DAW checks: its Lua session tool (ardour7-lua) runs driver.lua with a list of
// steps, in a home folder of the check's own, so that Ardour's configuration, plug-in cache and presets start
// empty and are deleted with it. Each run is one Ardour process, waited for and killed if it outlives its time.
#pragma once

#include <juce_core/juce_core.h>

namespace vesk::daw
{
/** What one run of the driver reported. */
struct DriverRun
{
    juce::StringArray lines; // the results, tab-separated fields
    juce::String log;        // what Ardour printed
    bool exited = false;     // false when it had to be killed at its time limit

    /** The fields of every result line that begins with `word`, without the word. */
    juce::Array<juce::StringArray> all (const juce::String& word) const;

    /** The fields of the first such line; empty when there is none. */
    juce::StringArray first (const juce::String& word) const;

    /** Whether every step ran: the driver reached its end without an error and Ardour exited by itself. */
    bool completed() const;

    /** The error, the last step begun and Ardour's output, to explain a failure. */
    juce::String describe() const;
};

class HeadlessArdour
{
public:
    /** Uses `home` as the home folder of every run; it should be empty and is the caller's to delete. */
    explicit HeadlessArdour (const juce::File& home);

    /** Makes the VST3 bundle known to Ardour: a link in the home's VST3 folder, indexed by Ardour's own scanner
        into its plug-in cache, where the session tool looks it up. Returns the class ID Ardour found for it, or
        an empty string. */
    juce::String addVst3 (const juce::File& bundle);

    /** Adds a folder of LV2 bundles to Ardour's LV2 search path, before the system's. */
    void addLv2Folder (const juce::File& folder);

    /** The folder where Ardour looks for this VST3 plug-in's presets ("Vendor/Name" under the home's). */
    juce::File vst3PresetFolder (const juce::String& vendor, const juce::String& name) const;

    /** Runs the steps of driver.lua (see there) in one Ardour process, killed after `timeoutSeconds`, or as soon as
        it has reported nothing new for `stallSeconds` (when not 0; no step but a recording is silent for long). */
    DriverRun run (const juce::StringArray& steps, int timeoutSeconds = 120, int stallSeconds = 0) const;

    const juce::File& homeFolder() const noexcept { return home; }

private:
    juce::File home;
    juce::StringArray lv2Folders;
};
} // namespace vesk::daw
