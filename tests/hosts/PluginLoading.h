// Loading the built plug-in as a host finds it: the VST3 bundle by its path, the LV2 by its URI after a search of
// the build's LV2 folder. Shared by the host tests, so that both load it the same way.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <memory>

namespace vesk::testing
{
enum class Format
{
    vst3,
    lv2
};

/** A plug-in instance and the format that loaded it, which must outlive it. */
struct LoadedPlugin
{
    std::unique_ptr<juce::AudioPluginFormat> format;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

/** Loads the built plug-in in one format at 48 kHz, blocks of 512, as one instrument. What goes wrong on the way
    is a test failure, and leaves the instance null. */
inline LoadedPlugin loadPlugin (Format kind)
{
    LoadedPlugin loaded;
    juce::String identifier;
    if (kind == Format::vst3)
    {
        loaded.format = std::make_unique<juce::VST3PluginFormat>();
        const juce::File bundle (VESK_VST3_BUNDLE);
        EXPECT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();
        identifier = bundle.getFullPathName();
    }
    else
    {
        auto lv2 = std::make_unique<juce::LV2PluginFormat>();
        const juce::File folder (VESK_LV2_FOLDER);
        EXPECT_TRUE (folder.getChildFile ("Vesk.lv2").isDirectory()) << folder.getFullPathName();
        const auto uris = lv2->searchPathsForPlugins (juce::FileSearchPath (folder.getFullPathName()), false, false);
        EXPECT_TRUE (uris.contains (VESK_LV2_URI)) << uris.joinIntoString (", ");
        loaded.format = std::move (lv2);
        identifier = VESK_LV2_URI;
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
