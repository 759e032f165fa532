// vesk-render --screenshot: the editor of the instrument as a render leaves it, painted without a display into a
// PNG of the window's size in the chosen style; a target that cannot be written is refused before any render.
#include "RenderOptions.h"
#include "Renderer.h"
#include "Screenshot.h"

#include "editor/Look.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

namespace
{
class Screenshot : public vesk::testing::WithTemporaryFolder
{
protected:
    /** Sets the instrument up from a command line and renders it, as the tool does. */
    void render (VeskProcessor& processor, const juce::StringArray& arguments)
    {
        vesk::render::Options options;
        ASSERT_EQ (vesk::render::parse (arguments, options), "");
        ASSERT_EQ (vesk::render::apply (options, processor), "");
        vesk::render::MidiInput input;
        const auto length = (juce::int64) (options.seconds * options.sampleRate);
        vesk::render::Renderer renderer (processor, input, options.sampleRate, options.blockSize, length);
        while (! renderer.finished())
            renderer.next();
    }
};
} // namespace

TEST_F (Screenshot, IsTheWindowAsTheRenderLeftItInTheChosenStyle)
{
    VeskProcessor processor;
    render (processor, { "--seconds", "3", "--seed", "5", "--set", "style=Future" });

    const auto file = folder.getChildFile ("tank.png");
    ASSERT_EQ (vesk::render::saveScreenshot (processor, file), "");

    const auto image = juce::ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 1020);
    EXPECT_EQ (image.getHeight(), 1040);
    const auto future = skin (3);
    EXPECT_EQ (image.getPixelAt (4, 1030), future.background); // below the accent strip and the controls
    EXPECT_EQ (image.getPixelAt (2, 400), future.accent);       // the accent strip down the left edge
    EXPECT_EQ (image.getPixelAt (60, 200), future.panel);       // inside the tank window
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false).size(), 1); // no temporary left behind
}

TEST_F (Screenshot, TheOptionTakesAPathAndABadTargetIsNamed)
{
    vesk::render::Options options;
    ASSERT_EQ (vesk::render::parse ({ "--screenshot", folder.getChildFile ("a.png").getFullPathName() }, options), "");
    EXPECT_EQ (options.screenshotFile, folder.getChildFile ("a.png"));
    EXPECT_TRUE (vesk::render::parse ({ "--screenshot" }, options).contains ("--screenshot needs a value"));

    EXPECT_EQ (vesk::render::screenshotProblem (folder.getChildFile ("a.png")), "");
    EXPECT_TRUE (vesk::render::screenshotProblem (folder).contains ("it is a folder"));
    EXPECT_TRUE (vesk::render::screenshotProblem (folder.getChildFile ("missing/a.png")).contains ("does not exist"));

    VeskProcessor processor;
    EXPECT_NE (vesk::render::saveScreenshot (processor, folder.getChildFile ("missing/a.png")), "");
    EXPECT_FALSE (folder.getChildFile ("missing").exists());
}
