// The cost of one frame of the editor: the display repaints 30 times a second, so a frame has 33 ms, shared in a
// DAW with everything else. The editor of a playing instrument (sixteen grains, some in the air, an impact
// glowing) is painted into an image with the software renderer: the display alone, and the whole window with
// its controls. Both are set against a reference drawing in the same run (one fill of the window and 100 short
// texts in the editor's face), since the machine is shared and absolute times are noisy. The summary gives each
// median per frame, as a share of the frame and as a multiple of the reference. paintDisplay and paintWindow draw
// all of it afresh, with nothing kept from the last frame: the cost of a frame that changes everything.
// paintFrames follows the playing instrument frame by frame and repaints what each frame changed, as the window
// does. With the one argument --profile, --profile-style-change or --profile-play it paints a fixed set of frames
// for callgrind instead (benchmarks/editor/callgrind.sh).
#include "editor/Editor.h"
#include "support/TableRow.h"
#include "support/RepaintRecorder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr double frameMilliseconds = 1000.0 / 30.0;

void set (VeskProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

/** An instrument with sixteen grains, played until grains are in the air just after an impact. */
std::unique_ptr<VeskProcessor> playingInstrument()
{
    auto processor = std::make_unique<VeskProcessor>();
    processor->setPlayConfigDetails (0, 2, rate, blockSize);
    processor->prepareToPlay (rate, blockSize);
    set (*processor, "run", 1.0f);
    set (*processor, "grains", 16.0f);
    set (*processor, "tempo", 240.0f);
    set (*processor, "agitation", 0.6f);
    set (*processor, "bounce", 1.0f);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    const auto inTheAir = [&processor]
    {
        int count = 0;
        for (auto& view : processor->grainViews)
            count += view.state.load() >= 2 ? 1 : 0;
        return count;
    };
    const auto playing = [&] { return inTheAir() >= 2 && processor->impactFlash.load() >= 0.5f; };
    for (int block = 0; block < 4000 && (block < 400 || ! playing()); ++block)
        processor->processBlock (buffer, midi);
    return processor;
}

juce::Image frameImage() { return juce::Image (juce::Image::ARGB, 1020, 1040, true, juce::SoftwareImageType()); }

void referenceDrawing (benchmark::State& state)
{
    auto image = frameImage();
    const auto font = monoFont (14.0f);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xFF1C2325));
        g.setColour (juce::Colour (0xFFE2DBCB));
        g.setFont (font);
        for (int i = 0; i < 100; ++i)
        {
            const juce::Rectangle<int> box (20 + (i % 10) * 98, 40 + (i / 10) * 96, 90, 20);
            g.drawText ("TEXT " + juce::String (i), box, juce::Justification::centred, true);
        }
        benchmark::DoNotOptimize (image.getPixelAt (1, 1));
    }
}
BENCHMARK (referenceDrawing)->Unit (benchmark::kMillisecond)->MinTime (1.0);

/** Shows a style, as the timer does when the player picks one. */
void showStyle (VeskEditor& editor, VeskProcessor& processor, int style)
{
    set (processor, "style", (float) style);
    editor.timerCallback();
}

/** Paints with `paint` in every style in turn, eight frames each, as a player switching styles would see them
    all. The first frame in a style, which paints that style's fixed layer, is left out: a player sees it once
    per change of style, and paintStyleChange times it on its own. */
template <typename Paint>
void measurePaint (benchmark::State& state, Paint paint)
{
    auto processor = playingInstrument();
    VeskEditor editor (*processor);
    auto image = frameImage();
    int frame = 0;
    for (auto _ : state)
    {
        if (frame++ % 8 == 0)
        {
            state.PauseTiming();
            showStyle (editor, *processor, frame / 8 % 4);
            juce::Graphics g (image);
            paint (editor, g);
            state.ResumeTiming();
        }

        juce::Graphics g (image);
        paint (editor, g);
        benchmark::DoNotOptimize (image.getPixelAt (500, 300));
    }
}

// A repaint of everything with nothing kept from the last frame: the display drawn afresh from the fixed layer,
// alone (paintDisplay) and with the controls (paintWindow).
void paintDisplay (benchmark::State& state)
{
    measurePaint (state, [] (VeskEditor& editor, juce::Graphics& g)
    {
        editor.forgetDisplay();
        editor.paint (g);
    });
}
BENCHMARK (paintDisplay)->Unit (benchmark::kMillisecond)->MinTime (1.0);

void paintWindow (benchmark::State& state)
{
    measurePaint (state, [] (VeskEditor& editor, juce::Graphics& g)
    {
        editor.forgetDisplay();
        editor.paintEntireComponent (g, true);
    });
}
BENCHMARK (paintWindow)->Unit (benchmark::kMillisecond)->MinTime (1.0);

/** The whole window in the frame just after a change of style. */
void paintStyleChange (benchmark::State& state)
{
    auto processor = playingInstrument();
    VeskEditor editor (*processor);
    auto image = frameImage();
    int frame = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        showStyle (editor, *processor, frame++ % 4);
        state.ResumeTiming();

        juce::Graphics g (image);
        editor.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (500, 300));
    }
}
BENCHMARK (paintStyleChange)->Unit (benchmark::kMillisecond)->MinTime (1.0);

/** The window of a playing instrument frame by frame, as the screen shows it: between two frames the instrument
    plays a thirtieth of a second; a frame is the timer's tick, which works out what changed, and one paint of the
    areas the editor and its controls asked to repaint, clipped to them, as the window's peer paints. */
struct PlayingWindow
{
    PlayingWindow() : processor (playingInstrument()), editor (*processor)
    {
        editor.setCachedComponentImage (recorder); // the editor owns it
        editor.setVisible (true);
    }

