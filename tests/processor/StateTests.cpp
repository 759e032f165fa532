// The saved state: what a fresh instance writes, the round trip into a new instance, how a loader completes and
// clamps what a document lacks or overstates, and that data which is not a state document changes nothing.
#include "ProcessorFixture.h"
#include "support/WrappedState.h"

#include <cstring>

using vesk::testing::loadXml;
using vesk::testing::Rig;
using vesk::testing::savedState;
using vesk::testing::setParameter;
using vesk::testing::stateXml;
using vesk::testing::wrappedState;

namespace
{
/** A processor whose history and phrase are filled by playing with "Last 8" on. */
void playUntilAPhraseLoops (Rig& rig)
{
    // "Last 8" (repeat 1), a fast tempo and run switched on make the phrase fill in as few blocks
    // as possible.
    setParameter (rig.processor, "repeat", 1.0f);
    setParameter (rig.processor, "tempo", 240.0f);
    setParameter (rig.processor, "run", 1.0f);
    // Runs at most 4000 blocks of 512 samples, about 42.7 s at the rig's 48000 Hz, and stops as
    // soon as a phrase exists.
    for (int block = 0; block < 4000 && rig.processor.simulation().engine.phraseLength == 0; ++block)
        rig.block (512);
    // When the phrase appears, it has its full length of 8 notes at once.
    ASSERT_EQ (rig.processor.simulation().engine.phraseLength, 8);
}

// A missing child is recorded as a non-fatal failure naming the tag, and null is returned.
juce::XmlElement* child (juce::XmlElement& parent, const char* name)
{
    auto* found = parent.getChildByName (name);
    EXPECT_NE (found, nullptr) << name;
    return found;
}

// Searches the direct children of any tag for one whose "id" attribute matches, and returns null
// when there is none.
juce::XmlElement* parameterElement (juce::XmlElement& root, const char* id)
{
    for (auto* element : root.getChildIterator())
        if (element->getStringAttribute ("id") == id)
            return element;
    return nullptr;
}

// Compares the first `count` notes field by field; the trace index tells which note differs.
void expectSameNotes (const vesk::Note* a, const vesk::Note* b, int count)
{
    for (int k = 0; k < count; ++k)
    {
        SCOPED_TRACE (k);
        EXPECT_EQ (a[k].midi, b[k].midi);
        EXPECT_EQ (a[k].ticks, b[k].ticks);
        EXPECT_EQ (a[k].grain, b[k].grain);
        EXPECT_EQ (a[k].weight, b[k].weight);
    }
}

// Reads the parameter's plain value from the tree's atomic, not the 0-to-1 host value.
float raw (VeskProcessor& processor, const char* id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}
} // namespace

