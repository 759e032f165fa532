// The block loop as a host drives it: the three clocks, the restart rules, MIDI handled at its sample, the note
// gate, bypass, and the same audio whatever the host's block size.
#include "ProcessorFixture.h"

#include "simulation/Random.h"

using vesk::testing::anyGrainMoving;
using vesk::testing::Rig;
using vesk::testing::ScriptedPlayHead;
using vesk::testing::setParameter;

namespace
{
// All expected tank times below are a sample count divided by this rate, such as 512 / 48000 ≈
// 0.0107 s for one block; the tolerance of 1 / 240 s used with them is 200 samples at this rate.
constexpr double rate = 48000.0;

// Builds a MIDI buffer from message and sample-position pairs, so a test can place each event at
// an exact sample inside the next block.
juce::MidiBuffer events (std::initializer_list<std::pair<juce::MidiMessage, int>> list)
{
    juce::MidiBuffer buffer;
    for (const auto& [message, position] : list)
        buffer.addEvent (message, position);
    return buffer;
}

// Every controller from this helper goes out on channel 1.
juce::MidiMessage controller (int number, int value)
{
    return juce::MidiMessage::controllerEvent (1, number, value);
}
} // namespace

// With the internal clock and run off, the output must stay exactly zero for all 50 blocks, not
// merely quiet, and the tank clock must not move.
TEST (BlockLoop, InternalClockWithRunOffIsSilentAndStillThenRunRestarts)
{
    Rig rig;
    for (int block = 0; block < 50; ++block)
    {
        rig.block (512);
        ASSERT_EQ (rig.buffer.getMagnitude (0, 512), 0.0f);
    }
    EXPECT_FALSE (anyGrainMoving (rig.processor));
    EXPECT_EQ (rig.tankTime(), 0.0);
    EXPECT_FALSE (rig.processor.running.load());

    setParameter (rig.processor, "run", 1.0f);
    rig.block (512);
    EXPECT_TRUE (rig.processor.running.load());
    EXPECT_TRUE (anyGrainMoving (rig.processor)) << "the first step after a restart calls a grain";
    // One block after switching run on, the tank time is one block's worth, which shows the switch
    // restarted the simulation from zero rather than resuming an older time.
    EXPECT_NEAR (rig.tankTime(), 512.0 / rate, 1.0 / 240.0);
}

TEST (BlockLoop, FirstBlockAfterPrepareRestartsBeforeConsumingAResetRequest)
{
    Rig rig;
    setParameter (rig.processor, "run", 1.0f);
    rig.run (48000);

    // The pending preparation is the first reason to restart, so the reset request stays for the next block.
    rig.processor.prepareToPlay (rate, 512);
    // The request is raised after prepareToPlay, so both reasons to restart are pending when the
    // next block starts.
    rig.processor.resetRequested = true;
    rig.block (512);
    // The request is still set after the block, showing that the block restarted for the
    // preparation and left the reset request unconsumed.
    EXPECT_TRUE (rig.processor.resetRequested.load());
    EXPECT_NEAR (rig.tankTime(), 512.0 / rate, 1.0 / 240.0);

    rig.block (512);
    EXPECT_FALSE (rig.processor.resetRequested.load());
    // The second block restarts again, because of the reset request, so the tank time is one block
    // and not two.
    EXPECT_NEAR (rig.tankTime(), 512.0 / rate, 1.0 / 240.0) << "the request restarted the second block";

    rig.block (512);
    EXPECT_NEAR (rig.tankTime(), 1024.0 / rate, 1.0 / 240.0) << "no further restart";
}

// Clearing the host's sample position and switching sync on, while a reset is pending, gives two
// reasons to restart; they are handled in consecutive blocks, so the tank time reads one block
// twice and then two.
TEST (BlockLoop, ResetPressedWhileSyncToggledRestartsThisBlockAndTheNext)
{
    Rig rig;
    ScriptedPlayHead host;
    rig.processor.setPlayHead (&host);
    setParameter (rig.processor, "run", 1.0f);
    rig.run (24000);
    ASSERT_GT (rig.tankTime(), 0.4);

    host.timeInSamples.reset();
    setParameter (rig.processor, "sync", 1.0f);
    rig.processor.resetRequested = true;

    rig.block (512);
    EXPECT_NEAR (rig.tankTime(), 512.0 / rate, 1.0 / 240.0);
    rig.block (512);
    EXPECT_NEAR (rig.tankTime(), 512.0 / rate, 1.0 / 240.0);
    rig.block (512);
    EXPECT_NEAR (rig.tankTime(), 1024.0 / rate, 1.0 / 240.0);
    rig.processor.setPlayHead (nullptr);
}

