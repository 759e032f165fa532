// Writing a file whole through a temporary file beside it, and telling a disk that took only part of it.
#include "WholeFile.h"

namespace vesk
{
juce::Result writeWholeFile (const juce::File& target, const std::function<bool (juce::OutputStream&)>& write)
{
    juce::TemporaryFile temporary (target);
    juce::int64 written = 0;
    {
        juce::FileOutputStream stream (temporary.getFile());
        if (stream.failedToOpen())
            return stream.getStatus();

        const bool complete = write (stream);

        // The stream buffers; only a flush says whether the last bytes were written.
        stream.flush();
        if (stream.getStatus().failed())
            return stream.getStatus();
        if (! complete)
            return juce::Result::fail ("The data could not be written");
        written = stream.getPosition();
    }

    // A write the disk cuts short (it filled up, or the file hit a size limit) leaves no error in the stream:
    // only the file's length tells.
    if (const auto size = temporary.getFile().getSize(); size != written)
        return juce::Result::fail ("The disk took only " + juce::String (size) + " of " + juce::String (written)
                                   + " bytes (is it full?)");

    if (! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("The finished file could not take the place of " + target.getFileName());
    return juce::Result::ok();
}
} // namespace vesk
