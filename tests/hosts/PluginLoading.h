// Loading a built product as a host finds it: the VST3 bundle by its path, the LV2 by its URI after a search of
// the product's LV2 folder. Shared by the host tests, so that both load Vesk and Vesk MIDI the same way.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vesk::testing
{
enum class Format
{
    vst3,
    lv2
};

/** A built product, as hosts find it and name it. */
struct Product
{
    const char* name;       // what a host shows
    const char* vst3Bundle; // its path
    const char* lv2Folder;  // the folder that holds its LV2 bundle
    const char* lv2Bundle;
    const char* lv2Uri;
    const char* vst3Presets; // the folder that holds its factory presets as VST3 preset files, as ~/.vst3/presets
    bool sendsMidi;
};

inline const Product vesk { "Vesk Standalone", VESK_VST3_BUNDLE, VESK_LV2_FOLDER, "Vesk.lv2",
                            VESK_LV2_URI,      VESK_VST3_PRESETS, false };
inline const Product veskMidi { "Vesk MIDI",       VESK_MIDI_VST3_BUNDLE, VESK_MIDI_LV2_FOLDER, "VeskMIDI.lv2",
                                VESK_MIDI_LV2_URI, VESK_MIDI_VST3_PRESETS, true };

/** One product in one format, as the host tests run them. */
struct Plugin
{
    const Product* product;
    Format format;
};

inline const auto everyPlugin = ::testing::Values (Plugin { &vesk, Format::vst3 }, Plugin { &vesk, Format::lv2 },
                                                   Plugin { &veskMidi, Format::vst3 },
                                                   Plugin { &veskMidi, Format::lv2 });

/** "VeskVst3", "VeskMidiLv2", ...: names for the tests of each. */
inline std::string pluginName (const ::testing::TestParamInfo<Plugin>& plugin)
{
    return std::string (plugin.param.product->sendsMidi ? "VeskMidi" : "Vesk")
           + (plugin.param.format == Format::vst3 ? "Vst3" : "Lv2");
}

/** A plug-in instance and the format that loaded it, which must outlive it. */
struct LoadedPlugin
{
    std::unique_ptr<juce::AudioPluginFormat> format;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

/** Loads a built product in one format at 48 kHz, blocks of 512, as one instrument. What goes wrong on the way
    is a test failure, and leaves the instance null. */
inline LoadedPlugin loadPlugin (Plugin plugin)
{
    LoadedPlugin loaded;
    juce::String identifier;
    if (plugin.format == Format::vst3)
    {
        loaded.format = std::make_unique<juce::VST3PluginFormat>();
        const juce::File bundle (plugin.product->vst3Bundle);
        EXPECT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();
        identifier = bundle.getFullPathName();
    }
    else
    {
        auto lv2 = std::make_unique<juce::LV2PluginFormat>();
        const juce::File folder (plugin.product->lv2Folder);
        EXPECT_TRUE (folder.getChildFile (plugin.product->lv2Bundle).isDirectory()) << folder.getFullPathName();
        const auto uris = lv2->searchPathsForPlugins (juce::FileSearchPath (folder.getFullPathName()), false, false);
        EXPECT_TRUE (uris.contains (plugin.product->lv2Uri)) << uris.joinIntoString (", ");
        loaded.format = std::move (lv2);
        identifier = plugin.product->lv2Uri;
    }

    juce::OwnedArray<juce::PluginDescription> types;
    loaded.format->findAllTypesForFile (types, identifier);
    if (types.isEmpty())
    {
        ADD_FAILURE() << "no plug-in found in " << identifier;
        return loaded;
    }

    EXPECT_EQ (types.size(), 1);
    EXPECT_TRUE (types[0]->isInstrument);

    juce::String error;
    loaded.instance = loaded.format->createInstanceFromDescription (*types[0], 48000.0, 512, error);
    EXPECT_NE (loaded.instance, nullptr) << error;
    return loaded;
}
} // namespace vesk::testing
