// The whole instrument as a host runs it: processBlock at 48 kHz in blocks of 128 with sixteen busy grains and
// both effects on, against the cost of the framework's reverb alone on one stereo sample (which the instrument
// must run anyway); and saving and loading a full state document, which stall the audio while they hold the
// callback lock.
#include "processor/Processor.h"

#include "support/Yardstick.h"

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 128;

void set (VeskProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

void makeBusy (VeskProcessor& processor)
{
    set (processor, "grains", 16.0f);
    set (processor, "bounce", 1.0f);
    set (processor, "material", 3.0f); // rubber
    set (processor, "bounceTime", 1.0f); // "Long x4"
    set (processor, "agitation", 1.0f);
    set (processor, "delayMix", 0.4f);
    set (processor, "reverbMix", 0.3f);
}

void play (VeskProcessor& processor, double seconds)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int block = 0; block < (int) (seconds * rate / blockSize); ++block)
        processor.processBlock (buffer, midi);
}

void perSample (benchmark::State& state)
{
    vesk::bench::countSamples (state, blockSize);
    state.counters["x_realtime"] =
        benchmark::Counter ((double) state.iterations() * blockSize / rate, benchmark::Counter::kIsRate);
}

/** Times processBlock on a prepared, playing instrument, reporting the cost per sample and the real-time multiple. */
void measureBlocks (benchmark::State& state, VeskProcessor& processor)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    perSample (state);
}

std::unique_ptr<VeskProcessor> preparedInstrument()
{
    auto processor = std::make_unique<VeskProcessor>();
    processor->setPlayConfigDetails (0, 2, rate, blockSize);
    processor->prepareToPlay (rate, blockSize);
    set (*processor, "run", 1.0f);
    return processor;
}

void processBlockBusy (benchmark::State& state)
{
    auto processor = preparedInstrument();
    makeBusy (*processor);
    play (*processor, 20.0); // every grain in motion, tails ringing
    measureBlocks (state, *processor);
}
BENCHMARK (processBlockBusy)->MinTime (1.0);

void processBlockDefault (benchmark::State& state)
{
    auto processor = preparedInstrument();
    play (*processor, 5.0);
    measureBlocks (state, *processor);
}
BENCHMARK (processBlockDefault)->MinTime (1.0);

// The yardstick, in the same run.
void reverbSample (benchmark::State& state)
{
    vesk::bench::reverbStereoSample (state, blockSize);
}
BENCHMARK (reverbSample)->MinTime (1.0);

/** An instrument whose document is as large as it gets: 16 grains, a 16-note phrase and a full history. */
std::unique_ptr<VeskProcessor> fullInstrument()
{
    auto processor = preparedInstrument();
    set (*processor, "grains", 16.0f);
    set (*processor, "tempo", 240.0f);
    set (*processor, "repeat", 2.0f);
    play (*processor, 30.0);
    return processor;
}

void saveFullState (benchmark::State& state)
{
    auto processor = fullInstrument();
    juce::MemoryBlock data;
    for (auto _ : state)
    {
        processor->getStateInformation (data);
        benchmark::DoNotOptimize (data.getData());
    }
    state.counters["bytes"] = (double) data.getSize();
    state.counters["phrase"] = processor->simulation().engine.phraseLength;
    state.counters["history"] = processor->simulation().engine.historyCount;
}
BENCHMARK (saveFullState)->Unit (benchmark::kMicrosecond);

void loadFullState (benchmark::State& state)
{
    auto processor = fullInstrument();
    juce::MemoryBlock data;
    processor->getStateInformation (data);
    for (auto _ : state)
        processor->setStateInformation (data.getData(), (int) data.getSize());
    state.counters["bytes"] = (double) data.getSize();
}
BENCHMARK (loadFullState)->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    return vesk::bench::runBenchmarks (argc, argv, 3, "processBlockBusy", 3.0,
                                       "; save and load well under one 128-sample block at 48 kHz (2.7 ms)");
}