TEST (BlockLoop, ReseedRequestDerivesTheNewSeedFromTheCurrentOne)
{
    Rig rig;
    const auto seed = rig.processor.simulation().engine.seed;
    rig.processor.reseedRequested = true;
    rig.block (64);
    EXPECT_FALSE (rig.processor.reseedRequested.load());
    // The seed is never zero after a reseed; the next line pins the value to one linear
    // congruential step of the old seed, which also shows that this step was not zero here.
    EXPECT_EQ (rig.processor.simulation().engine.seed, std::max (vesk::nextSeed (seed), 1u));
    EXPECT_EQ (rig.processor.simulation().engine.seed, seed * 1664525u + 1013904223u);
}

// Each case builds a fresh rig, so no tempo carries over from an earlier case. Usable host tempos
// are clamped to 1…999 BPM, while zero, negative, NaN or absent tempos leave the shown tempo at
// 120.
TEST (BlockLoop, HostFollowTakesTheHostsTempoAndPlayingFlag)
{
    struct Case
    {
        const char* what;
        std::optional<double> bpm;
        float expectedTempo;
    };
    const Case cases[] = {
        { "usable tempo", 97.0, 97.0f },
        { "above the limit", 1500.0, 999.0f },
        { "below the limit", 0.25, 1.0f },
        { "zero is ignored", 0.0, 120.0f },
        { "negative is ignored", -20.0, 120.0f },
        { "not finite is ignored", std::numeric_limits<double>::quiet_NaN(), 120.0f },
        { "none given", std::nullopt, 120.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig rig;
        ScriptedPlayHead host;
        host.bpm = c.bpm;
        rig.processor.setPlayHead (&host);
        setParameter (rig.processor, "run", 1.0f);
        setParameter (rig.processor, "sync", 1.0f);
        rig.block (512);
        EXPECT_FLOAT_EQ (rig.processor.shownTempo.load(), c.expectedTempo);
        // The rig runs even when the tempo is ignored, so whether it runs depends on the host's
        // playing flag and not on getting a usable tempo.
        EXPECT_TRUE (rig.processor.running.load());
        rig.processor.setPlayHead (nullptr);
    }
}

TEST (BlockLoop, HostFollowStandsStillWithoutPositionOrWhenStopped)
{
    Rig rig;
    ScriptedPlayHead host;
    rig.processor.setPlayHead (&host);
    setParameter (rig.processor, "run", 1.0f);
    setParameter (rig.processor, "sync", 1.0f);

    // Without a position from the host, host follow neither runs nor moves a grain, even though
    // run is on.
    host.hasPosition = false;
    rig.run (4096);
    EXPECT_FALSE (rig.processor.running.load());
    EXPECT_FALSE (anyGrainMoving (rig.processor));

    host.hasPosition = true;
    host.playing = false;
    rig.run (4096);
    EXPECT_FALSE (rig.processor.running.load());

    host.playing = true;
    rig.block (512);
    EXPECT_TRUE (rig.processor.running.load());

    rig.processor.setPlayHead (nullptr);
    rig.block (512);
    // Removing the play head entirely stops the rig as well, like a host with no position.
    EXPECT_FALSE (rig.processor.running.load()) << "no play head at all";
}

// Each case plays 20 seamless blocks, then shifts the next block's host position by the given
// offset; offsets within two samples either way count as the same timeline, and larger ones
// restart.
TEST (BlockLoop, HostTimelineJumpsOfMoreThanTwoSamplesRestart)
{
    struct Case
    {
        juce::int64 offset;
        bool restarts;
    };
    const Case cases[] = { { 0, false }, { 1, false }, { -1, false }, { 2, false }, { -2, false },
                           { 3, true },  { -3, true }, { 48000, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.offset);
        Rig rig;
        ScriptedPlayHead host;
        rig.processor.setPlayHead (&host);
        setParameter (rig.processor, "run", 1.0f);
        setParameter (rig.processor, "sync", 1.0f);

        // Each block's host position advances by exactly the block length, so none of these 20
        // blocks counts as a jump.
        for (juce::int64 position = 0; position < 20 * 512; position += 512)
        {
            host.timeInSamples = position;
            rig.block (512);
        }
        const double before = rig.tankTime();

        host.timeInSamples = 20 * 512 + c.offset;
        rig.block (512);

        // A restart leaves one block of tank time; otherwise the time simply grows by one more
        // block.
        if (c.restarts)
            EXPECT_NEAR (rig.tankTime(), 512.0 / rate, 1.0 / 240.0);
        else
            EXPECT_NEAR (rig.tankTime(), before + 512.0 / rate, 1.0 / 240.0);
        rig.processor.setPlayHead (nullptr);
    }
}

TEST (BlockLoop, MidiClockAt120BpmTicksOnEverySixthPulseFromTheFirst)
{
    Rig rig (rate, 1000);
    setParameter (rig.processor, "run", 1.0f);
    setParameter (rig.processor, "midiClock", 1.0f);
    rig.block (1000); // the transport starts out running; let the clock's own time move first

    // A pulse every 1000 samples is 48 pulses a second: 24 per quarter note at 120 BPM.
    rig.block (1000, events ({ { juce::MidiMessage::midiStart(), 0 }, { juce::MidiMessage::midiClock(), 0 } }));
    EXPECT_TRUE (anyGrainMoving (rig.processor)) << "pulse 1 is a step, and the first step releases a grain";
    // After the first step the wait is 3 units, down from 4, because that step released a grain.
    EXPECT_DOUBLE_EQ (rig.processor.simulation().countdown, 3.0);

    // Each step takes one unit off the 4-unit wait: on pulses 7, 13 and 19, where the next grain is released.
    const double expected[] = { 3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 4, 4, 4, 4, 4, 4, 3, 3 };
    // One clock pulse per block of 1000 samples; the expected wait for pulse p is at index p − 2.
    // For example, pulse 19 (index 17) reaches zero, releases a grain and starts a new wait of 4,
    // and pulse 25 brings it down to 3.
    for (int pulse = 2; pulse <= 26; ++pulse)
    {
        rig.block (1000, events ({ { juce::MidiMessage::midiClock(), 0 } }));
        EXPECT_DOUBLE_EQ (rig.processor.simulation().countdown, expected[pulse - 2]) << "after pulse " << pulse;
    }

    // 1000 samples apart at 48 kHz is 48 pulses a second; at 24 pulses per quarter note that is 2
    // quarter notes a second, or 120 BPM.
    EXPECT_NEAR (rig.processor.shownTempo.load(), 120.0f, 0.01f);
}

TEST (BlockLoop, MidiClockIgnoresPulsesCloserThanAMillisecondForTheTempo)
{
    Rig rig (rate, 1000);
    setParameter (rig.processor, "midiClock", 1.0f);
    rig.block (1000);
    rig.block (1000, events ({ { juce::MidiMessage::midiClock(), 0 } }));
    rig.block (1000, events ({ { juce::MidiMessage::midiClock(), 0 } }));
    ASSERT_NEAR (rig.processor.shownTempo.load(), 120.0f, 0.01f);

    // The second pulse comes 20 samples (about 0.42 ms) after the first, so it is left out of the
    // tempo, and the 1000-sample interval before it still gives 120 BPM.
    rig.block (1000, events ({ { juce::MidiMessage::midiClock(), 0 }, { juce::MidiMessage::midiClock(), 20 } }));
    EXPECT_NEAR (rig.processor.shownTempo.load(), 120.0f, 0.01f) << "20 samples apart is under 1 ms";
}

// Each block raises controller 24 at sample 0 and lowers it at sample 3000, which makes one rising
// edge per 6000 samples.
TEST (BlockLoop, Controller24RisingEdgesAreSixteenthStepsAndSetTheTempo)
{
    Rig rig (rate, 6000);
    setParameter (rig.processor, "run", 1.0f);
    setParameter (rig.processor, "midiClock", 1.0f);
    rig.block (6000);

    // A rising edge every 6000 samples (0.125 s) is four edges per quarter note at 120 BPM.
    rig.block (6000, events ({ { juce::MidiMessage::midiStart(), 0 }, { controller (24, 127), 0 },
                               { controller (24, 0), 3000 } }));
    EXPECT_DOUBLE_EQ (rig.processor.simulation().countdown, 3.0);

    rig.block (6000, events ({ { controller (24, 100), 0 }, { controller (24, 0), 3000 } }));
    EXPECT_DOUBLE_EQ (rig.processor.simulation().countdown, 2.0);
    // Rising edges 6000 samples apart are 0.125 s per sixteenth note, or 0.5 s per quarter note:
    // 120 BPM.
    EXPECT_NEAR (rig.processor.shownTempo.load(), 120.0f, 0.001f);

    rig.block (6000, events ({ { controller (24, 127), 0 }, { controller (24, 90), 3000 } }));
    EXPECT_DOUBLE_EQ (rig.processor.simulation().countdown, 1.0) << "a high value repeated is no new edge";

    rig.block (6000, events ({ { controller (24, 30), 0 }, { controller (24, 64), 3000 } }));
    // 30 is low and 64 is high, so the edge at sample 3000 is a step; it takes the wait from 1 to
    // 0, which releases a grain and restarts the wait at 4.
    EXPECT_DOUBLE_EQ (rig.processor.simulation().countdown, 0.0 + 4.0) << "64 counts as high";
}

// Outside MIDI clock mode, controller 25 at 0 does not stop the rig, and the rising edge on 24 is
// no step: the tank time just advances by one block.
TEST (BlockLoop, Controller24And25MeanNothingOutsideMidiClockMode)
{
    Rig rig;
    setParameter (rig.processor, "run", 1.0f);
    rig.run (4096);
    const double before = rig.tankTime();
    rig.block (512, events ({ { controller (25, 0), 0 }, { controller (24, 127), 10 } }));
    EXPECT_TRUE (rig.processor.running.load());
    EXPECT_NEAR (rig.tankTime(), before + 512.0 / rate, 1.0 / 240.0);
}

TEST (BlockLoop, Controller25StopsAndRestartsThenResumesWithoutRestart)
{
    Rig rig (rate, 1000);
    setParameter (rig.processor, "run", 1.0f);
    setParameter (rig.processor, "midiClock", 1.0f);
    rig.run (10000);
    ASSERT_TRUE (rig.processor.running.load());

    // A low value on controller 25 stops the rig and resets it: the tank time returns to zero and
    // no grain moves.
    rig.block (1000, events ({ { controller (25, 0), 0 } }));
    EXPECT_FALSE (rig.processor.running.load());
    EXPECT_EQ (rig.tankTime(), 0.0);
    EXPECT_FALSE (anyGrainMoving (rig.processor));

    // A high value at sample 500 restarts the rig from that sample, so only the remaining 500
    // samples of the block count as tank time.
    rig.block (1000, events ({ { controller (25, 127), 500 } }));
    EXPECT_TRUE (rig.processor.running.load());
    EXPECT_NEAR (rig.tankTime(), 500.0 / rate, 1.0 / 240.0);

    rig.block (1000);
    EXPECT_NEAR (rig.tankTime(), 1500.0 / rate, 1.0 / 240.0) << "resuming is not a restart";
}

TEST (BlockLoop, Controllers20And21OffsetAgitationAndDirection)
{
    struct Case
    {
        int number;
        int value;
        float base;
        float expected;
    };
    const Case cases[] = {
        { 20, 127, 0.0f, 1.0f }, { 20, 64, 0.5f, 0.5f }, { 20, 0, 0.5f, 0.0f }, { 20, 96, 0.0f, 32.0f / 63.0f },
        { 21, 0, 0.0f, -1.0f },  { 21, 64, 0.0f, 0.0f }, { 21, 127, 0.0f, 1.0f }, { 21, 32, 0.0f, -0.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.number) + " = " + juce::String (c.value));
        Rig rig;
        setParameter (rig.processor, c.number == 20 ? "agitation" : "direction", c.base);
        // Sent on channel 7, not the helper's channel 1, so these controllers are read from that
        // channel too.
        rig.block (512, events ({ { juce::MidiMessage::controllerEvent (7, c.number, c.value), 100 } }));
        // Both the published value and the settings the simulation uses must carry the offset.
        const float shown = c.number == 20 ? rig.processor.shownAgitation.load() : rig.processor.shownDirection.load();
        EXPECT_FLOAT_EQ (shown, c.expected);
        EXPECT_FLOAT_EQ (c.number == 20 ? rig.processor.settings().agitation : rig.processor.settings().direction,
                         c.expected);
    }
}

