// Checking, before a render starts, that each of its outputs can be written where it was asked for.
#include "WriteProblem.h"

namespace vesk::render
{
juce::String writeProblem (const juce::File& file, const juce::String& what)
{
    if (file.isDirectory())
        return "cannot write " + what + ", it is a folder: " + file.getFullPathName();
    if (! file.getParentDirectory().isDirectory())
        return "cannot write " + what + ", its folder does not exist: " + file.getFullPathName();
    if (! file.getParentDirectory().hasWriteAccess())
        return "cannot write " + what + ", its folder is read-only: " + file.getFullPathName();
    return {};
}
} // namespace vesk::render
