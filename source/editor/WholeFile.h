// Files written whole or not at all: a preset save or a render that fails half-way never leaves a damaged file
// where a good one was, nor reports a file as written when the disk refused some of it. The editor's preset
// save and vesk-render's outputs both write through here.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace vesk
{
/** Writes `target` through a temporary file beside it, which replaces the target only when `write` returned true
    and every byte reached the disk. On failure the target is as it was, the temporary file is gone, and the
    result says why in words a person can act on ("Permission denied", "No space left on device"). */
juce::Result writeWholeFile (const juce::File& target, const std::function<bool (juce::OutputStream&)>& write);
} // namespace vesk
