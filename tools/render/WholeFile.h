// Output files written whole or not at all: a render that fails half-way never leaves a damaged file where a
// good one was, nor reports a file as written when the disk refused some of it.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace vesk::render
{
/** Writes `target` through a temporary file beside it, which replaces the target only when `write` returned true
    and every byte reached the disk. Returns whether it did. */
bool writeWholeFile (const juce::File& target, const std::function<bool (juce::OutputStream&)>& write);

/** Why `file` cannot be written, in words that say what to change: it is a folder, or its folder is missing or
    read-only; empty when nothing stands in the way. `what` names the file in the message ("the audio file"). */
juce::String writeProblem (const juce::File& file, const juce::String& what);
} // namespace vesk::render
