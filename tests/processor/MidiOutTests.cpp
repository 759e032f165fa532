// Vesk MIDI: the same instrument as Vesk, which also sends the notes it plays. It sends exactly the notes Vesk's
// gate plays, to the sample, whatever the block size, the clock or the host's transport, with the same sound; every
// way a note can end sends its note-off where it ends; what it receives is never passed on; and its state is
// Vesk's. Vesk itself keeps sending nothing.
#include "ProcessorFixture.h"
#include "support/NotePairing.h"

#include <algorithm>
#include <functional>
#include <optional>

using vesk::testing::busy;
using vesk::testing::NotePairing;
using vesk::testing::Rig;
using vesk::testing::ScriptedPlayHead;
using vesk::testing::SentNote;
using vesk::testing::setParameter;

namespace
{
using Product = VeskProcessor::Product;

constexpr double rate = 48000.0;

/** A sample near `seconds` on which blocks of 1, 64 and 512 all start. */
juce::int64 boundary (double seconds)
{
    return (juce::int64) (seconds * rate) / 512 * 512;
}

juce::int64 sampleAt (double seconds)
{
    return (juce::int64) (seconds * rate);
}

/** The host's transport from a sample on: playing or stopped, at a timeline position that moves on with the
    samples while it plays. */
struct Stretch
{
    juce::int64 from;
    bool playing;
    juce::int64 position;
};

/** Busy play as a host drives it: the settings, the MIDI input at samples of the whole run, and the host's
    transport, whose changes fall on the boundaries of every block size tried. */
struct Session
{
    std::function<void (VeskProcessor&)> settings;
    std::vector<std::pair<juce::int64, juce::MidiMessage>> input; // in order
    std::vector<Stretch> transport;                                // empty: always playing, from 0
    juce::int64 length = sampleAt (10.0);
};

/** What one run of a session gave. */
struct Take
{
    std::vector<SentNote> gate;    // the notes the gate played, read sample by sample (runs in blocks of one)
    std::vector<juce::int64> cuts; // where the processor recorded that it cut the sounding note short
    NotePairing sent;              // the MIDI the processor returned
    long blocksWithMidi = 0;
    std::vector<float> audio;      // both channels, interleaved
};

Take play (Product product, const Session& session, int maximumBlock, const std::function<int()>& nextSize)
{
    Take take;
    take.audio.reserve ((size_t) session.length * 2);

    Rig rig (rate, maximumBlock, vesk::testing::testSeed, product);
    session.settings (rig.processor);
    ScriptedPlayHead host;
    host.bpm = 140.0;
    rig.processor.setPlayHead (&host);

    size_t nextInput = 0;
    for (juce::int64 start = 0; start < session.length;)
    {
        auto end = std::min (session.length, start + nextSize());
        const Stretch* stretch = nullptr;
        for (const auto& each : session.transport)
        {
            if (each.from <= start)
                stretch = &each;
            else
                end = std::min (end, each.from);
        }
        host.playing = stretch == nullptr || stretch->playing;
        host.timeInSamples = stretch == nullptr ? start
                                                : stretch->position + (stretch->playing ? start - stretch->from : 0);

        juce::MidiBuffer input;
        for (; nextInput < session.input.size() && session.input[nextInput].first < end; ++nextInput)
            input.addEvent (session.input[nextInput].second, (int) (session.input[nextInput].first - start));

        const int samples = (int) (end - start);
        const auto midi = rig.block (samples, input);
        const auto& record = rig.processor.lastBlockNotes();
        for (int k = 0; k < record.cutCount; ++k)
            take.cuts.push_back (start + record.cuts[(size_t) k]);

        // With one sample a block, the gate can be read at every sample: an impact starts a note (replacing the
        // one that sounds), and a note ends at the first sample at which the gate's level is 0.
        if (samples == 1)
        {
            const bool sounding = ! take.gate.empty() && take.gate.back().off < 0;
            if (record.count > 0)
            {
                if (sounding)
                    take.gate.back().off = start;
                take.gate.push_back ({ record.events[0].midi, start, -1 });
            }
            else if (sounding && rig.processor.gateLevel.load() == 0.0f)
            {
                take.gate.back().off = start;
            }
        }

        take.sent.read (midi, start, samples);
        take.blocksWithMidi += midi.isEmpty() ? 0 : 1;
        for (int i = 0; i < samples; ++i)
        {
            take.audio.push_back (rig.buffer.getSample (0, i));
            take.audio.push_back (rig.buffer.getSample (1, i));
        }
        start = end;
    }

    rig.processor.setPlayHead (nullptr);
    return take;
}

juce::String describe (const SentNote& note)
{
    return "note " + juce::String (note.number) + " from " + juce::String (note.on) + " to " + juce::String (note.off);
}

bool endsAt (const std::vector<SentNote>& notes, juce::int64 sample)
{
    return std::any_of (notes.begin(), notes.end(), [sample] (const SentNote& note) { return note.off == sample; });
}

/** Plays the session on Vesk in blocks of one, reading its gate, and on Vesk MIDI in blocks of 1, 64, 512 and of
    a size that changes every block: Vesk sends nothing, and Vesk MIDI sends exactly the gate's notes, to the
    sample, with the same sound, and records the same cuts as Vesk, each the end of a note it sent. Returns Vesk's
    take. */
Take expectTheGatesNotes (const Session& session)
{
    const auto reference = play (Product::vesk, session, 1, [] { return 1; });
    EXPECT_EQ (reference.blocksWithMidi, 0) << "Vesk sent MIDI";
    EXPECT_GT (reference.gate.size(), 20u) << "the session was not busy";

    juce::Random sizes (19);
    const std::vector<std::pair<const char*, std::function<int()>>> blockSizes {
        { "blocks of 1", [] { return 1; } },
        { "blocks of 64", [] { return 64; } },
        { "blocks of 512", [] { return 512; } },
        { "blocks of a changing size", [&sizes] { return 1 + sizes.nextInt (1000); } },
    };

    for (const auto& [name, nextSize] : blockSizes)
    {
        SCOPED_TRACE (name);
        const auto take = play (Product::veskMidi, session, 1024, nextSize);
        EXPECT_EQ (take.sent.faultCount(), 0) << take.sent.firstFaults();

        const auto& sent = take.sent.notes;
        EXPECT_EQ (sent.size(), reference.gate.size());
        for (size_t k = 0; k < std::min (sent.size(), reference.gate.size()); ++k)
            if (! (sent[k] == reference.gate[k]))
            {
                ADD_FAILURE() << "note " << k << " sent as " << describe (sent[k]) << ", played as "
                              << describe (reference.gate[k]);
                break;
            }

        EXPECT_EQ (take.cuts, reference.cuts);
        for (const auto cut : take.cuts)
            EXPECT_TRUE (endsAt (sent, cut)) << "no note-off at the cut at " << cut;

        const auto difference = std::mismatch (take.audio.begin(), take.audio.end(), reference.audio.begin(),
                                               reference.audio.end());
        EXPECT_TRUE (difference.first == take.audio.end())
            << "the sound differs from Vesk's from sample " << (difference.first - take.audio.begin()) / 2;
    }
    return reference;
}

juce::MidiMessage controller (int number, int value)
{
    return juce::MidiMessage::controllerEvent (1, number, value);
}
} // namespace

