/*
 * Writes an output whole through a temporary file beside it, and says in advance why a file could
 * not be written at all.
 */
#include "WholeFile.h"

namespace vesk::render
{
bool writeWholeFile (const juce::File& target, const std::function<bool (juce::OutputStream&)>& write)
{
    juce::TemporaryFile temporary (target);
    {
        // The inner scope closes the stream before the temporary file replaces the target.
        juce::FileOutputStream stream (temporary.getFile());
        // A stream that failed to open, or a writer that returned false, ends the write here, and
        // the target stays as it was.
        if (stream.failedToOpen() || ! write (stream))
            return false;

        // The stream buffers; only a flush says whether the last bytes were written.
        stream.flush();
        if (stream.getStatus().failed())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}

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
