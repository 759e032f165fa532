// The editor painted into an image: components need no window to be drawn, so this works without a display.
#include "Screenshot.h"

#include "editor/Editor.h"
#include "editor/WholeFile.h"

namespace vesk::render
{
juce::String screenshotProblem (const juce::File& file)
{
    if (file.isDirectory())
        return "cannot write the screenshot, it is a folder: " + file.getFullPathName();
    if (! file.getParentDirectory().isDirectory())
        return "cannot write the screenshot, its folder does not exist: " + file.getFullPathName();
    if (! file.getParentDirectory().hasWriteAccess())
        return "cannot write the screenshot, its folder is read-only: " + file.getFullPathName();
    return {};
}

juce::String saveScreenshot (VeskProcessor& processor, const juce::File& file)
{
    if (const auto problem = screenshotProblem (file); problem.isNotEmpty())
        return problem;

    // The constructor applies the style; the snapshot draws the display under every control.
    VeskEditor editor (processor);
    const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);

    const auto png = [&image] (juce::OutputStream& out)
    { return juce::PNGImageFormat().writeImageToStream (image, out); };
    if (! writeWholeFile (file, png))
        return "cannot write the screenshot " + file.getFullPathName();
    return {};
}
} // namespace vesk::render
