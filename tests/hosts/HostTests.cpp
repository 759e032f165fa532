// Loads the built VST3 and LV2 plug-ins of both products through JUCE's own plug-in hosting, as a DAW would, and
// checks what a host sees: the name, the 38 parameters, one stereo output, MIDI input (and Vesk MIDI's output), a
// silent block while not running, the same labels and values of every stepped parameter in both formats, the
// notes that reach the host (Vesk MIDI's, paired, and none from Vesk), and the factory presets as each format's
// host presets (LV2 presets in the bundle, VST3 preset files) bringing the same instrument as the preset files.
#include "PluginLoading.h"
#include "support/NotePairing.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <vector>

namespace
{
using vesk::testing::Format;
using vesk::testing::loadPlugin;
using vesk::testing::Plugin;

void checkAsAHostSeesIt (juce::AudioPluginInstance& plugin, const vesk::testing::Product& product, bool inHostOrder)
{
    EXPECT_EQ (plugin.getName(), juce::String (product.name));
    EXPECT_TRUE (plugin.acceptsMidi());
    EXPECT_EQ (plugin.producesMidi(), product.sendsMidi);

    // The formats add parameters of their own: a bypass switch, and in VST3 the proxies through which MIDI
    // controllers reach the plug-in (not automatable). The instrument's own are the automatable rest.
    juce::StringArray names;
    for (auto* parameter : plugin.getParameters())
        if (parameter->isAutomatable() && parameter != plugin.getBypassParameter())
            names.add (parameter->getName (100));

    ASSERT_EQ (names.size(), 38) << names.joinIntoString (", ");

    // LV2 declares parameters as an unordered set of properties, so only VST3 keeps the host order.
    if (inHostOrder)
    {
        EXPECT_EQ (names[0], juce::String ("Grains"));
        EXPECT_EQ (names[28], juce::String ("Cutoff"));
        EXPECT_EQ (names[37], juce::String ("Output level"));
    }
    else
    {
        for (const char* name : { "Grains", "Cutoff", "Output level", "Follow DAW", "Delay time (ms)" })
            EXPECT_TRUE (names.contains (name)) << name;
    }

    ASSERT_EQ (plugin.getBusCount (false), 1);
    EXPECT_EQ (plugin.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (plugin.getTotalNumInputChannels(), 0);
    EXPECT_EQ (plugin.getTotalNumOutputChannels(), 2);

    plugin.setPlayConfigDetails (0, 2, 48000.0, 512);
    plugin.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 20; ++block)
    {
        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), 0.5f, 512);

        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 10);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, 127), 20);

        plugin.processBlock (buffer, midi);
        EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f) << "block " << block;
        EXPECT_TRUE (midi.isEmpty()) << "block " << block << " passed MIDI on";
    }

    plugin.releaseResources();
}

/** A stepped parameter as a host must present it: its name, its labels in order, the default's index, and the
    identifier under which the instrument saves it. */
struct Stepped
{
    const char* id;
    const char* name;
    std::vector<juce::String> labels;
    int defaultIndex;
};

const std::vector<Stepped>& steppedParameters()
{
    static const std::vector<Stepped> table {
        { "root", "Root", { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" }, 0 },
        { "scale", "Scale", { "Major", "Minor", "Major pentatonic", "Minor pentatonic", "Dorian", "Chromatic" }, 2 },
        { "weight", "Weight", { "x1", "x2", "x4" }, 0 },
        { "draw", "Draw", { "Free", "Shuffle" }, 1 },
        { "repeat", "Repeat", { "Off", "Last 8", "Last 16" }, 0 },
        { "divider", "Tempo divider", { "/1", "/2", "/4", "/8", "/16" }, 0 },
        { "bounceTime", "Bounce time", { "Short", "Long x4" }, 0 },
        { "material", "Plate material", { "Steel", "Wood", "Plastic", "Rubber", "Concrete" }, 0 },
        { "style", "Screen style", { "Modern", "Retro", "Steampunk", "Future" }, 0 },
        { "oscillator", "Oscillator", { "Sine", "Triangle", "Saw", "Square", "Noise" }, 2 },
        { "filterType", "Filter mode", { "Low-pass", "High-pass", "Band-pass" }, 0 },
        { "run", "Run", { "Off", "On" }, 0 },
        { "decay", "Gate decay", { "Off", "On" }, 0 },
        { "midiClock", "MIDI clock input", { "Off", "On" }, 0 },
    };
    return table;
}

juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName (100) == name)
            return parameter;
    return nullptr;
}

