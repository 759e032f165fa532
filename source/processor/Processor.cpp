// VeskProcessor: parameter layout, lifecycle, settings snapshot, block loop with its clocks and MIDI input,
// the note gate with the notes Vesk MIDI sends, and the editor snapshot. The state document lives in State.cpp.
#include "processor/Processor.h"

#include "editor/Editor.h"

#include "processor/Parameters.h"
#include "simulation/Random.h"

#include <algorithm>
#include <cmath>

namespace
{
// Controllers 20 and 21 map 0 -> -1, 64 -> 0 and 127 -> +1, with each half linear.
float controllerOffset (int value) noexcept
{
    // Examples: 127 gives 63 / 63 = 1, 0 gives -64 / 64 = -1, 32 gives -0.5 and 96 gives about
    // 0.508.
    return value >= 64 ? (float) (value - 64) / 63.0f : (float) (value - 64) / 64.0f;
}

int32_t truncated (const std::atomic<float>* value) noexcept
{
    return static_cast<int32_t> (value->load());
}

// Bool and two-entry choice parameters hold 0 or 1, so 0.5 separates them.
bool isOn (const std::atomic<float>* value) noexcept
{
    return value->load() > 0.5f;
}

// What Vesk MIDI sends: note-on and note-off on channel 1, every note-on at velocity 100.
constexpr juce::uint8 noteOnStatus = 0x90;
constexpr juce::uint8 noteOffStatus = 0x80;
constexpr juce::uint8 sentVelocity = 100;

// A note event in a MidiBuffer: its sample position, its length and its three bytes.
constexpr size_t bytesPerNoteEvent = sizeof (int32_t) + sizeof (uint16_t) + 3;

// publish compares each voice's state against these to decide what a grain shows.
constexpr int32_t voiceIdle = vesk::Runtime::Voice::Idle;
constexpr int32_t voiceLanded = vesk::Runtime::Voice::Landed;
} // namespace

