// A picture of the instrument's window as it stands: the real editor, painted without a window or a display
// server into a 1020 x 1040 PNG, with the grains, the plate and the last impact wherever the processor left them.
#pragma once

#include "processor/Processor.h"

namespace vesk::render
{
/** Why a screenshot could not be written to `file` (a folder, or a folder that is missing or read-only), so
    that the tool can refuse before it renders; empty when it can. */
juce::String screenshotProblem (const juce::File& file);

/** Paints an editor of `processor` in its current style and state, and writes it to `file` as a PNG (through a
    temporary file that replaces the target only when complete). Returns an error message, empty on success.
    Message thread, while no block runs. */
juce::String saveScreenshot (VeskProcessor& processor, const juce::File& file);
} // namespace vesk::render