/** The instrument's own state document inside whatever a host format wraps it in: the VST3 host keeps it as
    base64 inside an XML document of its own, the LV2 host as a base64 string inside Turtle text. */
std::unique_ptr<juce::XmlElement> instrumentState (const juce::MemoryBlock& block, int depth = 0)
{
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize()))
    {
        if (xml->hasTagName ("VeskState") || depth > 2)
            return xml;
        for (auto* child : xml->getChildIterator())
        {
            juce::MemoryBlock inner;
            if (inner.fromBase64Encoding (child->getAllSubText().trim()))
                if (auto found = instrumentState (inner, depth + 1))
                    return found;
        }
        return nullptr;
    }

    // Text: try every token that looks like the framework's base64 ("<size>.<characters>").
    const auto text = block.toString();
    for (int start = 0; (start = text.indexOfChar (start, '.')) >= 0; ++start)
    {
        int begin = start;
        while (begin > 0 && juce::CharacterFunctions::isDigit (text[begin - 1]))
            --begin;
        if (begin == start || depth > 2)
            continue;
        int end = start + 1;
        while (end < text.length()
               && (juce::CharacterFunctions::isLetterOrDigit (text[end]) || text[end] == '+' || text[end] == '.'))
            ++end;
        juce::MemoryBlock inner;
        if (inner.fromBase64Encoding (text.substring (begin, end)))
            if (auto found = instrumentState (inner, depth + 1))
                return found;
        start = end;
    }
    return nullptr;
}

/** The value the instrument itself holds for a parameter, read from the state it saved through the host. */
double savedValue (juce::AudioPluginInstance& plugin, const char* id)
{
    juce::MemoryBlock block;
    plugin.getStateInformation (block);
    const auto state = instrumentState (block);
    if (state == nullptr)
    {
        ADD_FAILURE() << "no instrument state in the host's " << block.getSize() << " bytes";
        return -1.0;
    }
    for (auto* child : state->getChildWithTagNameIterator ("PARAM"))
        if (child->getStringAttribute ("id") == id)
            return child->getDoubleAttribute ("value");
    ADD_FAILURE() << "no PARAM " << id;
    return -1.0;
}

/** Every stepped parameter reads its default, lists its labels in order over its normalised steps, and a label
    set from the host reaches the instrument as that choice. */
void checkSteppedParameters (juce::AudioPluginInstance& plugin)
{
    plugin.setPlayConfigDetails (0, 2, 48000.0, 64);
    plugin.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;

    for (const auto& stepped : steppedParameters())
    {
        SCOPED_TRACE (stepped.name);
        auto* parameter = parameterNamed (plugin, stepped.name);
        ASSERT_NE (parameter, nullptr);

        const int steps = (int) stepped.labels.size();
        EXPECT_EQ (parameter->getNumSteps(), steps);
        EXPECT_EQ (parameter->getCurrentValueAsText(), stepped.labels[(size_t) stepped.defaultIndex]);

        juce::StringArray shown;
        for (int k = 0; k < steps; ++k)
            shown.add (parameter->getText ((float) k / (float) (steps - 1), 100));
        EXPECT_EQ (shown.joinIntoString (" | "), juce::StringArray (stepped.labels.data(), steps).joinIntoString (" | "));

        // Another choice than the default, set by its label as a host's menu does.
        const int chosen = (stepped.defaultIndex + steps - 1) % steps;
        parameter->setValueNotifyingHost (parameter->getValueForText (stepped.labels[(size_t) chosen]));
        plugin.processBlock (buffer, midi);
        EXPECT_EQ (parameter->getCurrentValueAsText(), stepped.labels[(size_t) chosen]);
        EXPECT_EQ (savedValue (plugin, stepped.id), (double) chosen);
    }

    plugin.releaseResources();
}

