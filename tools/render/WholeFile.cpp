#include "WholeFile.h"

namespace vesk::render
{
bool writeWholeFile (const juce::File& target, const std::function<bool (juce::OutputStream&)>& write)
{
    juce::TemporaryFile temporary (target);
    {
        juce::FileOutputStream stream (temporary.getFile());
        if (stream.failedToOpen() || ! write (stream))
            return false;

        // The stream buffers; only a flush says whether the last bytes were written.
        stream.flush();
        if (stream.getStatus().failed())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}
} // namespace vesk::render
