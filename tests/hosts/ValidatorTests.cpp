// The checks a strict plug-in validator makes, run on the built VST3 and LV2 through the framework's plug-in
// hosting: every parameter automated across its whole range while playing, the state carried by the host into a
// second instance, bypass and resume, preparation again at every common rate and block size, blocks of one
// sample, of 4096 and of a size that changes every block, the editor opened and closed while audio runs, and
// resources released and taken again. Every output sample must be finite and within the instrument's bound, for
// both products; Vesk returns no MIDI, and Vesk MIDI's notes reach the host paired through all of it.
#include "PluginLoading.h"
#include "support/NotePairing.h"
#include "support/OutputBound.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace juce
{
// The message loop's single step (juce_events, Linux): the framework runs its loop for a while only where modal
// loops are permitted, which this build does not do.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
/** Delivers the message thread's timers, repaints and callbacks for a while, as a host's event loop does. */
void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

using vesk::testing::Format;
using vesk::testing::Plugin;

/** A loaded plug-in and the format that loaded it (which must outlive it), with a host's playing helpers. */
class Host
{
public:
    explicit Host (Plugin kind)
        : format (kind.format)
        , loaded (vesk::testing::loadPlugin (kind))
        , plugin (loaded.instance.get())
    {
        if (plugin == nullptr)
            return;

        // The formats add parameters of their own (bypass, and in VST3 the proxies that carry MIDI controllers);
        // the instrument's are the automatable rest.
        for (auto* parameter : plugin->getParameters())
            if (parameter->isAutomatable() && parameter != plugin->getBypassParameter())
                own.add (parameter);

        prepare (48000.0, 512);
    }

    ~Host()
    {
        if (plugin != nullptr)
            plugin->releaseResources();
    }

    void prepare (double rate, int maximumBlock)
    {
        // The framework's LV2 host makes a new instance of the plug-in at every preparation.
        if (format == Format::lv2)
            sent.instanceReplaced (played);
        sampleRate = rate;
        plugin->setPlayConfigDetails (0, 2, rate, maximumBlock);
        plugin->prepareToPlay (rate, maximumBlock);
        buffer.setSize (2, maximumBlock);
        blocks = 0;
    }

    juce::AudioProcessorParameter& parameter (const juce::String& name) const
    {
        for (auto* p : own)
            if (p->getName (100) == name)
                return *p;
        throw std::runtime_error ("no parameter " + name.toStdString());
    }

    /** Sets a parameter as a host's automation lane would, by its normalised value. */
    void set (const juce::String& name, float normalised) const
    {
        auto& p = parameter (name);
        p.beginChangeGesture();
        p.setValueNotifyingHost (normalised);
        p.endChangeGesture();
    }

    /** Run on at the fastest tempo, so that notes come every quarter of a second. */
    void playFast() const
    {
        set ("Run", 1.0f);
        set ("Internal tempo", 1.0f);
    }

    /** One block of `samples` (at most the prepared size) with the offset controllers at its start (so that an
        instance's earlier controllers never reach into a block); checks every sample. */
    void block (int samples, bool bypassed = false)
    {
        buffer.setSize (2, samples, false, false, true);
        midi.clear();
        if (controllers)
        {
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, (int) (blocks * 7 % 128)), 0);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 21, (int) (blocks * 11 % 128)), 0);
        }

        if (bypassed)
            plugin->processBlockBypassed (buffer, midi);
        else
            plugin->processBlock (buffer, midi);

        sent.read (midi, played, samples);
        blocksWithMidi += midi.isEmpty() ? 0 : 1;
        played += samples;
        ++blocks;
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < samples; ++i)
            {
                const float x = buffer.getSample (channel, i);
                if (! std::isfinite (x))
                    ++nonFinite;
                else
                    peak = std::max (peak, std::abs (x));
            }
    }

    /** Plays `seconds` in blocks whose sizes `nextSize` chooses; returns the peak of this stretch alone. */
    float play (double seconds, const std::function<int()>& nextSize)
    {
        const float before = peak;
        peak = 0.0f;
        for (auto left = (juce::int64) (seconds * sampleRate); left > 0;)
        {
            const int n = (int) std::min<juce::int64> (left, nextSize());
            block (n);
            left -= n;
        }
        const float stretch = peak;
        peak = std::max (before, stretch);
        return stretch;
    }

    float play (double seconds, int blockSize = 512)
    {
        return play (seconds, [blockSize] { return blockSize; });
    }

    const Format format;
    const vesk::testing::LoadedPlugin loaded;
    juce::AudioPluginInstance* const plugin; // loaded's instance
    juce::Array<juce::AudioProcessorParameter*> own;
    double sampleRate = 48000.0;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    juce::int64 blocks = 0;
    juce::int64 played = 0;
    bool controllers = true; // the offset controllers 20 and 21 in every block
    vesk::testing::NotePairing sent; // the MIDI the plug-in returned
    long blocksWithMidi = 0;
    float peak = 0.0f;
    long nonFinite = 0;
};

