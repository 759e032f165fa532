// Vesk next to what a musician could chain instead: a monosynth, a delay and a reverb from Debian's calf-plugins
// (Calf Monosynth -> Calf Vintage Delay -> Calf Reverb), all at their own defaults and fed a quarter-note melody at
// 120 BPM, against the built Vesk LV2 playing itself at busy settings (sixteen grains bouncing long on rubber, the
// tank stirred, full clock randomness, delay mix 0.5, reverb mix 0.4). Both are loaded through the framework's LV2
// hosting, as a DAW would load them, and timed in the same process at 48 kHz in blocks of 128, the benchmarks
// repeated and interleaved. The run ends with each one's fastest repetition per sample and the median of its
// repetitions, and Vesk's cost as a multiple of the chain's by each.
#include <juce_audio_processors/juce_audio_processors.h>

#include "support/Yardstick.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 128;
constexpr int quarterNote = 24000; // samples at 120 BPM

const char* const calfChain[] = {"http://calf.sourceforge.net/plugins/Monosynth",
                                 "http://calf.sourceforge.net/plugins/VintageDelay",
                                 "http://calf.sourceforge.net/plugins/Reverb"};

/** The framework's LV2 hosting, with every plug-in it found in the system's folders and the built bundle. */
juce::LV2PluginFormat& lv2()
{
    static juce::LV2PluginFormat format;
    static const bool searched = [&]
    {
        auto paths = format.getDefaultLocationsToSearch();
        paths.add (juce::File (VESK_LV2_FOLDER));
        format.searchPathsForPlugins (paths, false, false);
        return true;
    }();
    juce::ignoreUnused (searched);
    return format;
}

std::unique_ptr<juce::AudioPluginInstance> load (const juce::String& uri)
{
    juce::OwnedArray<juce::PluginDescription> types;
    lv2().findAllTypesForFile (types, uri);
    if (types.isEmpty())
        return nullptr;

    juce::String error;
    auto instance = lv2().createInstanceFromDescription (*types[0], rate, blockSize, error);
    if (instance == nullptr)
        return nullptr;

    instance->enableAllBuses();
    instance->setPlayConfigDetails (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels(), rate,
                                    blockSize);
    instance->prepareToPlay (rate, blockSize);
    return instance;
}

/** Sets the parameter whose identifier ends with id to the value the given text names. */
bool set (juce::AudioPluginInstance& plugin, const juce::String& id, const juce::String& text)
{
    for (auto* parameter : plugin.getParameters())
    {
        const auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter);
        if (hosted != nullptr && hosted->getParameterID().endsWith (id))
        {
            parameter->setValueNotifyingHost (parameter->getValueForText (text));
            return true;
        }
    }

    return false;
}

/** Runs blocks of 128 through a chain of plug-ins in series, the first one given MIDI from `melody`. */
template <typename Melody>
void runChain (benchmark::State& state, std::vector<std::unique_ptr<juce::AudioPluginInstance>>& chain, Melody melody)
{
    int channels = 2;
    for (const auto& plugin : chain)
        channels = std::max ({channels, plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels()});

    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    juce::int64 position = 0;

    const auto playBlock = [&]
    {
        buffer.clear();
        midi.clear();
        melody (midi, position);

        for (auto& plugin : chain)
        {
            plugin->processBlock (buffer, midi);
            midi.clear();
        }

        position += blockSize;
    };

    // Ten seconds first, so that the tails ring and, in Vesk, every grain is on its way.
    for (int block = 0; block < (int) (10.0 * rate) / blockSize; ++block)
        playBlock();

    for (auto _ : state)
    {
        playBlock();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    vesk::bench::countSamples (state, blockSize);
    state.counters["peak"] = buffer.getMagnitude (0, 0, blockSize);
}

// A quarter-note melody at 120 BPM, each note held for three quarters of its beat.
void quarterNotes (juce::MidiBuffer& midi, juce::int64 position)
{
    static constexpr std::array<int, 8> notes{48, 51, 55, 58, 60, 58, 55, 53};

    for (int i = 0; i < blockSize; ++i)
    {
        const auto sample = position + i;
        const auto beat = sample / quarterNote;
        const auto note = notes[(size_t) (beat % (juce::int64) notes.size())];

        if (sample % quarterNote == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), i);
        else if (sample % quarterNote == quarterNote * 3 / 4)
            midi.addEvent (juce::MidiMessage::noteOff (1, note), i);
    }
}

void calfChainSample (benchmark::State& state)
{
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> chain;
    for (const auto* uri : calfChain)
    {
        chain.push_back (load (uri));
        if (chain.back() == nullptr)
        {
            state.SkipWithError ((juce::String ("not installed (scripts/deps.sh bench): ") + uri).toRawUTF8());
            return;
        }
    }

    runChain (state, chain, quarterNotes);
}

void veskBusySample (benchmark::State& state)
{
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> chain;
    chain.push_back (load (VESK_LV2_URI));
    if (chain.back() == nullptr)
    {
        state.SkipWithError ("the built Vesk.lv2 did not load");
        return;
    }

    auto& vesk = *chain.back();
    const std::pair<const char*, const char*> busy[] = {
        {"grains", "16"},        {"bounce", "1"},    {"material", "Rubber"}, {"bounceTime", "Long x4"},
        {"agitation", "1"},      {"random", "1"},    {"delayMix", "0.5"},    {"reverbMix", "0.4"},
        {"run", "On"},
    };

    for (const auto& [id, text] : busy)
    {
        if (! set (vesk, id, text))
        {
            state.SkipWithError ((juce::String ("no parameter ") + id).toRawUTF8());
            return;
        }
    }

    runChain (state, chain, [] (juce::MidiBuffer&, juce::int64) {});
}

BENCHMARK (calfChainSample)->MinTime (1.0);
BENCHMARK (veskBusySample)->MinTime (1.0);

/** The usual table and fastest repetitions, and each benchmark's median repetition per sample. */
class PeerReporter : public vesk::bench::RatioReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        RatioReporter::ReportRuns (runs);

        for (const auto& run : runs)
        {
            const auto counter = run.counters.find ("ns_per_sample");
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && counter != run.counters.end())
                medians[run.run_name.function_name] = counter->second.value * 1.0e9;
        }
    }

    std::map<std::string, double> medians;
};

} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;

    vesk::bench::initialise (argc, argv, 5);

    PeerReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();

    const auto calf = reporter.perSample.find ("calfChainSample");
    const auto vesk = reporter.perSample.find ("veskBusySample");
    if (calf == reporter.perSample.end() || vesk == reporter.perSample.end())
        return 0;

    const auto ratio = vesk->second / calf->second;
    std::printf ("\nFastest repetition, CPU time per sample: Calf chain %.1f ns, Vesk busy %.1f ns: %.2f x the chain\n",
                 calf->second, vesk->second, ratio);

    // A run of one repetition has no median.
    const auto calfMedian = reporter.medians.find ("calfChainSample");
    const auto veskMedian = reporter.medians.find ("veskBusySample");
    if (calfMedian != reporter.medians.end() && veskMedian != reporter.medians.end())
        std::printf (
            "Median repetition, CPU time per sample: Calf chain %.1f ns, Vesk busy %.1f ns: %.2f x the chain\n",
            calfMedian->second, veskMedian->second, veskMedian->second / calfMedian->second);

    std::printf ("Target: Vesk at most 0.8 x the Calf chain by both\n");
    vesk::bench::tableRow ("%-17s %8.2f ns a sample  %6.2f x the Calf chain    (target: at most 0.8 x)", "Vesk busy",
                           vesk->second, ratio);
    return 0;
}
