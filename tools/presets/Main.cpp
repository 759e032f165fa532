// vesk-presets: the factory presets in the forms plug-in hosts read, made at build time from the .veskpreset files
// (the instrument's saved state, byte for byte). The same files always give the same bytes.
//
//   vesk-presets lv2 URI BUNDLE PRESET...
//       Declares each preset in BUNDLE/manifest.ttl as an LV2 preset of the plug-in URI, labelled with the file's
//       name without its extension, and writes its state to BUNDLE/presets/<name>.ttl the way the framework's LV2
//       wrapper saves one: the document in the framework's own base64 text, as the string property
//       URI:StateString. The declarations follow a marker line and replace any that an earlier run appended, so
//       the framework's "Default" preset and everything else in the manifest stay as they are.
//
//   vesk-presets vst3 CLASS_ID FOLDER PRESET...
//       Writes FOLDER/<name>.vstpreset for each: a VST3 preset file for the component CLASS_ID (32 hex digits)
//       whose component state is the document, which the framework's VST3 wrapper reads as it reads the state a
//       host saved with a project.
#include "HostPresets.h"

#include <iostream>
#include <vector>

namespace
{
struct Preset
{
    juce::String name;
    juce::MemoryBlock state;
};

constexpr const char* marker = "# Factory presets, written by vesk-presets after the framework wrote the rest.";

/** The presets named on the command line, sorted by name without regard to case, as the preset menu lists
    them. Fails on a file it cannot read or an empty one: a factory preset that does not load is a build error. */
bool readPresets (const juce::StringArray& paths, std::vector<Preset>& presets)
{
    for (const auto& path : paths)
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
        Preset preset { file.getFileNameWithoutExtension(), {} };
        if (! file.loadFileAsData (preset.state) || preset.state.isEmpty())
        {
            std::cerr << "vesk-presets: cannot read " << path << "\n";
            return false;
        }
        presets.push_back (std::move (preset));
    }
    std::sort (presets.begin(), presets.end(),
               [] (const Preset& a, const Preset& b) { return a.name.compareIgnoreCase (b.name) < 0; });
    return true;
}

/** A name as it may stand in a URI, a Turtle file's name and jalv's "preset" command: letters and digits,
    everything else an underscore. */
juce::String symbolFor (const juce::String& name)
{
    juce::String symbol;
    for (const auto c : name)
        symbol += juce::CharacterFunctions::isLetterOrDigit (c) && c < 128 ? c : (juce::juce_wchar) '_';
    return symbol;
}

bool writeText (const juce::File& file, const juce::String& text)
{
    if (file.getParentDirectory().createDirectory() && file.replaceWithText (text, false, false, "\n"))
        return true;
    std::cerr << "vesk-presets: cannot write " << file.getFullPathName() << "\n";
    return false;
}

int writeLv2 (const juce::String& uri, const juce::File& bundle, const std::vector<Preset>& presets)
{
    const auto manifestFile = bundle.getChildFile ("manifest.ttl");
    auto manifest = manifestFile.loadFileAsString();
    if (manifest.isEmpty())
    {
        std::cerr << "vesk-presets: no manifest.ttl in " << bundle.getFullPathName() << "\n";
        return 1;
    }
    if (manifest.contains (marker))
        manifest = manifest.upToFirstOccurrenceOf (marker, false, false);
    manifest = manifest.trimEnd() + "\n\n" + marker + "\n" + vesk::hostpresets::lv2Prefixes;

    // The folder holds these presets alone: one removed from the project goes from the bundle too.
    bundle.getChildFile ("presets").deleteRecursively();

    juce::StringArray symbols;
    for (const auto& preset : presets)
    {
        const auto symbol = symbolFor (preset.name);
        if (symbols.contains (symbol))
        {
            std::cerr << "vesk-presets: two presets would share the LV2 name " << symbol << "\n";
            return 1;
        }
        symbols.add (symbol);

        // The manifest says enough for a host to list the preset; the state is read only when it is chosen.
        const auto file = "presets/" + symbol + ".ttl";
        const auto subject = "<" + uri + ":preset/" + symbol + ">";
        manifest << "\n"
                 << vesk::hostpresets::lv2PresetDeclaration (subject, uri, preset.name)
                 << "\trdfs:seeAlso <" << file << "> .\n";

        const auto state = vesk::hostpresets::lv2Preset (subject, uri, preset.name, preset.state);
        if (! writeText (bundle.getChildFile (file), state))
            return 1;
    }
    return writeText (manifestFile, manifest) ? 0 : 1;
}

int writeVst3 (const juce::String& classId, const juce::File& folder, const std::vector<Preset>& presets)
{
    if (classId.length() != 32 || ! classId.containsOnly ("0123456789ABCDEFabcdef"))
    {
        std::cerr << "vesk-presets: the class id must be 32 hex digits, not " << classId << "\n";
        return 1;
    }
    if (! folder.createDirectory())
    {
        std::cerr << "vesk-presets: cannot make " << folder.getFullPathName() << "\n";
        return 1;
    }
    // The folder holds these presets alone: one removed from the project goes from here too.
    for (const auto& old : folder.findChildFiles (juce::File::findFiles, false, "*.vstpreset"))
        old.deleteFile();

    for (const auto& preset : presets)
    {
        const auto file = folder.getChildFile (preset.name + ".vstpreset");
        const auto data = vesk::hostpresets::vst3Preset (classId.toUpperCase(), preset.state);
        if (! file.replaceWithData (data.getData(), data.getSize()))
        {
            std::cerr << "vesk-presets: cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    std::vector<Preset> presets;
    if (args.size() >= 4 && (args[0] == "lv2" || args[0] == "vst3"))
    {
        if (! readPresets (juce::StringArray (args.begin() + 3, args.size() - 3), presets))
            return 1;
        const auto where = juce::File::getCurrentWorkingDirectory().getChildFile (args[2]);
        return args[0] == "lv2" ? writeLv2 (args[1], where, presets) : writeVst3 (args[1], where, presets);
    }

    std::cerr << "usage: vesk-presets lv2 URI BUNDLE PRESET... | vst3 CLASS_ID FOLDER PRESET...\n";
    return 2;
}
