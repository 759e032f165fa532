// vesk-render following MIDI, in the test's own process: how a MIDI file's messages are placed on samples
// (tempo changes, escaped real-time bytes, damaged files), and what the instrument does with them when the
// render's own block loop delivers them (grains released on the clock's sixteenth ticks, a stop ending the
// sounding note at its sample, a continue starting over), read from the simulation between blocks.
#include "MidiFiles.h"
#include "MidiInput.h"
#include "NotesFile.h"
#include "RenderOptions.h"
#include "Renderer.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>

namespace
{
using namespace vesk::testing;
using vesk::render::MidiInput;
using vesk::render::Renderer;
using vesk::render::TimedMessage;

constexpr double rate = 48000.0;

class Following : public vesk::testing::WithTemporaryFolder
{
protected:
    juce::File file (const std::vector<juce::MidiMessageSequence>& tracks, int format = 1)
    {
        return writeMidiFile (folder.getChildFile ("in" + juce::String (++files) + ".mid"), tracks, format);
    }

    /** Every message of the file, as the render would deliver them. */
    static std::vector<TimedMessage> everything (MidiInput& input)
    {
        std::vector<TimedMessage> messages;
        input.due (std::numeric_limits<juce::int64>::max(), messages);
        return messages;
    }

    int files = 0;
};

/** An instrument set up as vesk-render sets it up, from a fixed seed. */
std::unique_ptr<VeskProcessor> instrument (std::vector<std::pair<juce::String, juce::String>> settings)
{
    vesk::render::Options options;
    options.seed = 20261213u;
    options.assignments = std::move (settings);

    auto processor = std::make_unique<VeskProcessor>();
    const auto error = vesk::render::apply (options, *processor);
    EXPECT_TRUE (error.isEmpty()) << error;
    return processor;
}

/** A 100 BPM song: its tempo, then a clock track (start and pulses), and `transport` in a track before it,
    so that a message at the tick of a pulse reaches the instrument before the pulse. One tick is 300 samples
    at 48 kHz, one pulse 1200. */
std::vector<juce::MidiMessageSequence> songAt100 (int quarters, const juce::MidiMessageSequence& transport = {})
{
    return { tempoTrack ({ { 0.0, 100.0 } }), transport, clockTrack (quarters) };
}
} // namespace

TEST_F (Following, TempoChangesPlaceEveryPulseAtItsSampleAndTheInstrumentMeasuresEachTempo)
{
    // 120 BPM for a quarter note, 60 for the next, 200 for the third; the clock in a track of its own.
    for (const bool escapedBytes : { true, false })
    {
        SCOPED_TRACE (escapedBytes ? "pulses stored as escaped packets" : "pulses stored as raw bytes");
        const auto song = file ({ tempoTrack ({ { 0.0, 120.0 }, { 96.0, 60.0 }, { 192.0, 200.0 } }),
                                  clockTrack (3, escapedBytes) });

        MidiInput input;
        ASSERT_EQ (input.read (song, rate), "");
        const auto messages = everything (input);
        ASSERT_EQ (messages.size(), 1u + 72u);
        EXPECT_TRUE (messages[0].message.isMidiStart());
        EXPECT_EQ (messages[0].sample, 0);

        // A pulse every 1000 samples at 120 BPM, every 2000 at 60 and every 600 at 200.
        for (int pulse = 0; pulse < 72; ++pulse)
        {
            const int quarter = pulse / 24, step = pulse % 24;
            const juce::int64 expected = quarter == 0   ? 1000 * step
                                         : quarter == 1 ? 24000 + 2000 * step
                                                        : 72000 + 600 * step;
            const auto& m = messages[(size_t) pulse + 1];
            EXPECT_TRUE (m.message.isMidiClock()) << "pulse " << pulse;
            EXPECT_EQ (m.sample, expected) << "pulse " << pulse;
        }

        ASSERT_EQ (input.tempo().size(), 3u);
        EXPECT_DOUBLE_EQ (input.tempo()[1].seconds, 0.5);
        EXPECT_DOUBLE_EQ (input.tempo()[2].seconds, 1.5);
        EXPECT_NEAR (input.tempo()[2].bpm, 200.0, 1e-9);

        const auto processor = instrument ({ { "midiClock", "on" } });
        MidiInput delivered;
        ASSERT_EQ (delivered.read (song, rate), "");
        Renderer renderer (*processor, delivered, rate, 512, 72000 + 600 * 24);
        while (! renderer.finished())
            renderer.next();

        ASSERT_TRUE (renderer.measuredTempo().has_value());
        EXPECT_NEAR (renderer.measuredTempo()->getStart(), 60.0, 1e-3);
        EXPECT_NEAR (renderer.measuredTempo()->getEnd(), 200.0, 1e-3);
        EXPECT_EQ (renderer.pulsesDelivered(), 72);
    }
}