TEST (BlockLoop, Controllers22And23RestartAndRebuildOnRisingEdgesOnly)
{
    Rig rig;
    setParameter (rig.processor, "run", 1.0f);
    rig.run (48000);
    const auto seed = rig.processor.simulation().engine.seed;

    // A rising edge on controller 22 at sample 256 restarts the rig at that sample, so 256 samples
    // of tank time remain in this block.
    rig.block (512, events ({ { controller (22, 127), 256 } }));
    EXPECT_NEAR (rig.tankTime(), 256.0 / rate, 1.0 / 240.0);
    // Holding the controller high brings no new edge, so the next block adds 512 samples to the
    // 256 already counted.
    rig.block (512, events ({ { controller (22, 127), 0 } }));
    EXPECT_NEAR (rig.tankTime(), 768.0 / rate, 1.0 / 240.0) << "still high: no edge";

    // A rising edge on controller 23 rebuilds the bank with the next seed after the current one; a
    // repeated high value is no new edge and keeps that seed.
    rig.block (512, events ({ { controller (23, 100), 0 } }));
    EXPECT_EQ (rig.processor.simulation().engine.seed, vesk::nextSeed (seed));
    rig.block (512, events ({ { controller (23, 110), 0 } }));
    EXPECT_EQ (rig.processor.simulation().engine.seed, vesk::nextSeed (seed));
    // Falling to 0 and rising to 64 within the same block is a fresh edge, which advances the seed
    // a second time.
    rig.block (512, events ({ { controller (23, 0), 0 }, { controller (23, 64), 10 } }));
    EXPECT_EQ (rig.processor.simulation().engine.seed, vesk::nextSeed (vesk::nextSeed (seed)));
}