/** The project's factory preset files, sorted by name. */
juce::Array<juce::File> factoryPresetFiles()
{
    auto files = juce::File (VESK_FACTORY_PRESETS).findChildFiles (juce::File::findFiles, false, "*.veskpreset");
    files.sort();
    EXPECT_GE (files.size(), 6) << VESK_FACTORY_PRESETS;
    return files;
}

/** What the instrument plays first after a state load: six seconds at 48 kHz in blocks of 512. A MIDI start and a
    clock at 120 BPM go with it, which a preset waiting for a MIDI clock follows and every other one ignores. */
juce::AudioBuffer<float> firstSeconds (juce::AudioPluginInstance& plugin)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    constexpr int pulseSpacing = 1000; // samples between clock pulses: 24 a quarter note at 120 BPM
    plugin.setPlayConfigDetails (0, 2, rate, block);
    plugin.prepareToPlay (rate, block);

    juce::AudioBuffer<float> played (2, (int) (6.0 * rate) / block * block);
    juce::AudioBuffer<float> buffer (2, block);
    for (int start = 0; start < played.getNumSamples(); start += block)
    {
        juce::MidiBuffer midi;
        if (start == 0)
            midi.addEvent (juce::MidiMessage::midiStart(), 0);
        for (int at = (pulseSpacing - start % pulseSpacing) % pulseSpacing; at < block; at += pulseSpacing)
            midi.addEvent (juce::MidiMessage::midiClock(), at);
        buffer.clear();
        plugin.processBlock (buffer, midi);
        for (int channel = 0; channel < 2; ++channel)
            played.copyFrom (channel, start, buffer, channel, 0, block);
    }
    plugin.releaseResources();
    return played;
}

/** `loaded` holds the same instrument as `reference`: the same state document (every parameter, the seed, the
    bank, the phrase and the history) and, from it, the same first seconds of sound, sample for sample, which
    must be audible unless the instrument waits for a MIDI clock that the format cannot bring (VST3 has no event
    for one). Fresh instances start from random seeds, so this also shows that both loaded something. */
void expectSameInstrument (juce::AudioPluginInstance& loaded, juce::AudioPluginInstance& reference,
                           bool formatBringsMidiClock)
{
    juce::MemoryBlock loadedBlock, referenceBlock;
    loaded.getStateInformation (loadedBlock);
    reference.getStateInformation (referenceBlock);
    const auto loadedState = instrumentState (loadedBlock);
    const auto referenceState = instrumentState (referenceBlock);
    ASSERT_NE (loadedState, nullptr);
    ASSERT_NE (referenceState, nullptr);
    EXPECT_EQ (loadedState->toString(), referenceState->toString());

    const auto heard = firstSeconds (loaded);
    const auto expected = firstSeconds (reference);
    int differing = 0;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < heard.getNumSamples(); ++i)
            differing += heard.getSample (channel, i) != expected.getSample (channel, i) ? 1 : 0;
    EXPECT_EQ (differing, 0) << "samples that differ from the reference";
    bool waitsForClock = false;
    for (auto* child : loadedState->getChildWithTagNameIterator ("PARAM"))
        waitsForClock = waitsForClock || (child->getStringAttribute ("id") == "midiClock" && child->getDoubleAttribute ("value") > 0.5);
    if (formatBringsMidiClock || ! waitsForClock)
    {
        EXPECT_GT (heard.getMagnitude (0, 0, heard.getNumSamples()), juce::Decibels::decibelsToGain (-40.0f)) << "audible";
    }
}

/** The framework's LV2 host restores a state from Turtle text: the document as the wrapper's StateString, just as
    a host that saved a project with the instrument in it would hand it back. */
void restoreLv2State (juce::AudioPluginInstance& plugin, const juce::String& uri, const juce::MemoryBlock& document)
{
    const auto turtle = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                        "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                        "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n"
                        "<urn:vesk:reference>\n"
                        "    a pset:Preset ;\n"
                        "    lv2:appliesTo <" + uri + "> ;\n"
                        "    state:state [ <" + uri + ":StateString> \"" + document.toBase64Encoding() + "\" ] .\n";
    plugin.setStateInformation (turtle.toRawUTF8(), (int) turtle.getNumBytesAsUTF8());
}

