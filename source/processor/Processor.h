// VeskProcessor: the instrument as a plug-in host sees it.
//
// It owns the 38 parameters, the grain simulation and the synthesiser by value for its whole life, turns the
// parameters into one settings record per block, runs the block loop with its three clocks, keeps the gate of the
// one sounding note, and publishes a lock-free snapshot of the simulation for the editor. Threads: the block
// functions run on the audio thread under the callback lock; prepareToPlay and the state calls take the same lock
// on whichever thread the host uses; the editor only loads the snapshot atomics and sets the two request flags.
//
// The one class is two products: Vesk, whose notes exist only inside it, and Vesk MIDI, which plays the same and
// also sends every note it plays as MIDI. Which one it is, is fixed when it is constructed.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "simulation/Runtime.h"
#include "simulation/Settings.h"
#include "sound/Synth.h"

#include <array>
#include <atomic>

class VeskProcessor : public juce::AudioProcessor
{
public:
    /** One grain as the editor draws it; every field is written by publish() and only loaded by the editor. */
    struct GrainView
    {
        std::atomic<float> tankX { 180.0f };   // tank pixels
        std::atomic<float> tankY { 80.0f };    // tank pixels, growing downward
        std::atomic<float> fall { 0.0f };      // 1 when landed, else fall distance / drop height
        std::atomic<float> lateral { 0.0f };   // -1..1 across the plate
        std::atomic<int32_t> midi { 48 };      // note number the grain carries
        std::atomic<int32_t> weight { 1 };
        std::atomic<int32_t> state { 0 };      // 0 idle, 1 called, 2 flying, 3 landed
    };

    /** Up to this many impacts per block are recorded for tools that observe the notes (see NoteRecord). */
    static constexpr int maxRecordedNotes = 256;

    /** One impact of the last block: sample offset in the block, note number and gate length in seconds. */
    struct NoteEvent
    {
        int sample = 0;
        int midi = 0;
        double gate = 0.0;
    };

    /** The impacts of the last processed block, and the samples at which something cut the sounding note short
        (a restart, a stop, a bypass) before its gate ran out; a note that a new impact replaces is not cut, nor
        one whose gate ran out. A cut at the sample of an impact comes before it. Filled on the audio thread
        without allocating; read it from the thread that called processBlock, after the call returned. */
    struct NoteRecord
    {
        std::array<NoteEvent, maxRecordedNotes> events {};
        int count = 0;       // events stored
        int dropped = 0;     // impacts beyond the capacity (never expected: impacts are at least 2 ms apart)

        // Each cut ends a note that an impact started, so a block holds at most one more cut than impacts.
        std::array<int, maxRecordedNotes + 1> cuts {};
        int cutCount = 0;
    };

    /** The products built from this class. They share everything (parameters, state document, presets, window and
        sound) but their name and whether they send their notes as MIDI. */
    enum class Product
    {
        vesk,     // "Vesk Standalone": sends no MIDI
        veskMidi  // "Vesk MIDI": also sends its notes on MIDI channel 1, velocity 100
    };

    explicit VeskProcessor (Product product = Product::vesk);
    ~VeskProcessor() override;

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using AudioProcessor::processBlock;
    using AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    /** The 38 parameters in host order. */
    static juce::AudioProcessorValueTreeState::ParameterLayout layout();

    /** The simulation's view of the parameters, with the controller offsets added. Audio thread, or the
        state loader under the callback lock. Allocates nothing. */
    vesk::Settings settings() const;

    /** Copies the simulation into the editor's atomics. Audio thread, or under the callback lock. */
    void publish() noexcept;

    /** Starts the note memory over from `seed`, as loading a document with that seed and no bank, phrase or
        history does: a new bank from the seed, every parameter kept (Follow DAW switched off, as by any load).
        For the render tool's --seed and for tests that need particular notes. Message thread. */
    void startFromSeed (uint32_t seed);

    /** Loads a saved state as setStateInformation does, and says whether it did: false, with nothing changed, for
        data that is not a state document this instrument accepts. For the render tool's --preset, which must not
        hand a file to the framework's XML reader unchecked. Message thread. */
    bool loadState (const void* data, int sizeInBytes);

    /** The impacts and cuts of the last block (for the render tool and tests); see NoteRecord. */
    const NoteRecord& lastBlockNotes() const noexcept { return noteRecord; }

    /** The simulation, for tests and tools that inspect it between blocks (never while a block runs). */
    const vesk::Runtime& simulation() const noexcept { return runtime; }

    //==============================================================================
    juce::AudioProcessorValueTreeState parameters;

    // Editor -> audio thread requests, exchanged with false by the next block.
    std::atomic<bool> reseedRequested { false };
    std::atomic<bool> resetRequested { false };

