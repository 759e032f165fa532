// The instrument's saved state in the forms in which plug-in hosts keep presets: an LV2 preset (Turtle, holding
// the state as the framework's LV2 wrapper stores and reads it) and a VST3 preset file (holding it as the
// component state the framework's VST3 wrapper reads). vesk-presets writes the factory presets' host forms with
// them, and the host and DAW checks hand states to real hosts through them.
#pragma once

#include <juce_core/juce_core.h>

namespace vesk::hostpresets
{
/** The Turtle prefixes that the statements below use. */
extern const char* const lv2Prefixes;

/** The statements that make `subject` (a Turtle IRI such as "<preset.ttl>") an LV2 preset of the plug-in `uri`,
    labelled `label` unless that is empty, each ending in " ;": the caller adds the last property and the " .". */
juce::String lv2PresetDeclaration (const juce::String& subject, const juce::String& uri, const juce::String& label);

/** A whole LV2 preset document: the prefixes, the declaration and, as the preset's state, the saved state `state`
    in the framework's own base64 text as the string property URI:StateString, which is where the framework's
    LV2 wrapper stores it and reads it back. */
juce::String lv2Preset (const juce::String& subject, const juce::String& uri, const juce::String& label,
                        const juce::MemoryBlock& state);

/** A VST3 preset file for the component class `classId` (32 hex digits, as the file stores them) whose component
    state is `componentState`: a header ("VST3", format version 1, the class id in ASCII, where the chunk list
    starts), the chunk, and the list naming it with its place and size. Numbers are little-endian. */
juce::MemoryBlock vst3Preset (const juce::String& classId, const juce::MemoryBlock& componentState);
} // namespace vesk::hostpresets
