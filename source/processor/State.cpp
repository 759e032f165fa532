// The saved state: every parameter plus the note memory (seed, bank, phrase, history), as one "VeskState"
// document in the framework's binary XML wrapper. Hosts, the standalone wrapper's settings file and preset files
// all hold exactly this document. Both calls hold the callback lock, so they never overlap an audio block.
#include "processor/Parameters.h"
#include "processor/Processor.h"
#include "processor/Utf8.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

namespace
{
constexpr int schemaVersion = 3;

// The binary wrapper: "VC2!", the XML length as 32-bit little-endian, the UTF-8 text, a zero byte.
constexpr uint32_t wrapperMagic = 0x21324356;

// Our documents nest three elements deep; anything far deeper is not one of them.
constexpr int maxNesting = 64;

/** Rejects text that the framework's XML parser cannot be trusted with. Its parser recurses once per nested
    element, so a deep enough document overflows the stack and takes the host down; and a processing instruction
    followed by text inside an element sends it into an endless loop. Neither ever occurs in a document the
    instrument wrote: only the leading XML declaration is a processing instruction there. */
bool safeToParse (const char* text, int length)
{
    int depth = 0;
    bool inElement = false;

    for (int i = 0; i < length; ++i)
    {
        if (text[i] != '<')
        {
            if (text[i] == '/' && i + 1 < length && text[i + 1] == '>' && depth > 0)
                --depth;
            continue;
        }

        const char next = i + 1 < length ? text[i + 1] : '\0';
        if (next == '?')
        {
            if (inElement)
                return false;
        }
        else if (next == '/')
        {
            if (depth > 0)
                --depth;
        }
        else if (next != '!')
        {
            inElement = true;
            if (++depth > maxNesting)
                return false;
        }
    }
    return true;
}

/** Unwraps and parses a document. Unlike the framework's reader, a length that runs past the end of the data is
    refused: such a document was cut short, and whatever parses from the remainder is not what was saved. */
std::unique_ptr<juce::XmlElement> unwrap (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return {};

    const auto* bytes = static_cast<const uint8_t*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != wrapperMagic)
        return {};

    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length <= 0 || length > sizeInBytes - 8)
        return {};

    const auto* text = reinterpret_cast<const char*> (bytes + 8);
    if (! vesk::isValidUtf8 (text, (size_t) length) || ! safeToParse (text, length))
        return {};

    return juce::XmlDocument::parse (juce::String::fromUTF8 (text, length));
}

/** XML forbids an attribute twice on one element, but the framework's reader keeps both copies, and readers of
    the tree then see different ones: the loader would check one "value" while the parameter reads the other. Such
    a document is not well-formed, and is refused like any other that does not parse. */
bool repeatsAnAttribute (const juce::ValueTree& tree)
{
    // Names are pooled, so one name is one address.
    std::vector<const char*> names;
    names.reserve ((size_t) tree.getNumProperties());
    for (int i = 0; i < tree.getNumProperties(); ++i)
        names.push_back (tree.getPropertyName (i).getCharPointer().getAddress());
    std::sort (names.begin(), names.end());
    if (std::adjacent_find (names.begin(), names.end()) != names.end())
        return true;

    // No deeper than the parser went, which safeToParse bounds.
    for (const auto& child : tree)
        if (repeatsAnAttribute (child))
            return true;
    return false;
}

// Numbers in a loaded document are text. The framework's own number readers overflow signed integers on long
// digit strings or exponents (undefined behaviour) and accept "nan" and "inf", so the loader reads them itself,
// independently of the C locale.

/** The integer a property's text starts with, as the framework reads it ("12abc" is 12, "abc" is 0), but
    saturating instead of overflowing. */