//==============================================================================
juce::AudioProcessorValueTreeState::ParameterLayout VeskProcessor::layout()
{
    using namespace juce;
    namespace ids = vesk::ids;

    AudioProcessorValueTreeState::ParameterLayout result;

    // Each helper adds one parameter under its id at version 1. The order of the calls below is
    // the order in which the layout lists the parameters.
    const auto addFloat = [&result] (const char* id, const char* name, float minimum, float maximum, float value)
    {
        result.add (std::make_unique<AudioParameterFloat> (ParameterID { id, 1 }, name,
                                                           NormalisableRange<float> (minimum, maximum), value));
    };
    const auto addInt = [&result] (const char* id, const char* name, int minimum, int maximum, int value)
    { result.add (std::make_unique<AudioParameterInt> (ParameterID { id, 1 }, name, minimum, maximum, value)); };
    const auto addChoice = [&result] (const char* id, const char* name, const StringArray& choices, int index)
    { result.add (std::make_unique<AudioParameterChoice> (ParameterID { id, 1 }, name, choices, index)); };
    const auto addBool = [&result] (const char* id, const char* name)
    { result.add (std::make_unique<AudioParameterBool> (ParameterID { id, 1 }, name, false)); };

    addInt (ids::grains, "Grains", 1, 16, 8);
    addChoice (ids::root, "Root", { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" }, 0);
    addChoice (ids::scale, "Scale",
               { "Major", "Minor", "Major pentatonic", "Minor pentatonic", "Dorian", "Chromatic" }, 2);
    addInt (ids::range, "Octaves", 1, 4, 2);
    addFloat (ids::tempo, "Internal tempo", 30.0f, 240.0f, 120.0f);
    // The indices 0..2 become x1, x2 and x4 through weightFactor and through settings(), which
    // truncates the index.
    addChoice (ids::weight, "Weight", { "x1", "x2", "x4" }, 0);
    addFloat (ids::gate, "Note length", 0.05f, 0.95f, 0.8f);
    addFloat (ids::drift, "Drift", 0.0f, 1.0f, 0.0f);
    // Draw defaults to Shuffle, index 1, so settings() sees it as on.
    addChoice (ids::draw, "Draw", { "Free", "Shuffle" }, 1);
    addChoice (ids::repeat, "Repeat", { "Off", "Last 8", "Last 16" }, 0);
    addFloat (ids::gravity, "Gravity", 0.05f, 8.0f, 1.0f);
    addFloat (ids::height, "Drop height", 0.25f, 3.0f, 1.0f);
    addFloat (ids::random, "Clock randomness", 0.0f, 1.0f, 0.0f);
    addBool (ids::run, "Run");
    addBool (ids::sync, "Follow DAW");
    // Index k stands for division by 1 << k, the same mapping dividerChoice shows.
    addChoice (ids::divider, "Tempo divider", { "/1", "/2", "/4", "/8", "/16" }, 0);
    addFloat (ids::bounce, "Bounce", 0.0f, 1.0f, 0.0f);
    addChoice (ids::bounceTime, "Bounce time", { "Short", "Long x4" }, 0);
    addChoice (ids::material, "Plate material", { "Steel", "Wood", "Plastic", "Rubber", "Concrete" }, 0);
    addFloat (ids::agitation, "Agitation", 0.0f, 1.0f, 0.0f);
    addFloat (ids::direction, "Chute direction", -1.0f, 1.0f, 0.0f);
    addFloat (ids::agitationCV, "Agitation modulation", -1.0f, 1.0f, 0.0f);
    addFloat (ids::directionCV, "Direction modulation", -1.0f, 1.0f, 0.0f);
    addBool (ids::decay, "Gate decay");
    addChoice (ids::style, "Screen style", { "Modern", "Retro", "Steampunk", "Future" }, 0);
    addBool (ids::midiClock, "MIDI clock input");
    // Sound defaults here match SOUND_DEFAULTS, which the state loader uses to fill gaps in a
    // document. Changing one without the other would give a missing parameter a different value
    // than a fresh instance.
    addChoice (ids::oscillator, "Oscillator", { "Sine", "Triangle", "Saw", "Square", "Noise" }, 2);
    addChoice (ids::filterType, "Filter mode", { "Low-pass", "High-pass", "Band-pass" }, 0);

    // The skew puts 1200 Hz at the middle of the knob: log (0.5) / log ((1200 - 20) / (18000 - 20)).
    result.add (std::make_unique<AudioParameterFloat> (ParameterID { ids::cutoff, 1 }, "Cutoff",
                                                       NormalisableRange<float> (20.0f, 18000.0f, 0.0f, 0.25448307f),
                                                       4000.0f));

    addFloat (ids::resonance, "Resonance", 0.5f, 4.0f, 0.7071f);
    addFloat (ids::vca, "VCA level", 0.0f, 1.0f, 0.7f);
    addFloat (ids::reverbMix, "Reverb mix", 0.0f, 1.0f, 0.2f);
    addFloat (ids::reverbSize, "Reverb size", 0.0f, 1.0f, 0.6f);
    addFloat (ids::reverbDamping, "Reverb damping", 0.0f, 1.0f, 0.5f);
    addFloat (ids::delayTime, "Delay time (ms)", 20.0f, 2000.0f, 375.0f);
    addFloat (ids::delayFeedback, "Delay feedback", 0.0f, 0.9f, 0.35f);
    addFloat (ids::delayMix, "Delay mix", 0.0f, 1.0f, 0.0f);
    addFloat (ids::master, "Output level", 0.0f, 1.0f, 0.6f);

    return result;
}

// Each atomic pointer is looked up once here, so the audio thread only loads values. Every id
// named here is one that layout() adds.
VeskProcessor::RawValues::RawValues (juce::AudioProcessorValueTreeState& tree)
    : grains (tree.getRawParameterValue (vesk::ids::grains))
    , root (tree.getRawParameterValue (vesk::ids::root))
    , scale (tree.getRawParameterValue (vesk::ids::scale))
    , range (tree.getRawParameterValue (vesk::ids::range))
    , tempo (tree.getRawParameterValue (vesk::ids::tempo))
    , weight (tree.getRawParameterValue (vesk::ids::weight))
    , gate (tree.getRawParameterValue (vesk::ids::gate))
    , drift (tree.getRawParameterValue (vesk::ids::drift))
    , draw (tree.getRawParameterValue (vesk::ids::draw))
    , repeat (tree.getRawParameterValue (vesk::ids::repeat))
    , gravity (tree.getRawParameterValue (vesk::ids::gravity))
    , height (tree.getRawParameterValue (vesk::ids::height))
    , random (tree.getRawParameterValue (vesk::ids::random))
    , run (tree.getRawParameterValue (vesk::ids::run))
    , sync (tree.getRawParameterValue (vesk::ids::sync))
    , divider (tree.getRawParameterValue (vesk::ids::divider))
    , bounce (tree.getRawParameterValue (vesk::ids::bounce))
    , bounceTime (tree.getRawParameterValue (vesk::ids::bounceTime))
    , material (tree.getRawParameterValue (vesk::ids::material))
    , agitation (tree.getRawParameterValue (vesk::ids::agitation))
    , direction (tree.getRawParameterValue (vesk::ids::direction))
    , agitationCV (tree.getRawParameterValue (vesk::ids::agitationCV))
    , directionCV (tree.getRawParameterValue (vesk::ids::directionCV))
    , decay (tree.getRawParameterValue (vesk::ids::decay))
    , style (tree.getRawParameterValue (vesk::ids::style))
    , midiClock (tree.getRawParameterValue (vesk::ids::midiClock))
    , oscillator (tree.getRawParameterValue (vesk::ids::oscillator))
    , filterType (tree.getRawParameterValue (vesk::ids::filterType))
    , cutoff (tree.getRawParameterValue (vesk::ids::cutoff))
    , resonance (tree.getRawParameterValue (vesk::ids::resonance))
    , vca (tree.getRawParameterValue (vesk::ids::vca))
    , reverbMix (tree.getRawParameterValue (vesk::ids::reverbMix))
    , reverbSize (tree.getRawParameterValue (vesk::ids::reverbSize))
    , reverbDamping (tree.getRawParameterValue (vesk::ids::reverbDamping))
    , delayTime (tree.getRawParameterValue (vesk::ids::delayTime))
    , delayFeedback (tree.getRawParameterValue (vesk::ids::delayFeedback))
    , delayMix (tree.getRawParameterValue (vesk::ids::delayMix))
    , master (tree.getRawParameterValue (vesk::ids::master))
{
}

//==============================================================================
VeskProcessor::VeskProcessor (Product product)
    : AudioProcessor (BusesProperties().withOutput ("Audio output", juce::AudioChannelSet::stereo(), true))
    , parameters (*this, nullptr, "VeskState", layout())
    , raw (parameters)
    , sendsNotes (product == Product::veskMidi)
{
    // Every new instance starts from a random bank until a saved state replaces it.
    runtime.engine.reseed (static_cast<uint32_t> (juce::Random::getSystemRandom().nextInt()));
    // The runtime is reset after the reseed and then published, so the editor's snapshot shows the
    // new bank before any block runs.
    runtime.reset();
    publish();
}

VeskProcessor::~VeskProcessor() = default;

const juce::String VeskProcessor::getName() const
{
    return sendsNotes ? "Vesk MIDI" : "Vesk Standalone";
}

double VeskProcessor::getTailLengthSeconds() const
{
    return 8.0;
}

bool VeskProcessor::acceptsMidi() const
{
    return true;
}

bool VeskProcessor::producesMidi() const
{
    return sendsNotes;
}

bool VeskProcessor::hasEditor() const
{
    return true;
}

juce::AudioProcessorEditor* VeskProcessor::createEditor()
{
    return new VeskEditor (*this);
}

int VeskProcessor::getNumPrograms()
{
    return 1;
}

int VeskProcessor::getCurrentProgram()
{
    return 0;
}

void VeskProcessor::setCurrentProgram (int) {}

const juce::String VeskProcessor::getProgramName (int)
{
    return "Default";
}

void VeskProcessor::changeProgramName (int, const juce::String&) {}

void VeskProcessor::releaseResources() {}

// Only layouts with no input and a mono or stereo output are accepted; processBlock writes channel
// 0 and copies it to the rest.
bool VeskProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.getMainInputChannelSet().size() > 0)
        return false;

    const auto output = layouts.getMainOutputChannelSet();
    return output == juce::AudioChannelSet::stereo() || output == juce::AudioChannelSet::mono();
}