/** A note's level after the output level: anything clearly above the noise of an idle instrument. */
constexpr float audible = 1.0e-3f;

constexpr double worstReverbGain = vesk::testing::reverbWorstGain;

class Validator : public ::testing::TestWithParam<Plugin>
{
protected:
    void SetUp() override
    {
        host = std::make_unique<Host> (GetParam());
        ASSERT_NE (host->plugin, nullptr) << "the plug-in did not load";
        ASSERT_EQ (host->own.size(), 38);
    }

    void TearDown() override
    {
        if (host == nullptr || host->plugin == nullptr)
            return;
        EXPECT_EQ (host->nonFinite, 0) << "samples that are NaN or infinite";
        EXPECT_LE (host->peak, vesk::testing::outputBound (worstReverbGain)) << "louder than the instrument can be";
        if (GetParam().product->sendsMidi)
        {
            EXPECT_EQ (host->sent.faultCount(), 0) << host->sent.firstFaults();
        }
        else
        {
            EXPECT_EQ (host->blocksWithMidi, 0) << "blocks with MIDI from Vesk";
        }
    }

    std::unique_ptr<Host> host;
};

juce::MemoryBlock stateOf (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    return state;
}
} // namespace

TEST_P (Validator, AutomatesEveryParameterAcrossItsWholeRangeWhilePlaying)
{
    host->playFast();
    host->play (1.0);

    for (auto* parameter : host->own)
    {
        const float initial = parameter->getValue();
        for (const float value : { 0.0f, 1.0f, 0.5f, 0.25f, 0.75f, 1.0f, 0.0f, initial })
        {
            host->set (parameter->getName (100), value);
            host->block (512);
            host->block (128);
        }
        host->playFast();
    }

    // A host that automates everything at once, on every block.
    juce::Random random (38);
    for (int block = 0; block < 400; ++block)
    {
        for (auto* parameter : host->own)
            parameter->setValueNotifyingHost (random.nextFloat());
        host->playFast();
        host->block (1 + random.nextInt (512));
    }

    // Back to the defaults, still playing.
    for (auto* parameter : host->own)
        parameter->setValueNotifyingHost (parameter->getDefaultValue());
    host->playFast();
    EXPECT_GT (host->play (4.0), audible) << "silent after the automation";
}

TEST_P (Validator, StateCarriedByTheHostPlaysTheSameNotesInASecondInstance)
{
    // A phrase to repeat, a drifting bank and echoes: the note memory matters, and the delay shows any difference.
    // No controller offsets: they are live input, which a state load clears, not part of what is restored.
    host->controllers = false;
    host->playFast();
    host->set ("Repeat", 0.5f);     // "Last 8"
    host->set ("Drift", 0.3f);
    host->set ("Delay mix", 0.3f);
    host->set ("Oscillator", 0.5f); // "Saw": the noise generator alone is not part of the state
    host->play (20.0);

    const auto saved = stateOf (*host->plugin);
    ASSERT_GT (saved.getSize(), 0u);

    // Two instances restore the document; a third has the same settings but its own random seed and must play
    // other notes, or the comparison proves nothing.
    Host second (GetParam()), third (GetParam()), stranger (GetParam());
    for (auto* each : { &second, &third, &stranger })
    {
        ASSERT_NE (each->plugin, nullptr);
        each->controllers = false;
    }
    second.plugin->setStateInformation (saved.getData(), (int) saved.getSize());
    third.plugin->setStateInformation (saved.getData(), (int) saved.getSize());
    for (int i = 0; i < 38; ++i)
        stranger.own[i]->setValueNotifyingHost (host->own[i]->getValue());

    // The original goes on from a restart too. Released first: the framework's VST3 host skips a preparation
    // with unchanged settings.
    const std::vector<Host*> all { host.get(), &second, &third, &stranger };
    for (auto* each : all)
    {
        each->plugin->releaseResources();
        each->prepare (48000.0, 512);
    }

    std::vector<bool> same (all.size(), true);
    float loudest = 0.0f;
    for (int block = 0; block < 48000 * 12 / 256; ++block)
    {
        for (auto* each : all)
            each->block (256);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 256; ++i)
            {
                const float x = second.buffer.getSample (channel, i);
                loudest = std::max (loudest, std::abs (x));
                for (size_t k = 0; k < all.size(); ++k)
                    same[k] = same[k] && x == all[k]->buffer.getSample (channel, i);
            }
    }

    EXPECT_GT (loudest, audible);
    EXPECT_TRUE (same[2]) << "two instances restored from one state play different notes";
    EXPECT_FALSE (same[3]) << "a fresh instance plays the same notes: the comparison cannot tell";

    // Through the framework's LV2 host the original, released and prepared again, plays exactly what the restored
    // instances play; through its VST3 host it does not, from the first sample on (so something of the earlier
    // run reaches the output there), and the restored instances are compared with each other only.
    if (GetParam().format == Format::lv2)
    {
        EXPECT_TRUE (same[0]) << "the restored instance plays other notes than the original";
    }
    EXPECT_EQ (second.nonFinite + third.nonFinite, 0);
}