TEST (BlockLoop, EventsAtOrBeyondTheBlockEndAreNeverHandled)
{
    Rig rig;
    juce::MidiBuffer late;
    // Positions 512 and 4000 both lie at or beyond the end of a 512-sample block, so neither
    // controller may change agitation.
    late.addEvent (controller (20, 127), 512);
    late.addEvent (controller (20, 127), 4000);
    rig.block (512, late);
    EXPECT_FLOAT_EQ (rig.processor.shownAgitation.load(), 0.0f);
}

TEST (BlockLoop, StopEndsTheNoteAtTheSampleOfTheMessage)
{
    // Two identical instruments, one of which receives Stop at sample 300 of a block in which a note sounds:
    // their output is identical up to that sample and differs from it on.
    Rig a (rate, 1000);
    Rig b (rate, 1000);
    // Both rigs load the same saved state and the same bank weight, so before the Stop message
    // they can differ only through their input.
    auto document = vesk::testing::stateXml (a.processor);
    vesk::testing::loadXml (a.processor, *document);
    vesk::testing::loadXml (b.processor, *document);
    vesk::testing::loadBankOfWeight (a.processor, 16);
    vesk::testing::loadBankOfWeight (b.processor, 16);

    for (auto* rig : { &a, &b })
    {
        setParameter (rig->processor, "run", 1.0f);
        setParameter (rig->processor, "midiClock", 1.0f);
        rig->block (1000, events ({ { juce::MidiMessage::midiStart(), 0 } }));
    }

    int blocks = 0;
    // Feed both rigs the same clock pulses, one per block, until a note sounds in a (giving up
    // after 500 blocks); b stays in step because its input is identical.
    while (a.processor.gateLevel.load() == 0.0f && blocks++ < 500)
        for (auto* rig : { &a, &b })
            rig->block (1000, events ({ { juce::MidiMessage::midiClock(), 0 } }));
    ASSERT_GT (a.processor.gateLevel.load(), 0.0f) << "no note sounded";

    // Only b receives the Stop, at sample 300 of a 512-sample block.
    a.block (512, events ({ { juce::MidiMessage::midiClock(), 0 } }));
    b.block (512, events ({ { juce::MidiMessage::midiClock(), 0 }, { juce::MidiMessage::midiStop(), 300 } }));

    for (int channel = 0; channel < 2; ++channel)
    {
        // Samples before the Stop must match bit for bit, and the sample at the Stop itself must
        // already differ.
        for (int i = 0; i < 300; ++i)
            ASSERT_EQ (a.buffer.getSample (channel, i), b.buffer.getSample (channel, i)) << "sample " << i;
        EXPECT_NE (a.buffer.getSample (channel, 300), b.buffer.getSample (channel, 300));
    }
    EXPECT_GT (a.processor.gateLevel.load(), 0.0f);
    EXPECT_EQ (b.processor.gateLevel.load(), 0.0f);
    EXPECT_FALSE (b.processor.running.load());
}

