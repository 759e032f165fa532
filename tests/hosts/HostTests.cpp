// Loads the built VST3 and LV2 plug-ins through JUCE's own plug-in hosting, as a DAW would, and checks what a
// host sees: the name, the 38 parameters, one stereo output, MIDI input, and a silent block while not running.
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace
{
std::unique_ptr<juce::AudioPluginInstance> instantiate (juce::AudioPluginFormat& format, const juce::String& identifier)
{
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, identifier);
    if (types.isEmpty())
    {
        ADD_FAILURE() << "no plug-in found in " << identifier;
        return nullptr;
    }

    EXPECT_EQ (types.size(), 1);
    EXPECT_TRUE (types[0]->isInstrument);

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

void checkAsAHostSeesIt (juce::AudioPluginInstance& plugin, bool inHostOrder)
{
    EXPECT_EQ (plugin.getName(), juce::String ("Vesk Standalone"));
    EXPECT_TRUE (plugin.acceptsMidi());
    EXPECT_FALSE (plugin.producesMidi());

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
    }

    plugin.releaseResources();
}
} // namespace

TEST (Hosts, Vst3LoadsWith38ParametersAndPlaysSilenceWhileStopped)
{
    juce::VST3PluginFormat format;
    const juce::File bundle (VESK_VST3_BUNDLE);
    ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();

    auto plugin = instantiate (format, bundle.getFullPathName());
    ASSERT_NE (plugin, nullptr);
    checkAsAHostSeesIt (*plugin, true);
}

TEST (Hosts, Lv2LoadsWith38ParametersAndPlaysSilenceWhileStopped)
{
    juce::LV2PluginFormat format;
    const juce::File folder (VESK_LV2_FOLDER);
    ASSERT_TRUE (folder.getChildFile ("Vesk.lv2").isDirectory()) << folder.getFullPathName();

    const auto uris = format.searchPathsForPlugins (juce::FileSearchPath (folder.getFullPathName()), false, false);
    EXPECT_TRUE (uris.contains (VESK_LV2_URI)) << uris.joinIntoString (", ");

    auto plugin = instantiate (format, VESK_LV2_URI);
    ASSERT_NE (plugin, nullptr);
    checkAsAHostSeesIt (*plugin, false);
}
