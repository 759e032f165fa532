// vesk-render playing a score, in the test's own process: automation lanes that reach the parameters at the
// start of each block, and the host's transport that Follow DAW follows (its tempo, stops, plays and jumps),
// read from the processor and the simulation between blocks. Each render is set up from a command line, as the
// tool sets it up.
#include "RenderOptions.h"
#include "Renderer.h"

#include "processor/Parameters.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

namespace
{
using vesk::render::PlayedNote;
using vesk::render::Renderer;
using vesk::render::TempoChange;

constexpr double rate = 48000.0;
constexpr int block = 480; // 10 ms, so that the whole seconds the tests name fall on block starts

constexpr juce::int64 samples (double seconds)
{
    return (juce::int64) (seconds * rate + 0.5);
}

struct Take
{
    std::vector<PlayedNote> notes;
    std::vector<juce::int64> cuts;
    std::vector<TempoChange> tempo;
    std::vector<float> audio; // the left channel
};

using Watch = std::function<void (const VeskProcessor&, const Renderer&, juce::int64 blockStart)>;

/** Renders `arguments` (after a fixed seed, 48 kHz and blocks of 480) as vesk-render does, calling `watch` after
    every block. */
Take render (const juce::StringArray& arguments, const Watch& watch = {})
{
    juce::StringArray command { "--seed", "20261213", "--sample-rate", "48000", "--block", juce::String (block) };
    command.addArray (arguments);

    vesk::render::Options options;
    EXPECT_EQ (vesk::render::parse (command, options), "");
    VeskProcessor processor;
    EXPECT_EQ (vesk::render::apply (options, processor), "");
    vesk::render::Score score;
    EXPECT_EQ (score.automation.build (options.automation, processor), "");
    score.host = options.host;

    vesk::render::MidiInput input;
    Renderer renderer (processor, input, rate, block, samples (options.seconds), std::move (score));
    Take take;
    while (! renderer.finished())
    {
        const auto start = renderer.position();
        const auto& buffer = renderer.next();
        const auto* left = buffer.getReadPointer (0);
        take.audio.insert (take.audio.end(), left, left + buffer.getNumSamples());
        if (watch)
            watch (processor, renderer, start);
    }
    take.notes = renderer.notes();
    take.cuts = renderer.cuts();
    take.tempo = renderer.tempoMap();
    return take;
}

std::vector<std::pair<juce::int64, int>> notesBetween (const Take& take, juce::int64 from, juce::int64 to,
                                                       juce::int64 shift = 0)
{
    std::vector<std::pair<juce::int64, int>> notes;
    for (const auto& note : take.notes)
        if (note.start >= from && note.start < to)
            notes.emplace_back (note.start - shift, note.midi);
    return notes;
}

/** The notes of `take` from `from` on are those of `steady` from its start: the simulation started over there. */
void expectStartedOverAt (const Take& take, const Take& steady, juce::int64 from)
{
    const auto end = (juce::int64) steady.audio.size();
    const auto again = notesBetween (take, from, end, from);
    ASSERT_GT (again.size(), 2u);
    EXPECT_EQ (again, notesBetween (steady, 0, end - from));
}

double rms (const Take& take, double from, double to)
{
    double sum = 0.0;
    for (auto i = samples (from); i < samples (to); ++i)
        sum += (double) take.audio[(size_t) i] * take.audio[(size_t) i];
    return std::sqrt (sum / (double) (samples (to) - samples (from)));
}

float raw (const VeskProcessor& processor, const char* id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}
} // namespace