TEST (NoteGate, DecayRampsLinearlyFromOneOverTheGate)
{
    // At 30 BPM a release unit is 0.5 s; weight 5 and a note length of 0.2 give a gate of 0.5 s, and grains are
    // called 2 s apart, so the first note is alone for its whole gate.
    Rig rig (rate, 1);
    // Single-sample blocks let the loops below read the gate level at every sample.
    vesk::testing::loadBankOfWeight (rig.processor, 5);
    setParameter (rig.processor, "tempo", 30.0f);
    setParameter (rig.processor, "gate", 0.2f);
    setParameter (rig.processor, "decay", 1.0f);
    setParameter (rig.processor, "run", 1.0f);

    juce::int64 waited = 0;
    // Step one sample at a time until a note opens the gate, giving up after 10 s of audio.
    while (rig.processor.gateLevel.load() == 0.0f && waited++ < 10 * 48000)
        rig.block (1);
    ASSERT_FLOAT_EQ (rig.processor.gateLevel.load(), 1.0f) << "the first sample of a note is at full level";
    EXPECT_NEAR (rig.processor.simulation().gateLength, 0.5, 1e-6);

    // 11999 + 1 = 12000 samples is 0.25 s, half of the 0.5 s gate, so a linear decay from 1
    // reaches 0.5.
    rig.block (11999);
    rig.block (1);
    EXPECT_NEAR (rig.processor.gateLevel.load(), 0.5f, 1e-4f) << "12000 samples later";

    int more = 0;
    // Count the samples still left until the level reaches zero; with the 12000 already played
    // they should total 24000, which is 0.5 s at 48 kHz.
    while (rig.processor.gateLevel.load() > 0.0f && more < 20000)
    {
        rig.block (1);
        ++more;
    }
    EXPECT_NEAR (12000 + more, 24000, 1) << "the note ends after 0.5 s";
}