int64_t readInteger (const juce::var& value)
{
    if (value.isDouble())
    {
        const double number = value;
        return std::isfinite (number) ? (int64_t) juce::jlimit (-9.0e18, 9.0e18, number) : 0;
    }
    if (! value.isString())
        return (int64_t) static_cast<juce::int64> (value);

    const auto text = value.toString().trimStart();
    const auto* p = text.toRawUTF8();
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;

    uint64_t magnitude = 0;
    constexpr uint64_t limit = (uint64_t) std::numeric_limits<int64_t>::max();
    for (; *p >= '0' && *p <= '9'; ++p)
        magnitude = magnitude > (limit - 9) / 10 ? limit : magnitude * 10 + (uint64_t) (*p - '0');

    return negative ? -(int64_t) std::min (magnitude, limit) : (int64_t) std::min (magnitude, limit);
}

/** A finite number, or nothing for text that is not one (including "nan" and "inf"). */
std::optional<double> readReal (const juce::var& value)
{
    if (! value.isString())
    {
        const double number = value;
        return std::isfinite (number) ? std::optional<double> (number) : std::nullopt;
    }

    const auto text = value.toString().trim();
    const auto* begin = text.toRawUTF8();
    const auto* end = begin + std::strlen (begin);
    if (begin != end && *begin == '+')
        ++begin;

    double number = 0.0;
    const auto [stop, error] = std::from_chars (begin, end, number);
    if (error != std::errc() || stop != end || ! std::isfinite (number))
        return std::nullopt;
    return number;
}

int64_t integerProperty (const juce::ValueTree& tree, const juce::Identifier& name, int64_t fallback)
{
    const auto* value = tree.getPropertyPointer (name);
    return value != nullptr ? readInteger (*value) : fallback;
}

int32_t clampedProperty (const juce::ValueTree& tree, const char* name, int64_t fallback, int64_t low, int64_t high)
{
    return (int32_t) juce::jlimit (low, high, integerProperty (tree, name, fallback));
}

juce::ValueTree noteTree (const vesk::Note& note)
{
    juce::ValueTree tree ("Note");
    tree.setProperty ("midi", note.midi, nullptr);
    tree.setProperty ("weight", note.weight, nullptr);
    tree.setProperty ("ticks", note.ticks, nullptr);
    tree.setProperty ("grain", note.grain, nullptr);
    return tree;
}

/** Reads up to 16 notes from the children of `list`, clamped to what the engine can play. */
int32_t readNotes (const juce::ValueTree& list, vesk::Note (&notes)[16], int32_t count)
{
    const int n = std::min (list.getNumChildren(), 16);
    for (int k = 0; k < n; ++k)
    {
        const auto child = list.getChild (k);
        auto& note = notes[(size_t) k];
        note.midi = clampedProperty (child, "midi", 48, 48, 107);
        note.ticks = clampedProperty (child, "ticks", 1, 1, 64);
        note.grain = clampedProperty (child, "grain", 0, 0, std::max (count - 1, 0));
        note.weight = clampedProperty (child, "weight", 1, 1, 64);
    }
    return n;
}

bool hasParameter (const juce::ValueTree& root, const juce::String& id)
{
    for (const auto& child : root)
        if (child.getProperty ("id").toString() == id)
            return true;
    return false;
}

void appendParameter (juce::ValueTree& root, const char* id, const juce::var& value)
{
    juce::ValueTree child ("PARAM");
    child.setProperty ("id", id, nullptr);
    child.setProperty ("value", value, nullptr);
    root.appendChild (child, nullptr);
}
} // namespace

void VeskProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::ScopedLock lock (getCallbackLock());

    auto state = parameters.copyState();
    const auto& engine = runtime.engine;

    state.setProperty ("schema", schemaVersion, nullptr);
    state.setProperty ("seed", (juce::int64) engine.seed, nullptr);

    juce::ValueTree bank ("Bank");
    for (int k = 0; k < engine.count; ++k)
    {
        juce::ValueTree grain ("Grain");
        grain.setProperty ("midi", engine.bank[(size_t) k].midi, nullptr);
        grain.setProperty ("weight", engine.bank[(size_t) k].weight, nullptr);
        bank.appendChild (grain, nullptr);
    }

    juce::ValueTree phrase ("Phrase");
    for (int k = 0; k < engine.phraseLength; ++k)
        phrase.appendChild (noteTree (engine.phrase[(size_t) k]), nullptr);

    juce::ValueTree history ("History");
    for (int k = 0; k < engine.historyCount; ++k)
        history.appendChild (noteTree (engine.history[(size_t) k]), nullptr);

    // A loaded document brought its own note memory into the parameter tree: replace it with the current one.
    for (const char* name : { "Bank", "Phrase", "History" })
        state.removeChild (state.getChildWithName (name), nullptr);

    state.appendChild (bank, nullptr);
    state.appendChild (phrase, nullptr);
    state.appendChild (history, nullptr);

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void VeskProcessor::startFromSeed (uint32_t seed)
{
    juce::MemoryBlock state;
    getStateInformation (state);
    const auto xml = getXmlFromBinary (state.getData(), (int) state.getSize());
    if (xml == nullptr)
        return;

    xml->setAttribute ("seed", juce::String ((juce::int64) seed));
    for (const char* list : { "Bank", "Phrase", "History" })
        if (auto* child = xml->getChildByName (list))
            xml->removeChildElement (child, true);

    juce::MemoryBlock changed;
    copyXmlToBinary (*xml, changed);
    setStateInformation (changed.getData(), (int) changed.getSize());
}

void VeskProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    loadState (data, sizeInBytes);
}

bool VeskProcessor::loadState (const void* data, int sizeInBytes)
{
    const auto xml = unwrap (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName ("VeskState"))
        return false;

    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid() || repeatsAnAttribute (tree))
        return false;

    const juce::ScopedLock lock (getCallbackLock());

    // Documents from before the sound engine existed get its defaults; Follow DAW never comes back on by itself,
    // because a project opened in another host would otherwise jump to that host's transport at once.
    for (const auto& parameter : vesk::SOUND_DEFAULTS)
        if (! hasParameter (tree, parameter.id))
            appendParameter (tree, parameter.id, parameter.value);

    for (auto child : tree)
        if (child.getProperty ("id").toString() == vesk::ids::sync)
            child.setProperty ("value", 0.0, nullptr);

    for (const char* id : vesk::LATER_PARAMETERS)
        if (! hasParameter (tree, id))
            appendParameter (tree, id, 0);

    // A parameter the document does not mention keeps its current value. The framework would reset it to its
    // default when it adds the missing child itself, so add it here with the value it has now.
    for (auto* parameter : getParameters())
        if (auto* withId = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (! hasParameter (tree, withId->getParameterID()))
                appendParameter (tree, withId->getParameterID().toRawUTF8(),
                                 withId->convertFrom0to1 (withId->getValue()));

    // Each parameter reads its "value" when the tree is replaced: hand it a number, never text it would parse
    // itself. A value that is not a finite number is dropped, so that parameter takes its default.
    for (auto child : tree)
    {
        if (! child.hasType ("PARAM") || ! child.hasProperty ("value"))
            continue;
        if (const auto number = readReal (child.getProperty ("value")))
            child.setProperty ("value", *number, nullptr);
        else
            child.removeProperty ("value", nullptr);
    }

    parameters.replaceState (tree);

    const auto loaded = settings();
    runtime.configure (loaded);

    auto& engine = runtime.engine;
    engine.reseed ((uint32_t) (integerProperty (tree, "seed", 1) & 0xFFFFFFFF));

    const auto bank = tree.getChildWithName ("Bank");
    if (bank.getNumChildren() >= 1 && bank.getNumChildren() == engine.count)
    {
        for (int k = 0; k < engine.count; ++k)
        {
            const auto grain = bank.getChild (k);
            engine.bank[(size_t) k].midi = clampedProperty (grain, "midi", 48, 48, 107);
            engine.bank[(size_t) k].weight = clampedProperty (grain, "weight", 1, 1, 16);
        }
    }

    engine.phraseLength = readNotes (tree.getChildWithName ("Phrase"), engine.phrase, engine.count);
    engine.historyCount = readNotes (tree.getChildWithName ("History"), engine.history, engine.count);

    if (loaded.repeat == 0)
        engine.phraseLength = 0;

    ccAgitation = 0.0f;
    ccDirection = 0.0f;
    cc22High = false;
    cc23High = false;

    runtime.reset();
    needsReset = true;
    publish();
    return true;
}