//==============================================================================
void VeskProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    // processBlock and processBlockBypassed take the same lock, so preparation never runs during a
    // block.
    const juce::ScopedLock lock (getCallbackLock());

    // A host that reports no usable rate keeps the previous one rather than dividing by zero.
    if (std::isfinite (newSampleRate) && newSampleRate > 0.0)
        sampleRate = newSampleRate;

    synth.prepare (sampleRate, maximumExpectedSamplesPerBlock);
    runtime.reset();

    // Impacts come at least 2 ms apart: room for a note-off and a note-on at each, and for a restart's note-off.
    if (sendsNotes)
    {
        // At 48000 Hz, 2 ms is 96 samples, so a 512-sample block holds 5 impacts. Adding 2 for the
        // restart's note-off gives 7, and a note-on and note-off at 9 bytes each reserve 126 bytes
        // before any block adds events.
        const auto impacts = std::max (maximumExpectedSamplesPerBlock, 0) / std::max (1, (int) (0.002 * sampleRate));
        notesOut.ensureSize ((size_t) (impacts + 2) * 2 * bytesPerNoteEvent);
    }

    // The next block restarts, which cuts a sounding note short at its first sample.
    wasRunning = false;
    // needsReset makes the next block restart. An expected host sample of -1 means no position is
    // expected, so the first block never counts as a jump.
    needsReset = true;
    expectedHostSample = -1.0;
}

void VeskProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedLock lock (getCallbackLock());

    // Any sounding note ends at sample 0. Its note-off, added after the buffer is cleared, is the
    // only MIDI that leaves a bypassed block.
    buffer.clear();
    midi.clear();
    startRecord();
    silenceAt (0);
    sendNotes (midi);
    synth.reset();

    // Clearing wasRunning means the first unbypassed block with run on sees a change and restarts.
    wasRunning = false;
    expectedHostSample = -1.0;
    runtime.reset();

    running.store (false);
    publish();
    countBlock();
}

//==============================================================================
vesk::Settings VeskProcessor::settings() const
{
    // Each call reads every parameter afresh. handleMidi calls it again mid-block after a
    // controller changes an offset.
    vesk::Settings s;
    s.grains = truncated (raw.grains);
    s.root = truncated (raw.root);
    s.scale = truncated (raw.scale);
    s.range = truncated (raw.range);
    s.weight = truncated (raw.weight);
    s.repeat = truncated (raw.repeat);
    s.divider = truncated (raw.divider);
    s.material = truncated (raw.material);
    s.shuffle = isOn (raw.draw);
    s.longBounce = isOn (raw.bounceTime);
    s.tempo = raw.tempo->load();
    s.gate = raw.gate->load();
    s.drift = raw.drift->load();
    s.gravity = raw.gravity->load();
    s.height = raw.height->load();
    s.random = raw.random->load();
    s.bounce = raw.bounce->load();
    // Agitation keeps to 0..1 and direction to -1..1. Each combines its knob, its modulation
    // amount and the offset from its controller.
    s.agitation = vesk::clampedSum (raw.agitation->load(), raw.agitationCV->load(), ccAgitation, 0.0f, 1.0f);
    s.direction = vesk::clampedSum (raw.direction->load(), raw.directionCV->load(), ccDirection, -1.0f, 1.0f);
    return s;
}

void VeskProcessor::startRecord() noexcept
{
    // Each block's record starts empty. The notes and cuts it gathers belong to that block alone.
    noteRecord.count = 0;
    noteRecord.dropped = 0;
    noteRecord.cutCount = 0;
}

void VeskProcessor::silenceAt (int sample) noexcept
{
    // Only a block whose impacts overflowed their record can have more cuts than its record holds.
    if (currentNote >= 0 && gateRemaining > 0.0 && noteRecord.cutCount < (int) noteRecord.cuts.size())
        noteRecord.cuts[(size_t) noteRecord.cutCount++] = sample;

    endNote (sample);
}

void VeskProcessor::endNote (int sample) noexcept
{
    // Only Vesk MIDI emits the note-off. The note state clears in both products, and the gate
    // level drops to 0 at once.
    if (sendsNotes && currentNote >= 0)
    {
        const juce::uint8 noteOff[] = { noteOffStatus, (juce::uint8) currentNote, 0 };
        notesOut.addEvent (noteOff, 3, sample);
    }

    currentNote = -1;
    gateRemaining = 0.0;
    gateDuration = 0.0;
    gateLevel.store (0.0f);
}