TEST_P (Validator, BypassSilencesItAndResumingPlaysAgain)
{
    host->playFast();
    EXPECT_GT (host->play (3.0), audible);

    // The host switches the formats' bypass parameter (the LV2 "enabled" port, the VST3 bypass) and calls the
    // bypassed block.
    auto* bypass = host->plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    bypass->setValueNotifyingHost (1.0f);

    const float before = host->peak;
    host->peak = 0.0f;
    for (int block = 0; block < 100; ++block)
        host->block (512, true);
    EXPECT_EQ (host->peak, 0.0f) << "sound while bypassed";
    host->peak = std::max (before, host->peak);

    bypass->setValueNotifyingHost (0.0f);

    EXPECT_GT (host->play (3.0), audible) << "silent after resuming";
}

TEST_P (Validator, PreparesAgainAtEveryRateWithBlocksOfOneOf4096AndOfChangingSize)
{
    host->playFast();
    juce::Random random (4096);

    for (const double rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);

        // Release and take the resources again, as a host does when the device changes.
        host->plugin->releaseResources();
        host->prepare (rate, 4096);

        float loudest = host->play (0.05, 1);
        loudest = std::max (loudest, host->play (1.5, 4096));
        loudest = std::max (loudest, host->play (1.5, [&random] { return 1 + random.nextInt (4096); }));
        EXPECT_GT (loudest, audible) << "silent at this rate";
    }

    // A host may also prepare again with the same settings, or with a smaller block, without releasing.
    host->prepare (48000.0, 64);
    EXPECT_GT (host->play (3.0, 64), audible);
}

// The framework's LV2 host always embeds the plug-in's window in a native one of its own, which takes down a
// process without a desktop session (even on a virtual display); its VST3 host creates the editor without. So
// the VST3's editor is opened here, and the LV2's in a real LV2 host, jalv.gtk3 on a virtual display, while it
// plays (the DAW layer's jalv.Gtk3ShowsTheEditorWhileItPlays).
class ValidatorEditor : public Validator
{
};

TEST_P (ValidatorEditor, EditorOpensAndClosesWhileAudioRuns)
{
    ASSERT_TRUE (host->plugin->hasEditor());
    host->playFast();

    // Audio runs on its own thread, as in a host, while the message thread opens and closes the editor and runs
    // its timers. The host's window is not shown: that needs a desktop session with a window manager.
    std::atomic<bool> stop { false };
    std::thread audio ([this, &stop]
    {
        while (! stop.load())
            host->block (256);
    });

    int opened = 0;
    for (int round = 0; round < 8; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (host->plugin->createEditorIfNeeded());
        if (editor == nullptr)
            break;
        ++opened;
        pumpMessages (100);
        editor.reset();
        pumpMessages (20);
    }

    stop = true;
    audio.join();

    EXPECT_EQ (opened, 8) << "the host could not open the editor";
    EXPECT_GT (host->play (3.0), audible) << "silent after the editor closed";
}

INSTANTIATE_TEST_SUITE_P (Hosts, Validator, vesk::testing::everyPlugin, vesk::testing::pluginName);
INSTANTIATE_TEST_SUITE_P (Hosts, ValidatorEditor,
                          ::testing::Values (Plugin { &vesk::testing::vesk, Format::vst3 },
                                             Plugin { &vesk::testing::veskMidi, Format::vst3 }),
                          vesk::testing::pluginName);