    void play()
    {
        for (int i = 0; i < 3; ++i) // 1536 samples, a thirtieth of a second at 48 kHz
            processor->processBlock (buffer, midi);
    }

    /** A new style, with its first frame: the whole window. */
    void show (int style)
    {
        showStyle (editor, *processor, style);
        recorder->repaint (editor, screen);
    }

    void frame()
    {
        editor.timerCallback();
        recorder->repaint (editor, screen);
    }

    std::unique_ptr<VeskProcessor> processor;
    VeskEditor editor;
    vesk::testing::RepaintRecorder* recorder = new vesk::testing::RepaintRecorder ({ 1020, 1040 });
    juce::Image screen = frameImage();
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
};

/** A frame of the playing window, in every style in turn, a second each. Playing between frames and the first
    frame of a style are not timed. */
void paintFrames (benchmark::State& state)
{
    PlayingWindow window;
    int frame = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        if (frame++ % 30 == 0)
            window.show (frame / 30 % 4);
        window.play();
        state.ResumeTiming();

        window.frame();
        benchmark::DoNotOptimize (window.screen.getPixelAt (500, 300));
    }
}
BENCHMARK (paintFrames)->Unit (benchmark::kMillisecond)->MinTime (1.0);

/** For callgrind, which counts instructions where timings are noisy: paints the whole window `frames` times, the
    display drawn afresh each time, in a function of its own so that `valgrind --tool=callgrind
    --toggle-collect='*profileFrames*'` counts these frames and nothing else. */
__attribute__ ((noinline)) void profileFrames (VeskEditor& editor, juce::Image& image, int frames)
{
    for (int frame = 0; frame < frames; ++frame)
    {
        juce::Graphics g (image);
        editor.forgetDisplay();
        editor.paintEntireComponent (g, true);
    }
}

/** For callgrind: frames of the playing window, in a function whose name the same filter matches. */
__attribute__ ((noinline)) void profileFramesOfPlay (PlayingWindow& window) { window.frame(); }

/** The frames of play callgrind.sh counts (--profile-play): a second in each style after its first frame. */
int profilePlay()
{
    PlayingWindow window;
    for (int style = 0; style < 4; ++style)
    {
        window.show (style);
        for (int frame = 0; frame < 30; ++frame)
        {
            window.play();
            profileFramesOfPlay (window);
        }
    }
    return 0;
}

/** The frames callgrind.sh counts: four in each style after its first (--profile), or only the first frame after
    each change of style (--profile-style-change). Warm-up frames come first, so that the framework's glyph cache
    is as it stays in a window open a while. */
int profile (bool styleChanges)
{
    auto processor = playingInstrument();
    VeskEditor editor (*processor);
    auto image = frameImage();
    const auto paintUncounted = [&editor, &image]
    {
        juce::Graphics g (image);
        editor.paintEntireComponent (g, true);
    };

    for (int round = 0; round < 8; ++round)
    {
        for (int style = 0; style < 4; ++style)
        {
            showStyle (editor, *processor, style);
            paintUncounted();
        }
    }

    for (int style = 0; style < 4; ++style)
    {
        showStyle (editor, *processor, style);
        if (styleChanges)
        {
            profileFrames (editor, image, 1);
            continue;
        }
        paintUncounted();
        profileFrames (editor, image, 4);
    }
    return 0;
}

/** Prints the usual table and keeps each benchmark's median CPU time, in milliseconds. */
class MedianReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[run.run_name.function_name] = run.GetAdjustedCPUTime();
    }

    std::map<std::string, double> medians;
};
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;

    if (argc == 2 && (std::string (argv[1]) == "--profile" || std::string (argv[1]) == "--profile-style-change"))
        return profile (std::string (argv[1]) == "--profile-style-change");
    if (argc == 2 && std::string (argv[1]) == "--profile-play")
        return profilePlay();

    std::vector<char*> arguments (argv, argv + argc);
    std::string repeat = "--benchmark_repetitions=7";
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    arguments.push_back (repeat.data());
    arguments.push_back (interleave.data());
    auto count = (int) arguments.size();
    benchmark::Initialize (&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments (count, arguments.data()))
        return 1;

    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();

    const auto reference = reporter.medians.find ("referenceDrawing");
    if (reference == reporter.medians.end() || reference->second <= 0.0)
        return 0;

    std::printf ("\nMedian CPU time per frame; the reference drawing: %.3f ms\n", reference->second);
    for (const auto& [name, milliseconds] : reporter.medians)
        if (name != "referenceDrawing")
            std::printf ("%-14s %7.3f ms = %5.1f %% of the 33.3 ms frame = %5.2f x the reference\n", name.c_str(),
                         milliseconds, 100.0 * milliseconds / frameMilliseconds, milliseconds / reference->second);
    std::printf ("Target: paintWindow at most 12 %% of the frame (4 ms)\n");
    if (const auto window = reporter.medians.find ("paintWindow"); window != reporter.medians.end())
        vesk::bench::tableRow ("%-17s %8.2f ms a frame   %6.1f %% of the frame      (target: at most 12 %%)",
                               "paintWindow", window->second, 100.0 * window->second / frameMilliseconds);

    // What a second of play costs the open window, against repainting all of it at every frame.
    const auto frames = reporter.medians.find ("paintFrames");
    const auto whole = reporter.medians.find ("paintWindow");
    if (frames != reporter.medians.end() && whole != reporter.medians.end() && whole->second > 0.0)
        std::printf ("paintFrames = %.2f x paintWindow (target: at most 0.5)\n", frames->second / whole->second);
    return 0;
}