TEST (State, AFreshInstanceSavesSchemaSeedAndOneGrainPerGrain)
{
    VeskProcessor processor;
    const auto data = savedState (processor);
    // More than 8 bytes, because the text follows a 4-byte magic and a 4-byte length, the layout
    // used by copyXmlToBinary.
    ASSERT_GT (data.getSize(), 8u);
    EXPECT_EQ (std::memcmp (data.getData(), "VC2!", 4), 0);

    auto xml = stateXml (processor);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("VeskState"));
    EXPECT_EQ (xml->getIntAttribute ("schema"), 3);
    // The attribute is read as a large integer and then cast, so that it compares with the
    // engine's unsigned 32-bit seed.
    EXPECT_EQ ((juce::uint32) xml->getStringAttribute ("seed").getLargeIntValue(),
               processor.simulation().engine.seed);
    EXPECT_GE (xml->getStringAttribute ("seed").getLargeIntValue(), 1);

    int parameterCount = 0;
    for (auto* element : xml->getChildWithTagNameIterator ("PARAM"))
    {
        EXPECT_TRUE (element->hasAttribute ("id"));
        EXPECT_TRUE (element->hasAttribute ("value"));
        ++parameterCount;
    }
    // The document holds 38 PARAM elements, each with both an id and a value.
    EXPECT_EQ (parameterCount, 38);

    auto* bank = child (*xml, "Bank");
    ASSERT_NE (bank, nullptr);
    // The bank holds one Grain per grain of the default count, in the same order as engine.bank.
    EXPECT_EQ (bank->getNumChildElements(), 8);
    int k = 0;
    for (auto* grain : bank->getChildIterator())
    {
        EXPECT_TRUE (grain->hasTagName ("Grain"));
        EXPECT_EQ (grain->getIntAttribute ("midi"), processor.simulation().engine.bank[k].midi);
        EXPECT_EQ (grain->getIntAttribute ("weight"), processor.simulation().engine.bank[k].weight);
        ++k;
    }
    // A fresh instance has played nothing, so its Phrase and History are written empty rather than
    // left out.
    EXPECT_EQ (child (*xml, "Phrase")->getNumChildElements(), 0);
    EXPECT_EQ (child (*xml, "History")->getNumChildElements(), 0);

    // Parameters first, then the note memory in this order.
    const int children = xml->getNumChildElements();
    EXPECT_TRUE (xml->getChildElement (children - 3)->hasTagName ("Bank"));
    EXPECT_TRUE (xml->getChildElement (children - 2)->hasTagName ("Phrase"));
    EXPECT_TRUE (xml->getChildElement (children - 1)->hasTagName ("History"));
}

TEST (State, RoundTripsEveryParameterButSyncAndTheWholeNoteMemory)
{
    Rig original;
    playUntilAPhraseLoops (original);

    // A fixed Random seed makes the randomised parameter values the same on every run.
    juce::Random random (7);
    for (auto* parameter : original.processor.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (parameter)->getParameterID();
        // These five are left alone: the soak treats the first four as restarting the simulation,
        // and a document with repeat at 0 drops its phrase on load.
        if (id != "grains" && id != "root" && id != "scale" && id != "range" && id != "repeat")
            parameter->setValueNotifyingHost (random.nextFloat());
    }
    // sync is switched on only so that the copy can show it does not come back on.
    setParameter (original.processor, "sync", 1.0f);

    const auto data = savedState (original.processor);
    // The copy starts from its own random seed, so an equal seed afterwards can only have come
    // from the document.
    VeskProcessor copy;
    copy.setStateInformation (data.getData(), (int) data.getSize());

    for (auto* parameter : original.processor.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (parameter)->getParameterID();
        SCOPED_TRACE (id);
        if (id == "sync")
            EXPECT_EQ (raw (copy, "sync"), 0.0f);
        else
            EXPECT_FLOAT_EQ (raw (copy, id.toRawUTF8()), raw (original.processor, id.toRawUTF8()));
    }

    const auto& a = original.processor.simulation().engine;
    const auto& b = copy.simulation().engine;
    EXPECT_EQ (b.seed, a.seed);
    // This must match before the loop, which indexes both banks by the original's count.
    ASSERT_EQ (b.count, a.count);
    for (int k = 0; k < a.count; ++k)
    {
        EXPECT_EQ (b.bank[k].midi, a.bank[k].midi);
        EXPECT_EQ (b.bank[k].weight, a.bank[k].weight);
    }
    ASSERT_EQ (b.phraseLength, a.phraseLength);
    expectSameNotes (a.phrase, b.phrase, a.phraseLength);
    ASSERT_EQ (b.historyCount, a.historyCount);
    expectSameNotes (a.history, b.history, a.historyCount);
    EXPECT_EQ (copy.shownPhrase.load(), a.phraseLength) << "a load publishes at once";
}

