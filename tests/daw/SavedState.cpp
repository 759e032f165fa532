// Saved states for the DAW checks: presets written for hosts to load, and the instrument's state in an Ardour
// session, read back or replaced.
//
// An Ardour session ("<name>.ardour", XML) lists each track's processors; a plug-in insert is a "Processor"
// named after the plug-in. For an LV2 insert Ardour keeps the state the plug-in saved in a Turtle file,
// "plugins/<insert id>/<state-dir>/state.ttl", where the framework's LV2 wrapper stores the document, in its own
// base64, as the property "StateString". For a VST3 insert it keeps the state inline, as the base64 of a VST3
// preset (the same format as a .vstpreset file) in the insert's "chunk" element.
#include "SavedState.h"

#include "HostPresets.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <limits>

namespace vesk::daw
{
namespace
{
/** The session file Ardour wrote last in the folder. */
juce::File latestSessionFile (const juce::File& folder)
{
    // Starts from the empty File as a "none found yet" mark; with no session file in the folder
    // the empty File comes back, and parsing it yields null. The comparison is strict, so of two
    // files with the same time the one listed first is kept.
    juce::File latest;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.ardour"))
        if (latest == juce::File() || file.getLastModificationTime() > latest.getLastModificationTime())
            latest = file;
    return latest;
}

// Searches depth first in document order and tests each child before descending into it, so the
// first matching "Processor" in the file wins, and a match never hides behind one nested inside
// it.
juce::XmlElement* findInsert (juce::XmlElement& node, const juce::String& name)
{
    for (auto* child : node.getChildIterator())
    {
        if (child->hasTagName ("Processor") && child->getStringAttribute ("name") == name)
            return child;
        if (auto* found = findInsert (*child, name))
            return found;
    }
    return nullptr;
}

// Returns the empty File when the insert has no "lv2" child or that child has no "state-dir".
// Reading the empty File gives an empty string, so the StateString search then finds nothing.
juce::File lv2StateFile (const juce::File& sessionFolder, const juce::XmlElement& insert)
{
    const auto* lv2 = insert.getChildByName ("lv2");
    if (lv2 == nullptr || ! lv2->hasAttribute ("state-dir"))
        return {};
    return sessionFolder.getChildFile ("plugins")
        .getChildFile (insert.getStringAttribute ("id"))
        .getChildFile (lv2->getStringAttribute ("state-dir"))
        .getChildFile ("state.ttl");
}

/** The literal of the "StateString" property in an LV2 state file, as its start and end offsets. */
juce::Range<int> stateStringIn (const juce::String& turtle)
{
    // The literal is taken to run from the first double quote after the property name to the next
    // one. For `...#StateString> "QUJD"` the range covers QUJD. When any step fails, the empty
    // range (0, 0) comes back.
    const int property = turtle.indexOf (":StateString>");
    const int open = property < 0 ? -1 : turtle.indexOf (property, "\"");
    const int close = open < 0 ? -1 : turtle.indexOf (open + 1, "\"");
    return close < 0 ? juce::Range<int>() : juce::Range<int> (open + 1, close);
}

// Looks only at the insert's direct children and returns the "chunk" of the first one that has
// one.
juce::XmlElement* vst3Chunk (juce::XmlElement& insert)
{
    for (auto* child : insert.getChildIterator())
        if (auto* chunk = child->getChildByName ("chunk"))
            return chunk;
    return nullptr;
}

/** The component state ("Comp" chunk) of a VST3 preset; empty when there is none. */
juce::MemoryBlock componentStateOf (const juce::MemoryBlock& preset)
{
    // Follows the VST3 preset layout. It has a 4-byte "VST3" tag, and at byte 40, after the
    // version and the 32-character class ID, the little-endian 64-bit offset of the chunk list.
    // The list is "List", then a 32-bit count, then entries of a 4-byte ID, an offset and a size.
    juce::MemoryInputStream in (preset, false);
    char id[4];
    if (in.read (id, 4) != 4 || memcmp (id, "VST3", 4) != 0 || ! in.setPosition (40))
        return {};
    if (! in.setPosition (in.readInt64()) || in.read (id, 4) != 4 || memcmp (id, "List", 4) != 0)
        return {};
    for (int entries = in.readInt(); entries > 0 && ! in.isExhausted(); --entries)
    {
        in.read (id, 4);
        const auto offset = in.readInt64();
        const auto size = in.readInt64();
        // An entry whose offset or size is negative or reaches past the preset's end is skipped
        // rather than read. The loop also stops when the stream runs out before the count does.
        if (memcmp (id, "Comp", 4) == 0 && offset >= 0 && size >= 0 && offset + size <= (juce::int64) preset.getSize())
            return juce::MemoryBlock (static_cast<const char*> (preset.getData()) + offset, (size_t) size);
    }
    return {};
}
} // namespace

// The seed is stored as a string attribute, next to the fixed schema number 3.
SavedState::SavedState (juce::uint32 seed) : document (std::make_unique<juce::XmlElement> ("VeskState"))
{
    document->setAttribute ("schema", 3);
    document->setAttribute ("seed", juce::String (seed));
}

SavedState::SavedState (std::unique_ptr<juce::XmlElement> xml) : document (std::move (xml)) {}

// An empty block, a block without the framework's wrapper, or XML whose root is not "VeskState"
// all give null.
std::unique_ptr<SavedState> SavedState::fromBinary (const juce::MemoryBlock& data)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (data.getData(), (int) data.getSize());
    if (xml == nullptr || ! xml->hasTagName ("VeskState"))
        return nullptr;
    return std::unique_ptr<SavedState> (new SavedState (std::move (xml)));
}