TEST_F (Following, EscapedPacketsBecomeTheMessagesTheyCarryAndKeepTheTimeOfWhatFollows)
{
    // No tempo event: the standard's 120 BPM, so one tick is 250 samples.
    juce::MidiMessageSequence track;
    track.addEvent (escaped (0xfa, 0.0));
    track.addEvent (escaped (0xf8, 0.0));
    // The writer puts the length after 0xF0 itself: this is F0 03 43 12 00, a system-exclusive message split in two.
    const juce::uint8 sysexStart[] = { 0xf0, 0x43, 0x12, 0x00 };
    track.addEvent (juce::MidiMessage (sysexStart, 4, 2.0));
    const juce::uint8 sysexEnd[] = { 0xf7, 0x03, 0x01, 0x02, 0xf7 };
    track.addEvent (juce::MidiMessage (sysexEnd, 5, 4.0));
    const juce::uint8 sysex[] = { 0xf0, 0x7e, 0x01, 0xf7 }; // a whole one
    track.addEvent (juce::MidiMessage (sysex, 4, 6.0));
    track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 8.0);
    const juce::uint8 songPosition[] = { 0xf7, 0x03, 0xf2, 0x10, 0x00 };
    track.addEvent (juce::MidiMessage (songPosition, 5, 12.0));
    track.addEvent (juce::MidiMessage::controllerEvent (3, 22, 127), 16.0);
    track.addEvent (escaped (0xfc, 20.0));
    const juce::uint8 twoPulses[] = { 0xf7, 0x02, 0xf8, 0xf8 };
    track.addEvent (juce::MidiMessage (twoPulses, 4, 24.0));
    track.addEvent (juce::MidiMessage::controllerEvent (1, 20, 5), 28.0);

    MidiInput input;
    ASSERT_EQ (input.read (file ({ track }, 0), rate), "");
    const auto messages = everything (input);

    const std::vector<std::pair<juce::int64, std::vector<juce::uint8>>> expected = {
        { 0, { 0xfa } },          { 0, { 0xf8 } },    { 1500, { 0xf0, 0x7e, 0x01, 0xf7 } },
        { 2000, { 0x90, 60, 90 } }, { 3000, { 0xf2, 0x10, 0x00 } },
        { 4000, { 0xb2, 22, 127 } }, { 5000, { 0xfc } }, { 6000, { 0xf8 } },         { 6000, { 0xf8 } },
        { 7000, { 0xb0, 20, 5 } },
    };
    ASSERT_EQ (messages.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE ("message " + juce::String ((int) i));
        EXPECT_EQ (messages[i].sample, expected[i].first);
        const auto* raw = messages[i].message.getRawData();
        EXPECT_EQ (std::vector<juce::uint8> (raw, raw + messages[i].message.getRawDataSize()), expected[i].second);
    }
}

TEST_F (Following, AGeneratedClockReplacesTheFilesPulsesAndKeepsEverythingElseInOrderWhateverTheBlocks)
{
    // The file: a start and pulses at 120 BPM (one every 1000 samples), and controller 22 at tick 24 (6000
    // samples), where the generated 100 BPM clock also has a pulse (one every 1200).
    auto song = clockTrack (2);
    song.addEvent (juce::MidiMessage::controllerEvent (1, 22, 127), 24.0);
    const auto songFile = file ({ song }, 0);

    const auto expected = []
    {
        std::vector<std::pair<juce::int64, juce::String>> order { { 0, "start" }, { 0, "start" } };
        for (juce::int64 sample = 0; sample < 13000; sample += 1200)
        {
            if (sample == 6000)
                order.emplace_back (6000, "controller"); // the file's message before the pulse that shares its sample
            order.emplace_back (sample, "pulse");
        }
        return order;
    }();

    for (const int block : { 1, 64, 13000 })
    {
        SCOPED_TRACE ("blocks of " + juce::String (block));
        MidiInput input;
        ASSERT_EQ (input.read (songFile, rate), "");
        input.addClock (100.0, rate);

        std::vector<std::pair<juce::int64, juce::String>> order;
        std::vector<TimedMessage> due;
        for (juce::int64 start = 0; start < 13000; start += block)
        {
            input.due (std::min<juce::int64> (start + block, 13000), due);
            for (const auto& m : due)
            {
                EXPECT_GE (m.sample, start) << "delivered a block late";
                const auto* kind = m.message.isMidiStart() ? "start" : m.message.isMidiClock() ? "pulse" : "controller";
                order.emplace_back (m.sample, kind);
            }
        }
        EXPECT_EQ (order, expected);
        EXPECT_EQ (input.tempo().size(), 1u);
        EXPECT_EQ (input.tempo().front().bpm, 100.0);
    }
}

