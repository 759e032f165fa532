// Why an output file cannot be written, checked before anything is rendered, so that a render that could not be
// kept is refused at once rather than after minutes of work.
#pragma once

#include <juce_core/juce_core.h>

namespace vesk::render
{
/** Why `file` cannot be written, in words that say what to change: it is a folder, or its folder is missing or
    read-only; empty when nothing stands in the way. `what` names the file in the message ("the audio file"). */
juce::String writeProblem (const juce::File& file, const juce::String& what);
} // namespace vesk::render