// Any insert whose type is not "lv2" is read as VST3. When the state cannot be found, `state`
// stays empty and fromBinary turns that into null.
std::unique_ptr<SavedState> SavedState::fromArdourSession (const juce::File& sessionFolder,
                                                           const juce::String& insertName)
{
    const auto session = juce::parseXML (latestSessionFile (sessionFolder));
    auto* insert = session != nullptr ? findInsert (*session, insertName) : nullptr;
    if (insert == nullptr)
        return nullptr;

    juce::MemoryBlock state;
    if (insert->getStringAttribute ("type") == "lv2")
    {
        const auto turtle = lv2StateFile (sessionFolder, *insert).loadFileAsString();
        const auto literal = stateStringIn (turtle);
        // Uses MemoryBlock's own base64 format, not standard base64. writeIntoArdourSession writes
        // with toBase64Encoding, so the two round-trip.
        state.fromBase64Encoding (turtle.substring (literal.getStart(), literal.getEnd()));
    }
    else if (const auto* chunk = vst3Chunk (*insert))
    {
        juce::MemoryOutputStream preset;
        // The VST3 chunk is standard base64, decoded with juce::Base64. The trim drops the
        // whitespace Ardour leaves around the text.
        juce::Base64::convertFromBase64 (preset, chunk->getAllSubText().trim());
        state = componentStateOf (preset.getMemoryBlock());
    }
    return fromBinary (state);
}

bool SavedState::writeIntoArdourSession (const juce::File& sessionFolder, const juce::String& insertName) const
{
    const auto sessionFile = latestSessionFile (sessionFolder);
    const auto session = juce::parseXML (sessionFile);
    auto* insert = session != nullptr ? findInsert (*session, insertName) : nullptr;
    if (insert == nullptr)
        return false;

    // For LV2 only the Turtle file is rewritten and the session XML is left as it is. For VST3 it
    // is the session file itself that is rewritten.
    if (insert->getStringAttribute ("type") == "lv2")
    {
        const auto file = lv2StateFile (sessionFolder, *insert);
        const auto turtle = file.loadFileAsString();
        const auto literal = stateStringIn (turtle);
        // Fails when the property is not found, and also when its literal is empty, since both
        // give an empty range.
        return ! literal.isEmpty()
               && file.replaceWithText (turtle.replaceSection (literal.getStart(), literal.getLength(),
                                                               binary().toBase64Encoding()));
    }

    auto* chunk = vst3Chunk (*insert);
    if (chunk == nullptr)
        return false;
    // The preset's class ID comes from the insert's "unique-id" attribute.
    const auto preset = hostpresets::vst3Preset (insert->getStringAttribute ("unique-id"), binary());
    // In JUCE the chunk's text is itself a child element, so this removes the old base64 before
    // the new one is added.
    chunk->deleteAllChildElements();
    chunk->addTextElement (juce::Base64::toBase64 (preset.getData(), preset.getSize()));
    return session->writeTo (sessionFile);
}

// Looks among the document's direct children for any element with that id, so setting the same id
// twice replaces the value rather than adding a second PARAM. Returns *this so that calls can be
// chained.
SavedState& SavedState::set (const juce::String& id, double value)
{
    auto* param = document->getChildByAttribute ("id", id);
    if (param == nullptr)
    {
        param = document->createNewChildElement ("PARAM");
        param->setAttribute ("id", id);
    }
    param->setAttribute ("value", value);
    return *this;
}

// The list element is created on first use, and notes keep the order in which they were added.
SavedState& SavedState::addNote (const juce::String& list, int midi, int weight, int ticks, int grain)
{
    auto* notes = document->getChildByName (list);
    if (notes == nullptr)
        notes = document->createNewChildElement (list);
    auto* note = notes->createNewChildElement ("Note");
    note->setAttribute ("midi", midi);
    note->setAttribute ("weight", weight);
    note->setAttribute ("ticks", ticks);
    note->setAttribute ("grain", grain);
    return *this;
}

double SavedState::parameter (const juce::String& id) const
{
    const auto* param = document->getChildByAttribute ("id", id);
    return param != nullptr && param->hasAttribute ("value") ? param->getDoubleAttribute ("value")
                                                              : std::numeric_limits<double>::quiet_NaN();
}

juce::MemoryBlock SavedState::binary() const
{
    juce::MemoryBlock data;
    juce::AudioProcessor::copyXmlToBinary (*document, data);
    return data;
}

// Both files name the preset by the relative IRI <preset.ttl>, and the manifest points hosts to it
// through rdfs:seeAlso. The && chain stops at the first step that fails.
bool SavedState::writeLv2Preset (const juce::File& folder, const juce::String& uri, const juce::String& label) const
{
    const auto preset = hostpresets::lv2Preset ("<preset.ttl>", uri, label, binary());
    const auto manifest = juce::String (hostpresets::lv2Prefixes) + "\n"
                        + hostpresets::lv2PresetDeclaration ("<preset.ttl>", uri, {})
                        + "\trdfs:seeAlso <preset.ttl> .\n";

    return folder.createDirectory() && folder.getChildFile ("preset.ttl").replaceWithText (preset)
           && folder.getChildFile ("manifest.ttl").replaceWithText (manifest);
}

bool SavedState::writeVst3Preset (const juce::File& file, const juce::String& classId) const
{
    // Only the length of the class ID is checked; its digits are passed on as given.
    if (classId.length() != 32 || ! file.getParentDirectory().createDirectory())
        return false;
    const auto preset = hostpresets::vst3Preset (classId, binary());
    return file.replaceWithData (preset.getData(), preset.getSize());
}
} // namespace vesk::daw