void VeskProcessor::startNote (int sample) noexcept
{
    // A replaced note ends at the sample where the new one starts, just before it: a receiver never sees two
    // notes of one number overlap, even when the new note has the same number.
    if (sendsNotes)
    {
        // The note-off is added before the note-on at the same sample, so the buffer holds them in
        // that order.
        endNote (sample);
        const juce::uint8 noteOn[] = { noteOnStatus, (juce::uint8) runtime.lastMidi, sentVelocity };
        notesOut.addEvent (noteOn, 3, sample);
    }

    currentNote = runtime.lastMidi;
    // gateDuration keeps the full length so the decay can compute the fraction left, while
    // gateRemaining counts down.
    gateDuration = gateRemaining = runtime.gateLength;

    // Notes beyond maxRecordedNotes are not stored, only counted as dropped.
    if (noteRecord.count < maxRecordedNotes)
        noteRecord.events[(size_t) noteRecord.count++] = { sample, runtime.lastMidi, runtime.gateLength };
    else
        ++noteRecord.dropped;
}

void VeskProcessor::sendNotes (juce::MidiBuffer& midi) noexcept
{
    if (notesOut.isEmpty())
        return;

    midi.addEvents (notesOut, 0, -1, 0);
    // Every event is copied into the host's buffer, and clearing the queue readies it for the next
    // block.
    notesOut.clear();
}

void VeskProcessor::restart() noexcept
{
    // A restart ends any note at sample 0, resets the runtime, consumes a pending needsReset, and
    // restarts the clock pulse count so the next pulse is a step.
    silenceAt (0);
    runtime.reset();
    needsReset = false;
    pulseCount = 0;
}

void VeskProcessor::newBank() noexcept
{
    // The new seed comes from the current one, so repeated new banks follow a fixed chain from any
    // starting seed.
    runtime.engine.reseed (vesk::nextSeed (runtime.engine.seed));
}

//==============================================================================
bool VeskProcessor::followHost (int numSamples, bool runOn, vesk::Settings& blockSettings, bool& jumped) noexcept
{
    jumped = false;

    const auto* host = getPlayHead();
    const auto position = host != nullptr ? host->getPosition()
                                              : juce::Optional<juce::AudioPlayHead::PositionInfo>();

    // Without a position the host's transport counts as stopped, and no jump can be judged next
    // block.
    if (! position.hasValue())
    {
        expectedHostSample = -1.0;
        return false;
    }

    const bool isRunning = runOn && position->getIsPlaying();

    // A missing, non-finite or non-positive tempo leaves the internal tempo in force. Otherwise it
    // is limited to 1..999.
    if (const auto bpm = position->getBpm(); bpm.hasValue() && std::isfinite (*bpm) && *bpm > 0.0)
        blockSettings.tempo = (float) juce::jlimit (1.0, 999.0, *bpm);

    if (const auto time = position->getTimeInSamples(); time.hasValue())
    {
        const auto hostSample = (double) *time;
        // A jump is a position more than 2 samples from where the last block ended. After a
        // 512-sample block at 1000, 1512 is no jump, but 4096 is.
        jumped = expectedHostSample >= 0.0 && std::abs (hostSample - expectedHostSample) > 2.0;
        expectedHostSample = hostSample + numSamples;
    }
    else
    {
        expectedHostSample = -1.0;
    }

    return isRunning;
}