TEST_F (Following, EveryCutShortCopyOfAGoodFileIsRefusedAsTruncated)
{
    const auto whole = midiFileBytes ({ tempoTrack ({ { 0.0, 100.0 } }), clockTrack (1) });
    const auto copy = folder.getChildFile ("cut.mid");

    MidiInput good;
    ASSERT_TRUE (copy.replaceWithData (whole.getData(), whole.getSize()));
    ASSERT_EQ (good.read (copy, rate), "");

    for (size_t size = 0; size < whole.getSize(); ++size)
    {
        SCOPED_TRACE ("the first " + juce::String ((int) size) + " bytes");
        ASSERT_TRUE (copy.deleteFile() && copy.create() && copy.appendData (whole.getData(), size));
        MidiInput input;
        const auto error = input.read (copy, rate);
        EXPECT_TRUE (error.startsWith (size < 4 ? "not a standard MIDI file" : "truncated MIDI file")) << error;
        EXPECT_TRUE (everything (input).empty());
    }
}

TEST_F (Following, AClockReleasesGrainsOnlyOnItsSixteenthNoteTicks)
{
    // Clock randomness at its fullest gives waits of one, two, three … sixteenths, so releases fall on every
    // kind of step, not only on quarter notes. Blocks of one sample let the test see the sample of each.
    const auto processor = instrument ({ { "midiClock", "on" }, { "random", "1" } });
    MidiInput input;
    ASSERT_EQ (input.read (file (songAt100 (8)), rate), "");
    Renderer renderer (*processor, input, rate, 1, (juce::int64) (4.0 * rate));

    std::vector<juce::int64> releases;
    auto clockState = processor->simulation().clock.rng;
    auto countdown = processor->simulation().countdown;
    while (! renderer.finished())
    {
        renderer.next();
        const auto& simulation = processor->simulation();
        if (simulation.clock.rng != clockState || simulation.countdown > countdown)
            releases.push_back (renderer.position() - 1);
        clockState = simulation.clock.rng;
        countdown = simulation.countdown;
    }

    ASSERT_GT (releases.size(), 8u);
    std::set<juce::int64> sixteenthsInTheBeat;
    for (const auto sample : releases)
    {
        // Pulses fall every 1200 samples; pulses 1, 7, 13, … (every sixth from the first) are the ticks.
        EXPECT_EQ (sample % 1200, 0) << "a release at sample " << sample << " between pulses";
        EXPECT_EQ (sample / 1200 % 6, 0) << "a release on pulse " << sample / 1200 + 1 << ", not a tick";
        sixteenthsInTheBeat.insert (sample / 1200 / 6 % 4);
    }
    EXPECT_GT (sixteenthsInTheBeat.size(), 1u) << "the releases all fell on quarter notes";
    EXPECT_EQ (releases.front(), 0) << "pulse 1 comes with the start";

    ASSERT_TRUE (renderer.measuredTempo().has_value());
    EXPECT_FLOAT_EQ ((float) renderer.measuredTempo()->getStart(), 100.0f);
    EXPECT_FLOAT_EQ ((float) renderer.measuredTempo()->getEnd(), 100.0f);
}