// Loading twice must replace the lists each time rather than append them, so a later save holds
// one Bank, one Phrase and one History.
TEST (State, LoadingTwiceThenSavingGivesExactlyOneOfEachList)
{
    Rig rig;
    playUntilAPhraseLoops (rig);
    const auto data = savedState (rig.processor);

    VeskProcessor processor;
    processor.setStateInformation (data.getData(), (int) data.getSize());
    processor.setStateInformation (data.getData(), (int) data.getSize());
    auto xml = stateXml (processor);
    for (const char* name : { "Bank", "Phrase", "History" })
    {
        int found = 0;
        for (auto* element : xml->getChildWithTagNameIterator (name))
        {
            juce::ignoreUnused (element);
            ++found;
        }
        EXPECT_EQ (found, 1) << name;
    }
    // Both lists keep the 8 notes that the played phrase left.
    EXPECT_EQ (child (*xml, "Phrase")->getNumChildElements(), 8);
    EXPECT_EQ (child (*xml, "History")->getNumChildElements(), 8);
}

// A bank whose entry count differs from the grain count (8 by default) is discarded, and the bank
// drawn from the document's seed is used instead.
TEST (State, ABankThatDoesNotFitTheGrainsIsReplacedByTheSeedsBank)
{
    VeskProcessor reference;
    auto document = stateXml (reference);
    document->setAttribute ("seed", "4242");

    // The bank seed 4242 gives for the default settings.
    VeskProcessor fromSeed;
    {
        // The same document with its bank removed gives the reference bank for seed 4242.
        auto plain = std::make_unique<juce::XmlElement> (*document);
        plain->deleteAllChildElementsWithTagName ("Bank");
        loadXml (fromSeed, *plain);
    }
    ASSERT_EQ (fromSeed.simulation().engine.seed, 4242u);

    struct Case
    {
        const char* what;
        int grainsInBank; // -1: no bank at all
    };
    for (const Case c : { Case { "no bank", -1 }, Case { "five grains for eight", 5 }, Case { "empty", 0 } })
    {
        SCOPED_TRACE (c.what);
        auto xml = std::make_unique<juce::XmlElement> (*document);
        xml->deleteAllChildElementsWithTagName ("Bank");
        if (c.grainsInBank >= 0)
        {
            auto* bank = xml->createNewChildElement ("Bank");
            for (int k = 0; k < c.grainsInBank; ++k)
            {
                auto* grain = bank->createNewChildElement ("Grain");
                // midi 100 and weight 3 are chosen so that a kept bank would stand out against the
                // seed's bank.
                grain->setAttribute ("midi", 100);
                grain->setAttribute ("weight", 3);
            }
        }

        VeskProcessor processor;
        loadXml (processor, *xml);
        for (int k = 0; k < 8; ++k)
        {
            EXPECT_EQ (processor.simulation().engine.bank[k].midi, fromSeed.simulation().engine.bank[k].midi);
            EXPECT_EQ (processor.simulation().engine.bank[k].weight, fromSeed.simulation().engine.bank[k].weight);
        }
    }
}

TEST (State, ADocumentWithoutSeedBehavesAsSeedOne)
{
    VeskProcessor source;
    auto xml = stateXml (source);
    xml->removeAttribute ("seed");
    // The bank is removed as well, so the loaded bank can only come from the seed the loader falls
    // back to.
    xml->deleteAllChildElementsWithTagName ("Bank");

    VeskProcessor processor;
    loadXml (processor, *xml);
    EXPECT_EQ (processor.simulation().engine.seed, 1u);

    // An Engine built directly from seed 1 gives the bank to compare against.
    vesk::Engine seedOne (1);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ (processor.simulation().engine.bank[k].midi, seedOne.bank[k].midi);
}