    // Audio thread -> editor snapshot, written by publish() and the block function.
    std::array<GrainView, 16> grainViews;
    std::atomic<int32_t> shownGrains { 8 };
    std::atomic<int32_t> shownRoot { 0 };
    std::atomic<int32_t> shownScale { 2 };
    std::atomic<int32_t> shownMidi { 48 };
    std::atomic<int32_t> shownPhrase { 0 };
    std::atomic<int32_t> shownMaterial { 0 };
    std::atomic<int32_t> shownTicks { 0 };
    std::atomic<float> impactFlash { 0.0f };
    std::atomic<float> shownHeight { 1.0f };
    std::atomic<float> shownTempo { 120.0f };
    std::atomic<float> gateLevel { 0.0f };
    std::atomic<float> shownAgitation { 0.0f };
    std::atomic<float> shownDirection { 0.0f };
    std::atomic<float> tankTime { 0.0f };
    std::atomic<float> bankFlash { 0.0f };
    std::atomic<bool> running { false };

    // Blocks processed, bypassed ones too, wrapping round: a count that stops moving tells the editor that no
    // audio arrives (a standalone without a working device, a host that stopped calling the plug-in). The audio
    // thread is its only writer, with one relaxed store per block.
    std::atomic<uint32_t> processedBlocks { 0 };

private:
    /** The parameters' atomic raw values, looked up once: the audio thread reads these and never a string. */
    struct RawValues
    {
        explicit RawValues (juce::AudioProcessorValueTreeState&);

        std::atomic<float>* grains;
        std::atomic<float>* root;
        std::atomic<float>* scale;
        std::atomic<float>* range;
        std::atomic<float>* tempo;
        std::atomic<float>* weight;
        std::atomic<float>* gate;
        std::atomic<float>* drift;
        std::atomic<float>* draw;
        std::atomic<float>* repeat;
        std::atomic<float>* gravity;
        std::atomic<float>* height;
        std::atomic<float>* random;
        std::atomic<float>* run;
        std::atomic<float>* sync;
        std::atomic<float>* divider;
        std::atomic<float>* bounce;
        std::atomic<float>* bounceTime;
        std::atomic<float>* material;
        std::atomic<float>* agitation;
        std::atomic<float>* direction;
        std::atomic<float>* agitationCV;
        std::atomic<float>* directionCV;
        std::atomic<float>* decay;
        std::atomic<float>* style;
        std::atomic<float>* midiClock;
        std::atomic<float>* oscillator;
        std::atomic<float>* filterType;
        std::atomic<float>* cutoff;
        std::atomic<float>* resonance;
        std::atomic<float>* vca;
        std::atomic<float>* reverbMix;
        std::atomic<float>* reverbSize;
        std::atomic<float>* reverbDamping;
        std::atomic<float>* delayTime;
        std::atomic<float>* delayFeedback;
        std::atomic<float>* delayMix;
        std::atomic<float>* master;
    };

    void restart() noexcept;
    void newBank() noexcept;
    void countBlock() noexcept
    {
        processedBlocks.store (processedBlocks.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    void handleMidi (const juce::uint8* data, int size, int sample, bool midiClockMode, bool runOn, bool& isRunning,
                     bool& tick, vesk::Settings& blockSettings) noexcept;

    /** Makes the runtime's last impact the sounding note from `sample` of the block on, replacing any other. */
    void startNote (int sample) noexcept;

    /** Cuts the sounding note short at `sample` of the block, recording the cut when its gate had time left. */
    void silenceAt (int sample) noexcept;

    /** Ends the sounding note at `sample` of the block (Vesk MIDI's note-off), recording nothing. */
    void endNote (int sample) noexcept;

    /** Empties the record of the block's impacts and cuts. */
    void startRecord() noexcept;

    /** Hands the notes sent since the last block to the host's buffer (empty when this product sends none). */
    void sendNotes (juce::MidiBuffer& midi) noexcept;
    bool followHost (int numSamples, bool runOn, vesk::Settings& blockSettings, bool& jumped) noexcept;

    RawValues raw;

    // Vesk MIDI: the note-ons and note-offs of this block, each at its sample, for the host's buffer at its end.
    // Reserved by prepareToPlay; touched only under the callback lock.
    const bool sendsNotes;
    juce::MidiBuffer notesOut;

    vesk::Runtime runtime;
    vesk::Synth synth;

    double sampleRate = 44100.0;

    // The note gate (seconds).
    double gateRemaining = 0.0;
    double gateDuration = 0.0;

    // Host follower: timeline position expected at the next block, -1 when none.
    double expectedHostSample = -1.0;

    // Clock (seconds of processed audio; never reset).
    double clockSeconds = 0.0;
    double lastPulseTime = 0.0;
    int32_t pulseCount = 0;

    // Offsets from controllers 20 and 21, -1..+1.
    float ccAgitation = 0.0f;
    float ccDirection = 0.0f;

    bool cc22High = false;
    bool cc23High = false;
    bool transportRunning = true;
    bool cc24High = false;

    double externalBpm = 120.0;
    double lastEdgeTime = -1.0;

    int32_t currentNote = -1;

    bool wasRunning = false;
    bool needsReset = false;
    bool wasSync = true;

    juce::MidiBuffer incoming;
    NoteRecord noteRecord;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeskProcessor)
};
