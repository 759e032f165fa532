// The editor painted into an image: components need no window to be drawn, so this works without a display.
#include "Screenshot.h"

#include "editor/Editor.h"
#include "WriteProblem.h"
#include "editor/WholeFile.h"

namespace vesk::render
{
juce::String screenshotProblem (const juce::File& file)
{
    return writeProblem (file, "the screenshot");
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
    if (const auto written = writeWholeFile (file, png); written.failed())
        return "cannot write the screenshot " + file.getFullPathName() + ": " + written.getErrorMessage();
    return {};
}
} // namespace vesk::render
