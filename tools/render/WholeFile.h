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
} // namespace vesk::render