TEST (Score, LanesReachTheParametersAtTheStartOfEachBlock)
{
    struct Case
    {
        juce::StringArray arguments;
        const char* id;
        std::function<double (double)> expected; // the value at a block start, in seconds
    };
    const Case cases[] = {
        // A continuous value ramps in its own units (here hertz, on a skewed knob).
        { { "--automate", "cutoff=200@0", "--automate", "cutoff=8000@4" },
          vesk::ids::cutoff,
          [] (double t) { return 200.0 + 7800.0 * std::min (t, 4.0) / 4.0; } },
        // Before its first point a lane leaves the value it was set to; after its last the value holds.
        { { "--set", "delayMix=0.1", "--automate", "delayMix=0.9@3", "--automate", "delayMix=0.5@1" },
          vesk::ids::delayMix,
          [] (double t) { return t < 1.0 ? 0.1 : t < 3.0 ? 0.5 + 0.4 * (t - 1.0) / 2.0 : 0.9; } },
        // Whole numbers, choices and switches change at their points and never pass through values between.
        { { "--automate", "grains=4@1", "--automate", "grains=12@3" },
          vesk::ids::grains,
          [] (double t) { return t < 1.0 ? 8.0 : t < 3.0 ? 4.0 : 12.0; } },
        { { "--automate", "scale=Minor@2" }, vesk::ids::scale, [] (double t) { return t < 2.0 ? 2.0 : 1.0; } },
        { { "--automate", "run=off@3", "--automate", "run=on@5" },
          vesk::ids::run,
          [] (double t) { return t >= 3.0 && t < 5.0 ? 0.0 : 1.0; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        auto arguments = c.arguments;
        arguments.addArray ({ "--seconds", "6" });
        int blocks = 0;
        render (arguments,
                [&] (const VeskProcessor& processor, const Renderer&, juce::int64 start)
                {
                    const double t = (double) start / rate;
                    const double expected = c.expected (t);
                    EXPECT_NEAR (raw (processor, c.id), expected, 2e-6 * std::max (1.0, expected))
                        << "at " << t << " s";
                    ++blocks;
                });
        EXPECT_EQ (blocks, 600);
    }
}

TEST (Score, AScaleLaneBuildsTheNewBankWhereItChanges)
{
    const auto steady = render ({ "--seconds", "6" });
    std::vector<int> scaleAtBlock;
    const auto changed = render ({ "--seconds", "6", "--automate", "scale=Minor@2" },
                                 [&] (const VeskProcessor& processor, const Renderer&, juce::int64 start)
                                 {
                                     const auto& engine = processor.simulation().engine;
                                     if (start == samples (2.0) - block || start == samples (2.0))
                                         scaleAtBlock.push_back (engine.scale);
                                 });

    EXPECT_EQ (scaleAtBlock, (std::vector<int> { 2, 1 })) << "the bank is rebuilt in the block that starts at 2 s";
    EXPECT_EQ (notesBetween (changed, 0, samples (2.0)), notesBetween (steady, 0, samples (2.0)));
    EXPECT_EQ (changed.cuts, (std::vector<juce::int64> { samples (2.0) })) << "the change restarts the grains";

    // C major pentatonic before, C minor after.
    const std::set<int> pentatonic { 0, 2, 4, 7, 9 }, minor { 0, 2, 3, 5, 7, 8, 10 };
    std::set<int> after;
    for (const auto& note : changed.notes)
    {
        EXPECT_EQ ((note.start < samples (2.0) ? pentatonic : minor).count (note.midi % 12), 1u)
            << "note " << note.midi << " at " << note.start;
        if (note.start >= samples (2.0))
            after.insert (note.midi % 12);
    }
    EXPECT_TRUE (after.count (3) + after.count (5) + after.count (8) + after.count (10) > 0)
        << "some note after the change is outside the pentatonic scale";
}

TEST (Score, RunOffSilencesTheInstrumentAfterItsTailsAndRunOnPlaysAgain)
{
    const auto take = render ({ "--seconds", "7", "--automate", "run=off@3", "--automate", "run=on@5" });

    EXPECT_TRUE (notesBetween (take, samples (3.0), samples (5.0)).empty());
    EXPECT_GT (notesBetween (take, 0, samples (3.0)).size(), 3u);
    EXPECT_GT (notesBetween (take, samples (5.0), samples (7.0)).size(), 2u);

    // The reverb rings on after the last note, falling by some 35 dB a second; 1.5 s later it is 60 dB down.
    const double playing = rms (take, 1.0, 3.0);
    EXPECT_LT (rms (take, 4.5, 5.0), playing * 1e-3);
    EXPECT_GT (rms (take, 5.5, 7.0), playing * 0.3);
}

TEST (Score, FollowingAHostAt90BpmPlaysWhatTheInternalTempoPlaysAt90)
{
    const juce::StringArray ways[] = {
        { "--set", "sync=on", "--host-tempo", "90@0" },
        { "--set", "sync=on", "--set", "tempo=90" }, // the host's tempo starts as the internal one
        { "--set", "sync=on", "--set", "tempo=200", "--host-tempo", "90@0" },
    };

    const auto first = render ({ "--seconds", "5", "--set", "tempo=90" });
    ASSERT_GT (first.notes.size(), 4u);
    for (const auto& way : ways)
    {
        SCOPED_TRACE (way.joinIntoString (" "));
        auto arguments = way;
        arguments.addArray ({ "--seconds", "5" });
        const auto take = render (arguments);
        EXPECT_EQ (notesBetween (take, 0, samples (5.0)), notesBetween (first, 0, samples (5.0)));
        EXPECT_TRUE (take.audio == first.audio);
        ASSERT_EQ (take.tempo.size(), 1u);
        EXPECT_EQ (take.tempo[0].bpm, 90.0);
    }
}

TEST (Score, AHostTempoChangeMovesTheReleaseClockFromThereOn)
{
    // A grain is called every quarter note: every 0.5 s at 120 BPM, every second at 60.
    const auto releases = [] (const juce::StringArray& arguments)
    {
        std::vector<juce::int64> found;
        double countdown = 0.0;
        auto withLength = arguments;
        withLength.addArray ({ "--seconds", "7", "--set", "sync=on" });
        const auto take = render (withLength,
                                  [&] (const VeskProcessor& processor, const Renderer&, juce::int64 start)
                                  {
                                      const auto now = processor.simulation().countdown;
                                      if (now > countdown)
                                          found.push_back (start);
                                      countdown = now;
                                  });
        return std::make_pair (found, take);
    };

    const auto [steadyReleases, steady] = releases ({});
    const auto [changedReleases, changed] = releases ({ "--host-tempo", "60@2" });

    EXPECT_EQ (notesBetween (changed, 0, samples (2.0)), notesBetween (steady, 0, samples (2.0)));
    ASSERT_EQ (changed.tempo.size(), 2u) << "the notes file's tempo map";
    EXPECT_EQ (changed.tempo[0].seconds, 0.0);
    EXPECT_EQ (changed.tempo[0].bpm, 120.0);
    EXPECT_EQ (changed.tempo[1].seconds, 2.0);
    EXPECT_EQ (changed.tempo[1].bpm, 60.0);
    EXPECT_TRUE (changed.cuts.empty()) << "a change of tempo restarts nothing";

    for (size_t k = 1; k < steadyReleases.size(); ++k)
        EXPECT_NEAR (steadyReleases[k] - steadyReleases[k - 1], samples (0.5), block);

    // The release that is due when the tempo changes comes later; every one after it a second apart.
    ASSERT_GT (changedReleases.size(), 8u);
    size_t k = 1;
    for (; changedReleases[k] < samples (2.0); ++k)
        EXPECT_NEAR (changedReleases[k] - changedReleases[k - 1], samples (0.5), block);
    for (++k; k < changedReleases.size(); ++k)
        EXPECT_NEAR (changedReleases[k] - changedReleases[k - 1], samples (1.0), block);
}

TEST (Score, AHostStopSilencesWithinABlockAndPlayStartsAgainFromAFullTank)
{
    const auto steady = render ({ "--seconds", "6", "--set", "sync=on", "--set", "gate=0.95" });

    // A block start well inside a note that sounds for a while; the stop falls 200 samples before it.
    juce::int64 stopBlock = -1;
    for (size_t k = 0; k + 1 < steady.notes.size() && stopBlock < 0; ++k)
    {
        const auto& note = steady.notes[k];
        const auto end = std::min (steady.notes[k + 1].start, note.start + (juce::int64) (note.gate * rate));
        const auto candidate = (note.start / block + 2) * block;
        if (note.start > samples (0.5) && candidate + block < end)
            stopBlock = candidate;
    }
    ASSERT_GT (stopBlock, 0) << "no note long enough to stop inside";
    const auto playBlock = stopBlock + samples (1.0);

    std::map<juce::int64, float> levelAfter;
    bool tankFullWhileStopped = true;
    bool timelineStoodStill = true;
    const auto seconds = [] (juce::int64 sample) { return juce::String ((double) sample / rate, 6); };
    const auto stopped = render (
        { "--seconds", "6", "--set", "sync=on", "--set", "gate=0.95", "--host-stop", seconds (stopBlock - 200),
          "--host-play", seconds (playBlock) },
        [&] (const VeskProcessor& processor, const Renderer& renderer, juce::int64 start)
        {
            levelAfter[start] = processor.gateLevel.load();
            if (start >= stopBlock && start < playBlock)
            {
                for (const auto& voice : processor.simulation().voices)
                    tankFullWhileStopped = tankFullWhileStopped && voice.state == vesk::Runtime::Voice::Idle;
                timelineStoodStill = timelineStoodStill && renderer.host().position() == stopBlock;
            }
        });

    EXPECT_GT (levelAfter[stopBlock - block], 0.0f) << "the note sounds through the block in which the stop falls";
    EXPECT_EQ (levelAfter[stopBlock], 0.0f) << "and is silent from the next block on";
    EXPECT_EQ (stopped.cuts, (std::vector<juce::int64> { stopBlock }));
    EXPECT_TRUE (tankFullWhileStopped);
    EXPECT_TRUE (timelineStoodStill) << "the host's position advances only while it plays";

    EXPECT_EQ (notesBetween (stopped, 0, stopBlock), notesBetween (steady, 0, stopBlock));
    EXPECT_TRUE (notesBetween (stopped, stopBlock, playBlock).empty());
    expectStartedOverAt (stopped, steady, playBlock);
}

TEST (Score, AJumpOfTheHostsTimelineStartsOverAndALocateToWhereItStandsDoesNot)
{
    const auto steady = render ({ "--seconds", "6", "--set", "sync=on" });
    const auto jump = samples (2.5);

    struct Case
    {
        const char* locate;
        bool startsOver;
    };
    const Case cases[] = {
        { "2.5=10", true },  // forward
        { "2.5=0.5", true }, // back
        { "2.5=2.5", false }, // where the playing timeline is at that moment anyway
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.locate);
        const auto take = render ({ "--seconds", "6", "--set", "sync=on", "--host-locate", c.locate });
        EXPECT_EQ (notesBetween (take, 0, jump), notesBetween (steady, 0, jump));
        if (c.startsOver)
        {
            expectStartedOverAt (take, steady, jump);
            EXPECT_EQ (take.cuts, (std::vector<juce::int64> { jump }));
        }
        else
        {
            EXPECT_EQ (take.notes.size(), steady.notes.size());
            EXPECT_TRUE (take.audio == steady.audio);
            EXPECT_TRUE (take.cuts.empty());
        }
    }
}