TEST (State, StoredNotesAreClampedAndAPhraseKeepsItsFirstSixteen)
{
    VeskProcessor source;
    // repeat is non-zero so the loader keeps the phrase; with 0 it drops it, as the test below
    // shows.
    setParameter (source, "repeat", 2.0f);
    auto xml = stateXml (source);
    xml->deleteAllChildElementsWithTagName ("Phrase");
    xml->deleteAllChildElementsWithTagName ("History");
    xml->deleteAllChildElementsWithTagName ("Bank");

    auto* bank = xml->createNewChildElement ("Bank");
    const int bankValues[][2] = { { 20, 0 }, { 200, 99 }, { 60, 5 }, { 61, -4 }, { 62, 16 }, { 63, 17 }, { 64, 1 },
                                  { 65, 2 } };
    for (const auto& entry : bankValues)
    {
        // The tag name is irrelevant; the expected bank shows the entries are read by position
        // whatever their tag.
        auto* grain = bank->createNewChildElement ("Anything");
        grain->setAttribute ("midi", entry[0]);
        grain->setAttribute ("weight", entry[1]);
    }

    auto* phrase = xml->createNewChildElement ("Phrase");
    // Twenty notes, four more than the sixteen a phrase keeps.
    for (int k = 0; k < 20; ++k)
    {
        auto* note = phrase->createNewChildElement ("Note");
        note->setAttribute ("midi", 50 + k);
        note->setAttribute ("weight", 2);
        note->setAttribute ("ticks", 3);
        note->setAttribute ("grain", k % 8);
    }
    // Every field of the first note lies outside its range.
    auto* first = phrase->getChildElement (0);
    first->setAttribute ("midi", 20);
    first->setAttribute ("ticks", 100);
    first->setAttribute ("grain", -3);
    first->setAttribute ("weight", 65);
    // The second note lacks midi and ticks, has a grain past the last one, and has a weight that
    // does not parse.
    auto* second = phrase->getChildElement (1);
    second->removeAttribute ("midi");
    second->removeAttribute ("ticks");
    second->setAttribute ("grain", 30);
    second->setAttribute ("weight", "not a number");

    auto* history = xml->createNewChildElement ("History");
    // The history note gives only a midi value, so every other field falls back.
    history->createNewChildElement ("Note")->setAttribute ("midi", 120);

    VeskProcessor processor;
    loadXml (processor, *xml);
    const auto& engine = processor.simulation().engine;

    // Bank pitches are clamped to 48..107 and weights to 1..16: 20 becomes 48, 200 becomes 107, 0
    // and -4 become 1, and 99 and 17 become 16.
    const int expectedBank[][2] = { { 48, 1 }, { 107, 16 }, { 60, 5 }, { 61, 1 }, { 62, 16 }, { 63, 16 }, { 64, 1 },
                                    { 65, 2 } };
    for (int k = 0; k < 8; ++k)
    {
        EXPECT_EQ (engine.bank[k].midi, expectedBank[k][0]) << k;
        EXPECT_EQ (engine.bank[k].weight, expectedBank[k][1]) << k;
    }

    // Only the first sixteen of the twenty notes remain, so phrase[15] is the untouched note with
    // midi 50 + 15 = 65.
    ASSERT_EQ (engine.phraseLength, 16);
    EXPECT_EQ (engine.phrase[0].midi, 48);
    // In a note, ticks 100 is clamped to 64 and grain -3 to 0, and weight 65 becomes 64, a higher
    // ceiling than the bank's 16.
    EXPECT_EQ (engine.phrase[0].ticks, 64);
    EXPECT_EQ (engine.phrase[0].grain, 0);
    EXPECT_EQ (engine.phrase[0].weight, 64);
    // A missing midi reads as the lowest pitch 48 and missing ticks as 1, grain 30 is clamped to
    // 7, and a weight that does not parse becomes 1.
    EXPECT_EQ (engine.phrase[1].midi, 48);
    EXPECT_EQ (engine.phrase[1].ticks, 1);
    EXPECT_EQ (engine.phrase[1].grain, 7);
    EXPECT_EQ (engine.phrase[1].weight, 1);
    EXPECT_EQ (engine.phrase[15].midi, 65);

    ASSERT_EQ (engine.historyCount, 1);
    // 120 is clamped to 107, and the absent fields read as ticks 1, grain 0 and weight 1.
    EXPECT_EQ (engine.history[0].midi, 107);
    EXPECT_EQ (engine.history[0].ticks, 1);
    EXPECT_EQ (engine.history[0].grain, 0);
    EXPECT_EQ (engine.history[0].weight, 1);
}