TEST (NoteGate, WithoutDecayTheLevelIsExactlyOneForTheWholeNote)
{
    Rig rig (rate, 1);
    vesk::testing::loadBankOfWeight (rig.processor, 5);
    setParameter (rig.processor, "tempo", 30.0f);
    setParameter (rig.processor, "gate", 0.2f);
    setParameter (rig.processor, "run", 1.0f);

    juce::int64 waited = 0;
    while (rig.processor.gateLevel.load() == 0.0f && waited++ < 10 * 48000)
        rig.block (1);

    // Every sample of the note is checked at exactly 1, not merely close to it, and the note must
    // last 24000 samples (0.5 s).
    int sounding = 0;
    while (rig.processor.gateLevel.load() > 0.0f && sounding < 30000)
    {
        ASSERT_EQ (rig.processor.gateLevel.load(), 1.0f);
        rig.block (1);
        ++sounding;
    }
    EXPECT_NEAR (sounding, 24000, 1);
    // The gate then stays shut for the following 1000 samples.
    for (int i = 0; i < 1000; ++i)
    {
        rig.block (1);
        ASSERT_EQ (rig.processor.gateLevel.load(), 0.0f);
    }
}

TEST (BlockLoop, BypassLeavesSilenceNoMidiAndAStoppedSimulation)
{
    Rig rig;
    setParameter (rig.processor, "run", 1.0f);
    // The delay is mixed in and the rig runs for 3 s, so the effects hold echoes when bypass
    // comes.
    setParameter (rig.processor, "delayMix", 0.5f);
    rig.run (3 * 48000);

    juce::AudioBuffer<float> buffer (2, 512);
    // The input is filled with 0.25 so that a silent result shows bypass writes silence and does
    // not pass its input through.
    for (int channel = 0; channel < 2; ++channel)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), 0.25f, 512);
    // The MIDI input holds events, so an empty buffer afterwards shows that bypass clears what
    // came in.
    auto midi = events ({ { controller (20, 127), 5 }, { juce::MidiMessage::noteOn (1, 60, 1.0f), 6 } });

    rig.processor.processBlockBypassed (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f);
    EXPECT_TRUE (midi.isEmpty());
    EXPECT_FALSE (rig.processor.running.load());
    EXPECT_FALSE (anyGrainMoving (rig.processor));
    EXPECT_EQ (rig.processor.gateLevel.load(), 0.0f);

    // The effects were cleared too: the next block after the bypass starts from silence, not from old echoes.
    setParameter (rig.processor, "run", 0.0f);
    rig.block (512);
    EXPECT_EQ (rig.buffer.getMagnitude (0, 512), 0.0f);
}

