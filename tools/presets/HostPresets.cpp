// The LV2 and VST3 preset forms of a saved state (see HostPresets.h).
#include "HostPresets.h"

namespace vesk::hostpresets
{
namespace
{
juce::String turtleString (const juce::String& text)
{
    // Backslashes are doubled before quotes are escaped: in the other order, the backslash added
    // before each quote would itself be doubled, and that quote would end the literal.
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}
} // namespace

const char* const lv2Prefixes = "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                                "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                                "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n";

// Each statement ends in " ;" so that the caller can append more properties. The label line is
// left out, not written empty, when `label` is empty.
juce::String lv2PresetDeclaration (const juce::String& subject, const juce::String& uri, const juce::String& label)
{
    juce::String declaration;
    declaration << subject << "\n"
                << "\ta pset:Preset ;\n"
                << "\tlv2:appliesTo <" << uri << "> ;\n";
    if (label.isNotEmpty())
        declaration << "\trdfs:label " << turtleString (label) << " ;\n";
    return declaration;
}

juce::String lv2Preset (const juce::String& subject, const juce::String& uri, const juce::String& label,
                        const juce::MemoryBlock& state)
{
    // A plain literal reaches the plug-in as an atom:String, the type the framework's wrapper asks for.
    juce::String preset;
    preset << lv2Prefixes << "\n"
           << lv2PresetDeclaration (subject, uri, label)
           << "\tstate:state [\n"
           << "\t\t<" << uri << ":StateString> " << turtleString (state.toBase64Encoding()) << "\n"
           << "\t] .\n";
    return preset;
}

juce::MemoryBlock vst3Preset (const juce::String& classId, const juce::MemoryBlock& componentState)
{
    // 48 bytes: "VST3", the version, the 32-byte class id and the 64-bit offset of the chunk list.
    // The chunk therefore starts at offset 48, and the list starts right after it at 48 plus the
    // state's size.
    constexpr juce::int64 headerSize = 4 + 4 + 32 + 8;
    juce::MemoryOutputStream out;
    out.write ("VST3", 4);
    out.writeInt (1);
    // Exactly 32 bytes of the id's UTF-8 are written, so `classId` must hold at least 32 bytes; it
    // is not padded or cut.
    out.write (classId.toRawUTF8(), 32);
    out.writeInt64 (headerSize + (juce::int64) componentState.getSize());
    out << componentState;
    // The chunk list is "List", an entry count of 1, and one entry: the id "Comp", the chunk's
    // offset (the header size) and its length.
    out.write ("List", 4);
    out.writeInt (1);
    out.write ("Comp", 4);
    out.writeInt64 (headerSize);
    out.writeInt64 ((juce::int64) componentState.getSize());
    return out.getMemoryBlock();
}
} // namespace vesk::hostpresets