/** The framework's VST3 host restores a project's state from its own document, which carries the component state
    that the plug-in's setState reads: here the preset file's bytes. */
void restoreVst3State (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& componentState)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (componentState.toBase64Encoding());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    plugin.setStateInformation (block.getData(), (int) block.getSize());
}

juce::AudioProcessorParameter* setByName (juce::AudioPluginInstance& plugin, const juce::String& name, float value)
{
    auto* parameter = parameterNamed (plugin, name);
    if (parameter != nullptr)
        parameter->setValueNotifyingHost (value);
    return parameter;
}

class Hosts : public ::testing::TestWithParam<Plugin>
{
};
} // namespace

TEST_P (Hosts, LoadWith38ParametersAndPlaySilenceWhileStopped)
{
    const auto loaded = loadPlugin (GetParam());
    ASSERT_NE (loaded.instance, nullptr);
    checkAsAHostSeesIt (*loaded.instance, *GetParam().product, GetParam().format == Format::vst3);
}

TEST_P (Hosts, SteppedParametersShowTheirChoicesAndSetThem)
{
    const auto loaded = loadPlugin (GetParam());
    ASSERT_NE (loaded.instance, nullptr);
    checkSteppedParameters (*loaded.instance);
}

TEST_P (Hosts, ReceiveVeskMidisNotesPairedAndNoneFromVesk)
{
    const auto loaded = loadPlugin (GetParam());
    ASSERT_NE (loaded.instance, nullptr);
    auto& plugin = *loaded.instance;
    ASSERT_NE (setByName (plugin, "Run", 1.0f), nullptr);
    ASSERT_NE (setByName (plugin, "Internal tempo", 1.0f), nullptr);

    plugin.setPlayConfigDetails (0, 2, 48000.0, 512);
    plugin.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    vesk::testing::NotePairing sent;
    long blocksWithMidi = 0;
    for (int block = 0; block < 48000 * 8 / 512; ++block)
    {
        midi.clear();
        plugin.processBlock (buffer, midi);
        sent.read (midi, block * 512, 512);
        blocksWithMidi += midi.isEmpty() ? 0 : 1;
    }

    // Switching run off ends the sounding note in the next block.
    setByName (plugin, "Run", 0.0f);
    midi.clear();
    plugin.processBlock (buffer, midi);
    sent.read (midi, 48000 * 8, 512);
    plugin.releaseResources();

    if (! GetParam().product->sendsMidi)
    {
        EXPECT_EQ (blocksWithMidi, 0) << "Vesk sent MIDI";
        return;
    }
    EXPECT_EQ (sent.faultCount(), 0) << sent.firstFaults();
    EXPECT_GT (sent.notes.size(), 8u) << "the host received too few notes";
    EXPECT_FALSE (sent.sounding()) << "a note sounds on after run was switched off";
    std::cout << sent.notes.size() << " notes reached the host" << std::endl;
}

INSTANTIATE_TEST_SUITE_P (Products, Hosts, vesk::testing::everyPlugin, vesk::testing::pluginName);

TEST (Products, KeepTheirOwnIdentityInHosts)
{
    // Hosts store these in their projects: Vesk's must never change, and Vesk MIDI must not take them.
    EXPECT_EQ (juce::String (vesk::testing::vesk.lv2Uri), "https://vesk.dev/plugins/vesk");
    EXPECT_EQ (juce::String (vesk::testing::veskMidi.lv2Uri), "https://vesk.dev/plugins/vesk-midi");

    juce::VST3PluginFormat vst3;
    juce::OwnedArray<juce::PluginDescription> vesk, midi;
    vst3.findAllTypesForFile (vesk, vesk::testing::vesk.vst3Bundle);
    vst3.findAllTypesForFile (midi, vesk::testing::veskMidi.vst3Bundle);
    ASSERT_EQ (vesk.size(), 1);
    ASSERT_EQ (midi.size(), 1);

    // The framework's host derives these from the VST3 class identifier, which comes from the plug-in codes.
    EXPECT_EQ (vesk[0]->uniqueId, 483753431);
    EXPECT_EQ (vesk[0]->deprecatedUid, 101292719);
    EXPECT_NE (midi[0]->uniqueId, vesk[0]->uniqueId);
    EXPECT_NE (midi[0]->deprecatedUid, vesk[0]->deprecatedUid);

    // Both are instruments that generate their notes.
    for (const auto* product : { vesk[0], midi[0] })
    {
        EXPECT_TRUE (product->isInstrument) << product->name;
        EXPECT_EQ (product->category, "Instrument|Synth|Generator") << product->name;
    }
}