TEST (BlockLoop, MonoOutputGetsTheAverageAndEmptyBlocksAreHarmless)
{
    VeskProcessor processor;
    vesk::testing::useSeed (processor, vesk::testing::testSeed);
    // One output channel only.
    processor.setPlayConfigDetails (0, 1, rate, 512);
    processor.prepareToPlay (rate, 512);
    setParameter (processor, "run", 1.0f);

    // A zero-length buffer is processed first; it must leave the processor able to play.
    juce::AudioBuffer<float> empty (1, 0);
    juce::MidiBuffer midi;
    processor.processBlock (empty, midi);

    juce::AudioBuffer<float> mono (1, 512);
    float peak = 0.0f;
    // 400 blocks of 512 samples are about 4.3 s of audio, and some of it must be non-silent on the
    // single channel.
    for (int block = 0; block < 400; ++block)
    {
        processor.processBlock (mono, midi);
        peak = std::max (peak, mono.getMagnitude (0, 512));
    }
    EXPECT_GT (peak, 0.0f);
}

TEST (BlockLoop, SameSeedAndSettingsGiveTheSameAudioWhateverTheBlockSize)
{
    constexpr int seconds = 8;
    // 441 does not divide the 384000 samples of 8 s, so that size renders 871 blocks (384111
    // samples); the other sizes divide it exactly.
    const int blockSizes[] = { 512, 1, 64, 441 };

    Rig reference;
    // Every rig loads this one document, so all start from the same seed and settings.
    auto document = vesk::testing::stateXml (reference.processor);

    std::vector<std::vector<float>> outputs;
    std::vector<int> notes;
    for (const int size : blockSizes)
    {
        Rig rig (rate, size);
        vesk::testing::loadXml (rig.processor, *document);
        setParameter (rig.processor, "run", 1.0f);
        setParameter (rig.processor, "bounce", 0.8f);
        setParameter (rig.processor, "material", 3.0f);
        setParameter (rig.processor, "delayMix", 0.4f);
        setParameter (rig.processor, "random", 0.5f);

        // A block size that does not divide the length renders a little more; compare the same samples only.
        const auto length = (juce::int64) (seconds * rate);
        std::vector<float> samples;
        samples.reserve ((size_t) (length * 2));
        int played = 0;
        for (juce::int64 done = 0; done < length; done += size)
        {
            rig.block (size);
            const auto& record = rig.processor.lastBlockNotes();
            // A note counts only if its absolute sample, the block start plus its offset, lies
            // inside the compared length.
            for (int k = 0; k < record.count; ++k)
                played += done + record.events[(size_t) k].sample < length ? 1 : 0;
            // Samples are stored interleaved left then right, so index i of the output is frame i
            // / 2.
            for (int i = 0; i < size && done + i < length; ++i)
            {
                samples.push_back (rig.buffer.getSample (0, i));
                samples.push_back (rig.buffer.getSample (1, i));
            }
        }
        outputs.push_back (std::move (samples));
        notes.push_back (played);
    }

    // The reference run must play more than 10 notes, so matching note counts and audio mean
    // something.
    EXPECT_GT (notes[0], 10);
    for (size_t k = 1; k < outputs.size(); ++k)
    {
        SCOPED_TRACE ("block size " + juce::String (blockSizes[k]));
        EXPECT_EQ (notes[k], notes[0]);
        ASSERT_EQ (outputs[k].size(), outputs[0].size());
        const size_t n = outputs[0].size();
        size_t firstDifference = n;
        // Scan for the first index where this block size's output differs from the reference at
        // 512.
        for (size_t i = 0; i < n && firstDifference == n; ++i)
            if (outputs[0][i] != outputs[k][i])
                firstDifference = i;
        EXPECT_EQ (firstDifference, n) << "audio differs from sample " << firstDifference / 2;
    }
}