TEST (MidiOut, SendsTheGatesNotesOverTenSecondsOfBusyPlayWhateverTheBlockSize)
{
    // Short notes, so that gates run out between the impacts as well as being replaced by them.
    const auto take = expectTheGatesNotes ({ [] (VeskProcessor& processor)
                                             {
                                                 busy (processor);
                                                 setParameter (processor, "gate", 0.1f);
                                             },
                                             {},
                                             {} });
    const auto& notes = take.gate;
    EXPECT_TRUE (take.cuts.empty()) << "a note that ran its gate or was replaced counted as cut short";

    // Both ways a note ends in play must be in the session, or the comparison would not prove them.
    long replaced = 0, expired = 0;
    for (size_t k = 0; k + 1 < notes.size(); ++k)
        ++(notes[k].off == notes[k + 1].on ? replaced : expired);
    EXPECT_GT (replaced, 10) << "no note was replaced by the next";
    EXPECT_GT (expired, 10) << "no gate ran out before the next note";
}

TEST (MidiOut, SendsTheGatesNotesFollowingAMidiClockThatStopsAndRestarts)
{
    Session session { [] (VeskProcessor& processor)
                      {
                          busy (processor);
                          setParameter (processor, "midiClock", 1.0f);
                      },
                      {},
                      {} };

    // 150 BPM: a pulse every 800 samples; the clock runs on while the transport is stopped.
    std::vector<std::pair<juce::int64, juce::MidiMessage>> messages {
        { 100, juce::MidiMessage::midiStart() },
        { sampleAt (3.0) + 123, juce::MidiMessage::midiStop() },
        { sampleAt (4.0) + 45, juce::MidiMessage::midiContinue() },
        { sampleAt (5.0) + 301, controller (22, 127) },
        { sampleAt (5.5), controller (22, 0) },
        { sampleAt (6.5) + 7, juce::MidiMessage::midiStop() },
        { sampleAt (7.0) + 300, juce::MidiMessage::midiStart() },
        { sampleAt (8.5) + 99, controller (25, 0) },
        { sampleAt (9.0) + 1, controller (25, 127) },
        { sampleAt (9.5) + 17, controller (23, 127) },
    };
    for (juce::int64 pulse = 100; pulse < session.length; pulse += 800)
        messages.push_back ({ pulse, juce::MidiMessage::midiClock() });
    std::stable_sort (messages.begin(), messages.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
    session.input = messages;

    const auto take = expectTheGatesNotes (session);
    const std::vector<juce::int64> cuts { sampleAt (3.0) + 123, sampleAt (5.0) + 301, sampleAt (6.5) + 7,
                                          sampleAt (8.5) + 99 };
    for (const auto cut : cuts)
        EXPECT_TRUE (endsAt (take.gate, cut)) << "no note sounded into the stop or restart at " << cut;
    EXPECT_EQ (take.cuts, cuts) << "the starts and continue came while nothing sounded";
}

TEST (MidiOut, SendsTheGatesNotesFollowingAHostThatStopsJumpsAndRestarts)
{
    Session session { [] (VeskProcessor& processor)
                      {
                          busy (processor);
                          setParameter (processor, "sync", 1.0f);
                      },
                      {},
                      {
                          { 0, true, 0 },
                          { boundary (3.0), false, boundary (3.0) },       // stops
                          { boundary (4.0), true, boundary (3.0) },        // plays on from there
                          { boundary (6.0), true, boundary (20.0) },       // jumps ahead while playing
                          { boundary (8.0), false, boundary (22.0) },      // stops
                          { boundary (8.5), true, 0 },                     // starts again from the top
                      } };

    const auto take = expectTheGatesNotes (session);
    const std::vector<juce::int64> cuts { boundary (3.0), boundary (6.0), boundary (8.0) };
    for (const auto cut : cuts)
        EXPECT_TRUE (endsAt (take.gate, cut)) << "no note sounded into the stop or jump at " << cut;
    EXPECT_EQ (take.cuts, cuts) << "the plays came while nothing sounded";
}

TEST (MidiOut, EveryWayANoteEndsSendsItsNoteOffWhereItEnds)
{
    enum class Mode
    {
        internal,
        host,
        midiClock
    };

    /** What the case can change before its block: the processor, the host, and the block's input. */
    struct Context
    {
        VeskProcessor& processor;
        ScriptedPlayHead& host;
        juce::int64& hostOffset;
        juce::MidiBuffer& input;
    };

    struct Ending
    {
        const char* what;
        Mode mode;
        int sample; // where in the block the note-off must be
        std::function<void (Context&)> act;
        bool bypassed = false;
    };

    const auto set = [] (const char* id, float value)
    { return [id, value] (Context& c) { setParameter (c.processor, id, value); }; };
    const auto send = [] (juce::MidiMessage message)
    { return [message] (Context& c) { c.input.addEvent (message, 10); }; };

    const std::vector<Ending> endings {
        { "run switched off", Mode::internal, 0, set ("run", 0.0f) },
        { "Follow DAW switched on", Mode::internal, 0, set ("sync", 1.0f) },
        { "the grains changed", Mode::internal, 0, set ("grains", 5.0f) },
        { "a state loaded", Mode::internal, 0,
          [] (Context& c)
          {
              const auto state = vesk::testing::savedState (c.processor);
              c.processor.setStateInformation (state.getData(), (int) state.getSize());
          } },
        { "reset pressed", Mode::internal, 0, [] (Context& c) { c.processor.resetRequested = true; } },
        { "a new bank asked for", Mode::internal, 0, [] (Context& c) { c.processor.reseedRequested = true; } },
        { "prepared again", Mode::internal, 0, [] (Context& c) { c.processor.prepareToPlay (rate, 64); } },
        { "bypassed", Mode::internal, 0, [] (Context&) {}, true },
        { "controller 22 (restart)", Mode::internal, 10, send (controller (22, 127)) },
        { "controller 23 (new bank)", Mode::internal, 10, send (controller (23, 127)) },
        { "the host stopped", Mode::host, 0, [] (Context& c) { c.host.playing = false; } },
        { "the host's timeline jumped", Mode::host, 0, [] (Context& c) { c.hostOffset += 48000; } },
        { "MIDI stop", Mode::midiClock, 10, send (juce::MidiMessage::midiStop()) },
        { "MIDI start", Mode::midiClock, 10, send (juce::MidiMessage::midiStart()) },
        { "MIDI continue", Mode::midiClock, 10, send (juce::MidiMessage::midiContinue()) },
        { "controller 25 low (transport off)", Mode::midiClock, 10, send (controller (25, 0)) },
    };

    for (const auto& ending : endings)
    {
        SCOPED_TRACE (ending.what);
        Rig rig (rate, 64, vesk::testing::testSeed, Product::veskMidi);
        auto& processor = rig.processor;
        ScriptedPlayHead host;
        juce::int64 hostOffset = 0;
        processor.setPlayHead (&host);
        setParameter (processor, "run", 1.0f);
        setParameter (processor, "tempo", 240.0f);
        setParameter (processor, "sync", ending.mode == Mode::host ? 1.0f : 0.0f);
        setParameter (processor, "midiClock", ending.mode == Mode::midiClock ? 1.0f : 0.0f);

        NotePairing sent;
        juce::int64 start = 0;
        const auto block = [&] (juce::MidiBuffer input, bool bypassed)
        {
            // A MIDI clock pulse at the start of every block: 999 BPM, a sixteenth every 384 samples.
            if (ending.mode == Mode::midiClock)
                input.addEvent (start == 0 ? juce::MidiMessage::midiStart() : juce::MidiMessage::midiClock(), 0);
            host.timeInSamples = start + hostOffset;
            rig.buffer.setSize (2, 64, false, false, true);
            if (bypassed)
                processor.processBlockBypassed (rig.buffer, input);
            else
                processor.processBlock (rig.buffer, input);
            sent.read (input, start, 64);
            start += 64;
            return input;
        };

        // Play until a note has just started, so that it sounds well past the next block.
        size_t notesBefore = 0;
        while (start < sampleAt (20.0) && ! (sent.notes.size() > notesBefore && sent.sounding()))
        {
            notesBefore = sent.notes.size();
            block ({}, false);
        }
        ASSERT_TRUE (sent.sounding()) << "no note started";
        const auto note = sent.notes.size() - 1;

        juce::MidiBuffer input;
        Context context { processor, host, hostOffset, input };
        ending.act (context);
        const auto blockStart = start;
        const auto output = block (input, ending.bypassed);

        EXPECT_EQ (sent.faultCount(), 0) << sent.firstFaults();
        EXPECT_EQ (sent.notes[note].off, blockStart + ending.sample);
        EXPECT_FALSE (sent.sounding()) << "a note sounds after the block";
        const auto& record = processor.lastBlockNotes();
        EXPECT_EQ (std::vector<int> (record.cuts.begin(), record.cuts.begin() + record.cutCount),
                   std::vector<int> { ending.sample })
            << "the cut the block recorded";

        // Bypassed: the note-off, and then nothing.
        if (ending.bypassed)
        {
            EXPECT_EQ (output.getNumEvents(), 1);
            EXPECT_TRUE (block ({}, true).isEmpty());
        }
        processor.setPlayHead (nullptr);
    }
}

TEST (MidiOut, ANoteReplacedByOneOfTheSameNumberEndsJustBeforeItStartsAgain)
{
    // One note number for every grain, long notes and long bounces: impacts keep replacing a sounding 60 by 60.
    Rig rig (rate, 256, vesk::testing::testSeed, Product::veskMidi);
    busy (rig.processor);
    setParameter (rig.processor, "gate", 0.95f);
    rig.block (256);
    auto document = vesk::testing::stateXml (rig.processor);
    ASSERT_NE (document, nullptr);
    for (auto* grain : document->getChildByName ("Bank")->getChildIterator())
    {
        grain->setAttribute ("midi", 60);
        grain->setAttribute ("weight", 4);
    }
    vesk::testing::loadXml (rig.processor, *document);

    NotePairing sent;
    long offThenOn = 0;
    for (juce::int64 start = 0; start < sampleAt (6.0); start += 256)
    {
        const auto midi = rig.block (256);
        sent.read (midi, start, 256);

        std::optional<juce::MidiMessageMetadata> previous;
        for (const auto event : midi)
        {
            const auto message = event.getMessage();
            offThenOn += previous.has_value() && previous->samplePosition == event.samplePosition
                                 && previous->getMessage().isNoteOff() && message.isNoteOn()
                             ? 1
                             : 0;
            previous = event;
        }
    }

    EXPECT_EQ (sent.faultCount(), 0) << sent.firstFaults();
    EXPECT_GT (offThenOn, 5) << "no note was replaced by the next";
    for (const auto& note : sent.notes)
        EXPECT_EQ (note.number, 60);
}

TEST (MidiOut, PassesOnNothingOfWhatItReceives)
{
    for (const auto product : { Product::vesk, Product::veskMidi })
    {
        SCOPED_TRACE (product == Product::vesk ? "Vesk" : "Vesk MIDI");
        Rig rig (rate, 512, vesk::testing::testSeed, product);

        // Run is off, so nothing of its own: whatever comes back would be passed on.
        const juce::uint8 sysex[] = { 0xF0, 0x7D, 1, 2, 3, 0xF7 };
        juce::MidiBuffer input;
        input.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 5);
        input.addEvent (juce::MidiMessage::noteOff (1, 60), 50);
        input.addEvent (controller (20, 100), 60);
        input.addEvent (controller (7, 100), 61);
        input.addEvent (juce::MidiMessage::midiClock(), 70);
        input.addEvent (juce::MidiMessage::midiStart(), 71);
        input.addEvent (juce::MidiMessage::pitchWheel (1, 9000), 80);
        input.addEvent (juce::MidiMessage::programChange (1, 3), 90);
        input.addEvent (sysex, (int) sizeof (sysex), 100);

        const auto output = rig.block (512, input);
        EXPECT_TRUE (output.isEmpty()) << output.getNumEvents() << " events passed on";
    }
}