// Each product's own host presets: its bundle's, under its URI, and its VST3 preset files, for its class.
class ProductPresets : public ::testing::TestWithParam<const vesk::testing::Product*>
{
protected:
    vesk::testing::LoadedPlugin load (Format format) const { return loadPlugin ({ GetParam(), format }); }
};

TEST_P (ProductPresets, Lv2HostPresetsAreDefaultAndTheFactoryPresetsEachBringingItsFile)
{
    const auto files = factoryPresetFiles();
    const auto host = load (Format::lv2);
    ASSERT_NE (host.instance, nullptr);

    // The framework's LV2 host lists the bundle's presets as programs, through lilv, in no particular order.
    juce::StringArray programs, expected { "Default" };
    for (int i = 0; i < host.instance->getNumPrograms(); ++i)
        programs.add (host.instance->getProgramName (i));
    for (const auto& file : files)
        expected.add (file.getFileNameWithoutExtension());
    programs.sort (true);
    expected.sort (true);
    EXPECT_EQ (programs.joinIntoString (" | "), expected.joinIntoString (" | "));

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName());
        const auto loaded = load (Format::lv2);
        const auto reference = load (Format::lv2);
        ASSERT_TRUE (loaded.instance != nullptr && reference.instance != nullptr);

        // lilv's state API: the preset's state, read from the bundle, given to the plug-in.
        int program = -1;
        for (int i = 0; i < loaded.instance->getNumPrograms(); ++i)
            if (loaded.instance->getProgramName (i) == file.getFileNameWithoutExtension())
                program = i;
        ASSERT_GE (program, 0);
        loaded.instance->setCurrentProgram (program);

        juce::MemoryBlock document;
        ASSERT_TRUE (file.loadFileAsData (document));
        restoreLv2State (*reference.instance, GetParam()->lv2Uri, document);
        expectSameInstrument (*loaded.instance, *reference.instance, true);
    }
}

TEST_P (ProductPresets, Vst3PresetFilesSitWhereHostsLookAndEachBringsItsFile)
{
    const auto files = factoryPresetFiles();
    const auto host = load (Format::vst3);
    ASSERT_NE (host.instance, nullptr);

    // ~/.vst3/presets/<vendor>/<plug-in name>/, with the vendor and the name the VST3 reports.
    const auto description = host.instance->getPluginDescription();
    const auto folder = juce::File (GetParam()->vst3Presets)
                            .getChildFile (description.manufacturerName)
                            .getChildFile (description.name);
    juce::StringArray written, expected;
    for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        written.add (file.getFileName());
    for (const auto& file : files)
        expected.add (file.getFileNameWithoutExtension() + ".vstpreset");
    written.sort (true);
    EXPECT_EQ (written.joinIntoString (" | "), expected.joinIntoString (" | ")) << folder.getFullPathName();

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName());
        const auto loaded = load (Format::vst3);
        const auto reference = load (Format::vst3);
        ASSERT_TRUE (loaded.instance != nullptr && reference.instance != nullptr);

        juce::MemoryBlock preset, document;
        ASSERT_TRUE (folder.getChildFile (file.getFileNameWithoutExtension() + ".vstpreset").loadFileAsData (preset));
        ASSERT_TRUE (file.loadFileAsData (document));
        EXPECT_TRUE (juce::VST3PluginFormat::setStateFromVSTPresetFile (loaded.instance.get(), preset))
            << "the file is for another class, or not a VST3 preset";
        restoreVst3State (*reference.instance, document);
        expectSameInstrument (*loaded.instance, *reference.instance, false);
    }
}

INSTANTIATE_TEST_SUITE_P (Products, ProductPresets,
                          ::testing::Values (&vesk::testing::vesk, &vesk::testing::veskMidi),
                          [] (const auto& product) { return std::string (product.param->sendsMidi ? "VeskMidi" : "Vesk"); });