TEST (Snapshot, ConstructionPublishesTheNewRandomBankAtRest)
{
    VeskProcessor processor;
    const auto& runtime = processor.simulation();
    // The published grain count equals the simulation's count right after construction, before any
    // block is processed.
    EXPECT_EQ (processor.shownGrains.load(), runtime.engine.count);
    EXPECT_FALSE (processor.running.load());

    // Each of the 16 views starts in state 0, with no fall, and shows its grain's note, weight and
    // position in the tank.
    for (size_t i = 0; i < 16; ++i)
    {
        SCOPED_TRACE (i);
        const auto& view = processor.grainViews[i];
        EXPECT_EQ (view.state.load(), 0);
        EXPECT_EQ (view.midi.load(), runtime.engine.bank[i].midi);
        EXPECT_EQ (view.weight.load(), runtime.tank.particles[i].weight);
        EXPECT_FLOAT_EQ (view.tankX.load(), (float) runtime.tank.particles[i].x);
        EXPECT_FLOAT_EQ (view.tankY.load(), (float) runtime.tank.particles[i].y);
        EXPECT_EQ (view.fall.load(), 0.0f);
    }
}

TEST (Snapshot, FollowsFlyingGrainsAndWrapsTankTimeAt100Seconds)
{
    // Blocks of 4800 samples are 0.1 s each, so 1060 blocks are 106 s of tank time.
    Rig rig (rate, 4800);
    setParameter (rig.processor, "run", 1.0f);
    setParameter (rig.processor, "height", 2.0f);

    bool sawFlight = false;
    for (int block = 0; block < 1060; ++block) // 106 s
    {
        rig.block (4800);
        const auto& voices = rig.processor.simulation().voicesNow();
        for (size_t i = 0; i < 16; ++i)
        {
            const auto& view = rig.processor.grainViews[i];
            const auto& voice = voices[i];
            // The published state must match the simulation's state after every block, for all 16
            // grains.
            ASSERT_EQ (view.state.load(), voice.state);
            if (voice.state == 2)
            {
                sawFlight = true;
                // With height set to 2, the shown fall is the flight's vertical position halved.
                EXPECT_FLOAT_EQ (view.fall.load(), (float) (voice.flight.y / 2.0));
                EXPECT_FLOAT_EQ (view.lateral.load(), (float) voice.flight.x);
                EXPECT_EQ (view.midi.load(), voice.note.midi);
            }
        }
    }
    EXPECT_TRUE (sawFlight);

    const double tankTime = rig.processor.simulation().tank.time;
    ASSERT_GT (tankTime, 100.0);
    // After more than 100 s, the published tank time is the simulation's time modulo 100, so about
    // 106 s shows as about 6 s, which is below 10.
    EXPECT_FLOAT_EQ (rig.processor.tankTime.load(), (float) std::fmod (tankTime, 100.0));
    EXPECT_LT (rig.processor.tankTime.load(), 10.0f);
    EXPECT_FLOAT_EQ (rig.processor.shownHeight.load(), 2.0f);
}