TEST (State, WithRepeatOffThePhraseIsDroppedButTheHistoryKept)
{
    Rig rig;
    playUntilAPhraseLoops (rig);
    auto xml = stateXml (rig.processor);
    // Only the document's repeat value changes, so the phrase and history it stores stay as they
    // were played.
    parameterElement (*xml, "repeat")->setAttribute ("value", 0);

    VeskProcessor processor;
    loadXml (processor, *xml);
    EXPECT_EQ (processor.simulation().engine.phraseLength, 0);
    EXPECT_EQ (processor.simulation().engine.historyCount, 8);
}

TEST (State, MissingParametersGetTheirDefaultsOrKeepTheirValues)
{
    VeskProcessor processor;
    // Each value is moved away from its default, so a default read back after the load proves it
    // was restored.
    setParameter (processor, "cutoff", 300.0f);
    setParameter (processor, "oscillator", 4.0f);
    setParameter (processor, "master", 0.1f);
    setParameter (processor, "style", 3.0f);
    setParameter (processor, "material", 2.0f);
    setParameter (processor, "tempo", 77.0f);
    setParameter (processor, "grains", 5.0f);
    auto xml = stateXml (processor);

    // Removes these parameters' PARAM elements entirely, not just their values.
    for (const char* id : { "oscillator", "filterType", "cutoff", "resonance", "vca", "reverbMix", "reverbSize",
                            "reverbDamping", "master", "delayTime", "delayFeedback", "delayMix", "style", "material",
                            "tempo" })
        xml->removeChildElement (parameterElement (*xml, id), true);
    // Changing grains in the document shows that a load also sets the engine's grain count from
    // it.
    parameterElement (*xml, "grains")->setAttribute ("value", 9);

    // tempo is changed after the save, so 99 rather than the saved 77 or a default proves a
    // missing tempo keeps its current value.
    setParameter (processor, "tempo", 99.0f);
    loadXml (processor, *xml);

    // These are the defaults the loader restores for the removed parameters.
    EXPECT_FLOAT_EQ (raw (processor, "oscillator"), 2.0f);
    EXPECT_FLOAT_EQ (raw (processor, "cutoff"), 4000.0f);
    EXPECT_FLOAT_EQ (raw (processor, "resonance"), 0.7071f);
    EXPECT_FLOAT_EQ (raw (processor, "master"), 0.6f);
    EXPECT_FLOAT_EQ (raw (processor, "delayTime"), 375.0f);
    EXPECT_FLOAT_EQ (raw (processor, "style"), 0.0f) << "a document without a style loads Modern";
    EXPECT_FLOAT_EQ (raw (processor, "material"), 0.0f);
    EXPECT_FLOAT_EQ (raw (processor, "tempo"), 99.0f) << "tempo is not completed: it keeps its value";
    EXPECT_FLOAT_EQ (raw (processor, "grains"), 9.0f);
    // The loaded grains value of 9 also sizes the engine.
    EXPECT_EQ (processor.simulation().engine.count, 9);
}

TEST (State, ALoadClearsControllerOffsetsAndRestartsTheNextBlock)
{
    Rig rig;
    setParameter (rig.processor, "run", 1.0f);
    juce::MidiBuffer midi;
    // Controller 20 at full value on channel 1 drives the agitation offset to its maximum.
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, 127), 0);
    rig.block (512, midi);
    // Plays one second at 48000 Hz so the tank has run well past a single block.
    rig.run (48000);
    ASSERT_FLOAT_EQ (rig.processor.shownAgitation.load(), 1.0f);

    const auto data = savedState (rig.processor);
    // Reloads the instance's own state, so the only change comes from the act of loading.
    rig.processor.setStateInformation (data.getData(), (int) data.getSize());
    EXPECT_FLOAT_EQ (rig.processor.shownAgitation.load(), 0.0f);
    EXPECT_FALSE (vesk::testing::anyGrainMoving (rig.processor));

    rig.block (512);
    // After one block the tank time is about 512 / 48000 ≈ 0.0107 s, within 1/240 s, rather than
    // the second already played, so the tank started over.
    EXPECT_NEAR (rig.tankTime(), 512.0 / 48000.0, 1.0 / 240.0);
}

