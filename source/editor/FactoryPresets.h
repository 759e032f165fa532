// The factory presets built into the instrument: the project's presets/*.veskpreset files, compiled in, so that
// the preset menu offers them in the standalone application and in every host without anything installed.
#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace vesk
{
/** One built-in preset: its name (the file's name without the extension) and the file's bytes, which live as
    long as the program. */
struct FactoryPreset
{
    juce::String name;
    const void* data;
    size_t size;
};

/** Every built-in preset, sorted by name without regard to case: the order of the menu's "FACTORY" section.
    Message thread, or any thread once the first call has returned. */
const std::vector<FactoryPreset>& factoryPresets();
} // namespace vesk