TEST_F (Following, AStopEndsTheSoundingNoteAtItsSampleAndAContinuePlaysFromTheTopAgain)
{
    const juce::int64 length = (juce::int64) (5.0 * rate);
    const auto play = [&] (const juce::MidiMessageSequence& transport, juce::int64 watched)
    {
        struct Take
        {
            std::vector<vesk::render::PlayedNote> notes;
            std::vector<juce::int64> cuts;
            float levelBefore = -1.0f, levelAt = -1.0f; // the note's level at samples watched - 1 and watched
        } take;

        const auto processor = instrument ({ { "midiClock", "on" }, { "gate", "0.95" } });
        MidiInput input;
        EXPECT_EQ (input.read (file (songAt100 (9, transport)), rate), "");
        Renderer renderer (*processor, input, rate, 1, length);
        while (! renderer.finished())
        {
            renderer.next();
            if (renderer.position() == watched)
                take.levelBefore = processor->gateLevel.load();
            if (renderer.position() == watched + 1)
                take.levelAt = processor->gateLevel.load();
        }
        take.notes = renderer.notes();
        take.cuts = renderer.cuts();
        return take;
    };

    // Without a stop: find a note that sounds for a while, and stop on a tick (300 samples) well inside it.
    const auto steady = play ({}, -1);
    juce::int64 stop = -1;
    for (size_t k = 0; k + 1 < steady.notes.size() && stop < 0; ++k)
    {
        const auto& note = steady.notes[k];
        const auto end = std::min (steady.notes[k + 1].start, note.start + (juce::int64) (note.gate * rate));
        const auto candidate = (note.start / 300 + 2) * 300;
        if (note.start > (juce::int64) rate / 2 && candidate + 300 < end)
            stop = candidate;
    }
    ASSERT_GT (stop, 0) << "no note long enough to stop inside";

    // Continue a second later, on a pulse: the continue comes first, so that pulse is the first tick.
    const auto resume = (stop / 1200 + 40) * 1200;
    juce::MidiMessageSequence transport;
    transport.addEvent (escaped (0xfc, (double) stop / 300));
    transport.addEvent (escaped (0xfb, (double) resume / 300));
    const auto stopped = play (transport, stop);

    EXPECT_GT (stopped.levelBefore, 0.0f) << "the note sounds until the stop";
    EXPECT_EQ (stopped.levelAt, 0.0f) << "and is silent from the stop's own sample";
    EXPECT_EQ (stopped.cuts, (std::vector<juce::int64> { stop })) << "the start and the continue find no note";

    std::vector<std::pair<juce::int64, int>> before, afterContinue, steadyBefore, fromTheTop;
    for (const auto& note : stopped.notes)
    {
        EXPECT_TRUE (note.start < stop || note.start >= resume) << "a note at " << note.start << " while stopped";
        (note.start < stop ? before : afterContinue).emplace_back (note.start, note.midi);
    }
    for (const auto& note : steady.notes)
    {
        if (note.start < stop)
            steadyBefore.emplace_back (note.start, note.midi);
        if (note.start + resume < length)
            fromTheTop.emplace_back (note.start + resume, note.midi);
    }
    EXPECT_EQ (before, steadyBefore);

    // A continue starts over like a start: the same notes at the same distances from it.
    ASSERT_GT (afterContinue.size(), 2u);
    EXPECT_EQ (afterContinue, fromTheTop);

    // And the MIDI file of the notes ends the stopped note at the stop.
    const auto notes = vesk::render::notesAsMidi (stopped.notes, stopped.cuts, { { 0.0, 100.0 } }, rate, length);
    auto track = *notes.getTrack (0);
    for (auto* event : track)
        event->message.setTimeStamp (event->message.getTimeStamp() / 960.0 * 0.6); // ticks to seconds at 100 BPM
    bool endedAtTheStop = false;
    for (const auto* event : track)
        if (event->message.isNoteOff() && std::abs (event->message.getTimeStamp() * rate - (double) stop) < 1.0)
            endedAtTheStop = true;
    EXPECT_TRUE (endedAtTheStop);
}

TEST (NotesFile, NotesLandOnTheBeatsOfTheTempoTheyFollowedAndEndWhereTheyWereCut)
{
    // 120 BPM for a second, then 60: a note at 1.5 s is on beat 3 (two beats, then half of a slower one).
    const std::vector<vesk::render::PlayedNote> notes = { { 24000, 60, 0.25 },
                                                          { 72000, 62, 1.0 },
                                                          { 120000, 64, 0.1 } };
    const std::vector<juce::int64> cuts = { 72000, 96000 };
    auto file = vesk::render::notesAsMidi (notes, cuts, { { 0.0, 120.0 }, { 1.0, 60.0 } }, rate, 144000);

    std::vector<std::pair<double, int>> beatsOn, beatsOff;
    for (const auto* event : *file.getTrack (0))
    {
        const auto beat = event->message.getTimeStamp() / 960.0;
        if (event->message.isNoteOn())
            beatsOn.emplace_back (beat, event->message.getNoteNumber());
        else if (event->message.isNoteOff())
            beatsOff.emplace_back (beat, event->message.getNoteNumber());
    }
    EXPECT_EQ (beatsOn, (std::vector<std::pair<double, int>> { { 1.0, 60 }, { 2.5, 62 }, { 3.5, 64 } }));
    // The first note's gate ends on its own; the cut at its successor's start only cuts earlier notes; the
    // second is cut at 2 s (beat 3); the third ends with its gate.
    EXPECT_EQ (beatsOff, (std::vector<std::pair<double, int>> { { 1.5, 60 }, { 3.0, 62 }, { 3.6, 64 } }));

    file.convertTimestampTicksToSeconds();
    EXPECT_NEAR (file.getTrack (0)->getEndTime(), 3.0, 1e-9) << "the tempo events are in the file";
}