TEST (State, DataThatIsNotAStateDocumentChangesNothing)
{
    Rig rig;
    playUntilAPhraseLoops (rig);
    // A cutoff away from its default makes the saved bytes distinctive for the comparisons below.
    setParameter (rig.processor, "cutoff", 555.0f);
    const auto before = savedState (rig.processor);
    const auto* good = static_cast<const char*> (before.getData());
    const auto goodSize = (int) before.getSize();

    std::string wrongMagic (good, (size_t) goodSize);
    // Replaces only the first byte of the magic and keeps the rest of a valid document.
    wrongMagic[0] = 'X';
    juce::Random random (99);
    // 3000 pseudo-random bytes from a fixed seed, so each run feeds the same noise.
    std::string noise ((size_t) 3000, '\0');
    for (auto& c : noise)
        c = (char) random.nextInt (256);

    // Well-formed XML with a valid schema and parameter, rejected only because of its root tag.
    const juce::String otherRoot = "<?xml version=\"1.0\"?><OtherState schema=\"3\" seed=\"5\"><PARAM id=\"cutoff\" "
                                   "value=\"100\"/></OtherState>";
    // The text lies between the 8-byte header and the final zero byte that copyXmlToBinary
    // appends.
    const juce::String goodText = juce::String::fromUTF8 (good + 8, goodSize - 9);

    struct Case
    {
        const char* what;
        juce::MemoryBlock data;
    };
    // Covers empty or header-only data, a wrong magic, the good document cut 200 bytes short so
    // its declared length outruns the data, and good text rewrapped by wrappedState with its
    // declared length moved past the text or, by minus its byte count, to zero.
    const Case cases[] = {
        { "nothing", {} },
        { "four bytes", juce::MemoryBlock ("VC2!", 4) },
        { "eight bytes", juce::MemoryBlock (good, 8) },
        { "wrong magic", juce::MemoryBlock (wrongMagic.data(), wrongMagic.size()) },
        { "length beyond the data", juce::MemoryBlock (good, (size_t) goodSize - 200) },
        { "length beyond, text complete", wrappedState (goodText, 50) },
        { "length zero", wrappedState (goodText, -(int) goodText.getNumBytesAsUTF8()) },
        { "XML that does not parse", wrappedState ("<VeskState schema=\"3\"><PARAM id=\"cutoff\" value=") },
        { "not XML at all", wrappedState ("just some words") },
        { "another root tag", wrappedState (otherRoot) },
        { "arbitrary bytes", juce::MemoryBlock (noise.data(), noise.size()) },
        { "magic then arbitrary bytes", [&] { juce::MemoryBlock b ("VC2!", 4); b.append (noise.data(), 100); return b; }() },
        // These take the framework's XML parser down: a read past the end, an endless loop, a stack overflow.
        { "a UTF-8 sequence cut off at the end", wrappedState (goodText + juce::String::fromUTF8 ("\xfa\n", 2)) },
        { "invalid UTF-8 inside", [&] {
              auto b = wrappedState (goodText);
              static_cast<char*> (b.getData())[60] = (char) 0xC0;
              return b;
          }() },
        { "an overlong three-byte form inside", [&] {
              auto b = wrappedState (goodText);
              std::memcpy (static_cast<char*> (b.getData()) + 60, "\xe0\x9d\x98", 3);
              return b;
          }() },
        // The framework keeps both copies of a repeated attribute; the parameter would read the second, unchecked.
        { "a parameter's value given twice",
          wrappedState ("<VeskState schema=\"3\"><PARAM id=\"decay\" value=\"x\" value=\"nan\"/></VeskState>") },
        { "the seed given twice", wrappedState ("<VeskState schema=\"3\" seed=\"1\" seed=\"2\"/>") },
        { "processing instruction before text in an element", wrappedState ("<VeskState a=\"\"><?" "?>c</VeskState>") },
        { "100000 nested elements", wrappedState ("<VeskState>" + juce::String::repeatedString ("<a>", 100000)
                                                  + juce::String::repeatedString ("</a>", 100000) + "</VeskState>") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case must be refused and leave the saved document byte for byte as before.
        EXPECT_FALSE (rig.processor.loadState (c.data.getData(), (int) c.data.getSize()));
        EXPECT_EQ (savedState (rig.processor), before);
    }
    // A null pointer with a non-zero size must also change nothing.
    rig.processor.setStateInformation (nullptr, 100);
    EXPECT_EQ (savedState (rig.processor), before);

    // The same text, wrapped again, loads; and loading a document then saving reproduces it byte for byte.
    auto changed = wrappedState (goodText);
    // Freshly wrapped good text is accepted, and saving again gives exactly the bytes saved
    // before.
    rig.processor.setStateInformation (changed.getData(), (int) changed.getSize());
    EXPECT_EQ (savedState (rig.processor), before);
}

TEST (State, NumbersThatAreNotFiniteOrOverflowLoadAsDefaultsOrClamped)
{
    VeskProcessor source;
    auto xml = stateXml (source);
    // Covers "nan", an exponent far past double range, "-inf", a number with surrounding spaces
    // and a seed far beyond 32 bits.
    parameterElement (*xml, "height")->setAttribute ("value", "nan");
    parameterElement (*xml, "gravity")->setAttribute ("value", "1e309785354614");
    parameterElement (*xml, "tempo")->setAttribute ("value", "-inf");
    parameterElement (*xml, "cutoff")->setAttribute ("value", " 250.5 ");
    parameterElement (*xml, "grains")->setAttribute ("value", "12");
    xml->setAttribute ("seed", "99999999999999999999999999");
    auto* history = child (*xml, "History");
    auto* note = history->createNewChildElement ("Note");
    // midi and ticks overflow any integer, grain has trailing words, and weight is written with an
    // exponent.
    note->setAttribute ("midi", "-99999999999999999999999");
    note->setAttribute ("ticks", "77777777777777777777777777777");
    note->setAttribute ("grain", "3 grains");
    note->setAttribute ("weight", "1e5");

    VeskProcessor processor;
    // height is moved off its default first, so the 1.0 read later comes from the load and not
    // from the old value.
    setParameter (processor, "height", 2.0f);
    loadXml (processor, *xml);

    EXPECT_FLOAT_EQ (raw (processor, "height"), 1.0f) << "not a number: the default";
    // The out-of-range gravity and the negative infinite tempo load as 1 and 120.
    EXPECT_FLOAT_EQ (raw (processor, "gravity"), 1.0f);
    EXPECT_FLOAT_EQ (raw (processor, "tempo"), 120.0f);
    EXPECT_NEAR (raw (processor, "cutoff"), 250.5f, 0.01f);
    EXPECT_EQ (processor.simulation().engine.count, 12);
    EXPECT_EQ (processor.simulation().engine.seed, 0xFFFFFFFFu) << "saturated, then its low 32 bits";

    const auto& engine = processor.simulation().engine;
    ASSERT_EQ (engine.historyCount, 1);
    // The huge negative pitch becomes the lowest pitch 48, the huge ticks the ceiling 64, and "3
    // grains" is read as grain 3.
    EXPECT_EQ (engine.history[0].midi, 48);
    EXPECT_EQ (engine.history[0].ticks, 64);
    EXPECT_EQ (engine.history[0].grain, 3);
    EXPECT_EQ (engine.history[0].weight, 1) << "read as the integer it starts with";

    // Plays 200 blocks of 512 samples from the same document and checks the last sample of each
    // block, so the loaded values also stay finite through the audio path.
    Rig rig;
    loadXml (rig.processor, *xml);
    setParameter (rig.processor, "run", 1.0f);
    for (int block = 0; block < 200; ++block)
    {
        rig.block (512);
        ASSERT_TRUE (std::isfinite (rig.buffer.getSample (0, 511)));
    }
}