TEST (Products, AnswerWithTheirOwnNameAndMidiOutput)
{
    const struct
    {
        Product product;
        const char* name;
        bool sendsMidi;
    } products[] { { Product::vesk, "Vesk Standalone", false }, { Product::veskMidi, "Vesk MIDI", true } };

    for (const auto& each : products)
    {
        SCOPED_TRACE (each.name);
        VeskProcessor processor (each.product);
        EXPECT_EQ (processor.getName(), juce::String (each.name));
        EXPECT_EQ (processor.producesMidi(), each.sendsMidi);
        EXPECT_TRUE (processor.acceptsMidi());
        EXPECT_FALSE (processor.isMidiEffect());
    }
}

TEST (Products, AStateOfOneLoadsIntoTheOtherAndBackUnchanged)
{
    // A state with a note memory worth keeping: a phrase, a history and a drifting bank.
    Rig vesk;
    setParameter (vesk.processor, "run", 1.0f);
    setParameter (vesk.processor, "repeat", 1.0f);
    setParameter (vesk.processor, "drift", 0.3f);
    setParameter (vesk.processor, "style", 2.0f);
    vesk.run (sampleAt (6.0));
    const auto state = vesk::testing::savedState (vesk.processor);

    VeskProcessor midi (Product::veskMidi);
    midi.setStateInformation (state.getData(), (int) state.getSize());
    const auto fromMidi = vesk::testing::savedState (midi);
    EXPECT_EQ (fromMidi, state);

    VeskProcessor back;
    back.setStateInformation (fromMidi.getData(), (int) fromMidi.getSize());
    EXPECT_EQ (vesk::testing::savedState (back), state);
}