void VeskProcessor::handleMidi (const juce::uint8* data, int size, int sample, bool midiClockMode, bool runOn,
                                bool& isRunning, bool& tick, vesk::Settings& blockSettings) noexcept
{
    // The raw bytes, never a juce::MidiMessage: making one copies the event and allocates for anything longer
    // than eight bytes (a system-exclusive message), which the audio thread must not do.
    if (size < 1)
        return;

    const auto status = data[0];
    // Controllers are accepted on every channel, since only the high nibble of the status is
    // tested.
    if ((status & 0xF0) == 0xB0)
    {
        if (size < 3)
            return; // a controller cut short has no value to read

        const int number = data[1];
        const int value = data[2];
        const bool high = value >= 64;

        switch (number)
        {
            case 20:
            case 21:
            {
                (number == 20 ? ccAgitation : ccDirection) = controllerOffset (value);
                // The settings are read again with the new offset, but the block's tempo stays,
                // since it may come from the host or the clock.
                const float tempo = blockSettings.tempo;
                blockSettings = settings();
                blockSettings.tempo = tempo;
                break;
            }

            case 22:
                // Controllers 22 to 24 act only on the crossing from below 64 to 64 or above.
                // Repeated high values do nothing until one falls below 64.
                if (high && ! cc22High)
                {
                    silenceAt (sample);
                    runtime.reset();
                    pulseCount = 0;
                }
                cc22High = high;
                break;

            case 23:
                if (high && ! cc23High)
                {
                    silenceAt (sample);
                    newBank();
                    runtime.reset();
                }
                cc23High = high;
                break;

            case 24:
                if (! midiClockMode)
                    break;

                if (high && ! cc24High)
                {
                    // Without a previous edge, or with edges under 1 ms apart, the tempo stays as
                    // it was, but the edge still makes a step. Edges 0.125 s apart give 15 / 0.125
                    // = 120 BPM.
                    double tempo = externalBpm;
                    if (lastEdgeTime >= 0.0)
                    {
                        const double interval = clockSeconds - lastEdgeTime;
                        if (interval >= 0.001)
                            tempo = juce::jlimit (1.0, 999.0, 15.0 / interval); // four edges per quarter note
                    }
                    lastEdgeTime = clockSeconds;
                    externalBpm = tempo;
                    blockSettings.tempo = (float) externalBpm;
                    tick = true;
                }
                cc24High = high;
                break;

            case 25:
                if (! midiClockMode)
                    break;

                // Controller 25 is a level, not an edge: each high value sets the transport
                // running, and each low one stops it and ends any note.
                transportRunning = high;
                isRunning = high && runOn;
                if (! high)
                {
                    silenceAt (sample);
                    runtime.reset();
                }
                break;

            default:
                break;
        }
        return;
    }

    if (! midiClockMode)
        return;

    if (status == 0xF8) // timing clock
    {
        // Pulses 1/48 s apart give 60 / (1/48 × 24) = 120 BPM.
        if (lastPulseTime > 0.0)
        {
            const double interval = clockSeconds - lastPulseTime;
            if (interval > 0.001)
                externalBpm = juce::jlimit (1.0, 999.0, 60.0 / (interval * 24.0)); // 24 pulses per quarter note
        }
        lastPulseTime = clockSeconds;
        blockSettings.tempo = (float) externalBpm;

        // Every sixth pulse, from the first after a start, is one sixteenth-note step.
        if (pulseCount % 6 == 0)
            tick = true;
        ++pulseCount;
    }
    else if (status == 0xFA || status == 0xFB) // start, continue
    {
        // Start and continue both restart the pattern from its beginning and reset the pulse
        // count.
        transportRunning = true;
        silenceAt (sample);
        runtime.reset();
        isRunning = runOn;
        pulseCount = 0;
    }
    else if (status == 0xFC) // stop
    {
        transportRunning = false;
        silenceAt (sample);
        runtime.reset();
        isRunning = false;
    }
}

void VeskProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedLock lock (getCallbackLock());
    const juce::ScopedNoDenormals noDenormals;

    buffer.clear();

    // Take the host's events over without copying; the host holds our empty buffer until the end of the block,
    // when it gets its own back (so each keeps its storage, and nothing is allocated or freed here).
    incoming.swapWith (midi);
    startRecord();

    // The block starts from one snapshot of the parameters. Controllers 20 and 21 can replace it
    // mid-block, and the clock can change its tempo.
    vesk::Settings blockSettings = settings();

    synth.controls (truncated (raw.oscillator), truncated (raw.filterType), raw.cutoff->load(),
                    raw.resonance->load(), raw.vca->load(), raw.reverbMix->load(), raw.reverbSize->load(),
                    raw.reverbDamping->load(), raw.master->load(), raw.delayTime->load(),
                    raw.delayFeedback->load(), raw.delayMix->load());

    const bool sync = isOn (raw.sync);
    const bool midiClockMode = isOn (raw.midiClock);
    const bool runOn = isOn (raw.run);
    const bool decay = isOn (raw.decay);
    const int numSamples = buffer.getNumSamples();

    // Choose the clock: MIDI clock over host follow over the internal tempo.
    bool isRunning = false;
    bool jumped = false;

    if (midiClockMode)
    {
        // Under MIDI clock, running needs both the run switch and a running transport, and the
        // tempo is the last one measured from the clock.
        isRunning = runOn && transportRunning;
        blockSettings.tempo = (float) externalBpm;
        expectedHostSample = -1.0;
    }
    else if (sync)
    {
        isRunning = followHost (numSamples, runOn, blockSettings, jumped);
    }
    else
    {
        isRunning = runOn;
        expectedHostSample = -1.0;
    }

    // Restart when something fundamental changed. The conditions are tested in order and the reset request is
    // consumed only when none before it held, so a press during such a block restarts the next one as well.
    const bool changed = runtime.configure (blockSettings);

    if (reseedRequested.exchange (false))
    {
        newBank();
        restart();
    }
    else if (changed || jumped || wasRunning != isRunning || wasSync != sync || needsReset
             || resetRequested.exchange (false))
    {
        restart();
    }

    // wasSync is compared with the next block's sync, so switching host follow on or off restarts
    // once.
    wasSync = sync;

    const double dt = 1.0 / sampleRate;
    const int numChannels = buffer.getNumChannels();
    float* const* channels = buffer.getArrayOfWritePointers();

    auto event = incoming.cbegin();
    const auto lastEvent = incoming.cend();

    for (int i = 0; i < numSamples; ++i)
    {
        bool tick = false;

        // Events at or before the current sample are handled before that sample's step, so an
        // event at position 10 acts at sample 10.
        for (; event != lastEvent && (*event).samplePosition <= i; ++event)
            handleMidi ((*event).data, (*event).numBytes, i, midiClockMode, runOn, isRunning, tick, blockSettings);

        // The note ends at the first sample after its gate has run down to zero.
        if (currentNote >= 0 && gateRemaining <= 0.0)
            endNote (i);

        // A step that returns true is an impact, which starts a new note at this sample.
        if (isRunning && runtime.step (dt, blockSettings, midiClockMode, tick))
            startNote (i);

        float level = 0.0f;
        if (currentNote >= 0)
            level = decay ? (float) juce::jlimit (0.0, 1.0, gateRemaining / std::max (gateDuration, 0.002)) : 1.0f;

        gateLevel.store (level, std::memory_order_relaxed);

        const float out = synth.sample (currentNote, level);
        if (numChannels > 0)
            channels[0][i] = out;

        // The gate counts down after the sample is made, and it stops at zero.
        gateRemaining = std::max (gateRemaining - dt, 0.0);
        clockSeconds += dt;
    }

    // The voice went into the first channel sample by sample; every other channel takes it whole.
    for (int channel = 1; channel < numChannels; ++channel)
        std::copy (channels[0], channels[0] + numSamples, channels[channel]);

    if (numChannels > 0)
        synth.finish (buffer);

    // The input is consumed, never passed on: the host's buffer comes back empty, with only Vesk MIDI's notes.
    incoming.clear();
    incoming.swapWith (midi);
    sendNotes (midi);

    // As the block's MIDI left it, so that a clock's stop inside this block is no change at the next one.
    wasRunning = isRunning;
    // The editor reads these atomics for its display; publish fills in the rest.
    running.store (isRunning);
    shownTempo.store (blockSettings.tempo);
    publish();
    countBlock();
}

//==============================================================================
void VeskProcessor::publish() noexcept
{
    const auto& engine = runtime.engine;
    const auto& voices = runtime.voicesNow();

    for (size_t i = 0; i < grainViews.size(); ++i)
    {
        const auto& voice = voices[i];
        const auto& particle = runtime.tank.particles[i];
        auto& view = grainViews[i];
        // An idle voice shows the bank's note and the particle's weight. Any other voice shows the
        // note it carries.
        const bool idle = voice.state == voiceIdle;

        view.lateral.store ((float) voice.flight.x);
        view.tankX.store ((float) particle.x);
        view.tankY.store ((float) particle.y);
        view.state.store (voice.state);
        view.midi.store (idle ? engine.bank[i].midi : voice.note.midi);
        view.weight.store (idle ? particle.weight : voice.note.weight);
        // A landed grain is always at fall 1. Otherwise height is its flight depth over the drop
        // height, floored at 0.25: depth 0.5 at height 1 gives 0.5.
        view.fall.store (voice.state == voiceLanded
                             ? 1.0f
                             : (float) (voice.flight.y / std::max ((double) raw.height->load(), 0.25)));
    }

    shownGrains.store (engine.count);
    shownRoot.store (engine.root);
    shownScale.store (engine.scale);
    shownTicks.store (runtime.lastTicks);
    shownMidi.store (runtime.lastMidi);
    impactFlash.store ((float) runtime.impactFlash);
    shownPhrase.store (engine.phraseLength);

    shownHeight.store (raw.height->load());
    shownMaterial.store (truncated (raw.material));

    const auto current = settings();
    shownAgitation.store (current.agitation);
    shownDirection.store (current.direction);

    // The tank time wraps into 0..100 before it narrows to float.
    tankTime.store ((float) std::fmod (runtime.tank.time, 100.0));
    bankFlash.store ((float) runtime.bankFlash);
}
