// The instrument's saved state as the DAW checks hand it to a host and read it back: a "VeskState" document
// written as a preset each plug-in format's host can load (an LV2 preset bundle, a VST3 preset file), and the
// document the plug-in saved into an Ardour session, found again in the session's files.
#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace vesk::daw
{
class SavedState
{
public:
    /** A document with this seed and no parameters: a host that loads it keeps every parameter it does not
        name except the sound controls and the switches, which take their defaults. */
    explicit SavedState (juce::uint32 seed);

    /** Reads the document of a saved state ("VC2!" wrapped XML); false when `data` holds none. */
    static std::unique_ptr<SavedState> fromBinary (const juce::MemoryBlock& data);

    /** The document the instrument saved, as the plug-in insert of that name (the first, if there are several),
        into the Ardour session last saved in the folder, whether LV2 or VST3; null when there is none. */
    static std::unique_ptr<SavedState> fromArdourSession (const juce::File& sessionFolder,
                                                          const juce::String& insertName = "Vesk Standalone");

    /** Sets one parameter, in its own range (a choice's index, 0 or 1 for a switch). */
    SavedState& set (const juce::String& id, double value);

    /** Appends a note to the phrase or the history: midi, weight, ticks, grain. */
    SavedState& addNote (const juce::String& list, int midi, int weight, int ticks, int grain);

    /** The parameter's value, or NaN when the document does not name it. */
    double parameter (const juce::String& id) const;

    juce::XmlElement& xml() noexcept { return *document; }
    const juce::XmlElement& xml() const noexcept { return *document; }

    /** The document in the framework's binary wrapper, as a plug-in's state. */
    juce::MemoryBlock binary() const;

    /** Writes an LV2 preset bundle `folder` (manifest and preset) that hosts list under `label` for `uri`. */
    bool writeLv2Preset (const juce::File& folder, const juce::String& uri, const juce::String& label) const;

    /** Writes a VST3 preset file for the plug-in class `classId` (32 hexadecimal digits) whose component state is
        this document. */
    bool writeVst3Preset (const juce::File& file, const juce::String& classId) const;

    /** Puts this document in place of the state of the plug-in insert of that name in the Ardour session last
        saved in the folder, so that Ardour hands it to the plug-in when it opens the session. */
    bool writeIntoArdourSession (const juce::File& sessionFolder,
                                 const juce::String& insertName = "Vesk Standalone") const;

private:
    explicit SavedState (std::unique_ptr<juce::XmlElement> xml);

    std::unique_ptr<juce::XmlElement> document;
};
} // namespace vesk::daw
