// vesk-jalv-kit: the two pieces of the jalv check that need the framework.
//
//   vesk-jalv-kit state DIR URI     writes DIR/state.ttl, an LV2 state that jalv loads with -l: the instrument's
//                                   saved document (seed 20240, Run on) as the wrapper's "StateString" property.
//   vesk-jalv-kit level FILE.wav    prints the peak and RMS of a recording and fails unless it is audible and
//                                   finite.
//
// jalv's console sets control ports only, and the instrument's parameters reach LV2 hosts as patch properties,
// so a saved state is the one way to switch it on there. The document names only "run": a state load keeps the
// other parameters at their defaults and fills in the sound controls, so the instrument plays its default sound.
#include "HostPresets.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <iostream>

namespace
{
int writeState (const juce::File& folder, const juce::String& uri)
{
    juce::XmlElement document ("VeskState");
    document.setAttribute ("schema", 3);
    document.setAttribute ("seed", 20240);
    auto* run = document.createNewChildElement ("PARAM");
    run->setAttribute ("id", "run");
    run->setAttribute ("value", 1.0);

    juce::MemoryBlock data;
    juce::AudioProcessor::copyXmlToBinary (document, data);

    const auto turtle = vesk::hostpresets::lv2Preset ("<>", uri, {}, data);

    if (! folder.createDirectory() || ! folder.getChildFile ("state.ttl").replaceWithText (turtle))
    {
        std::cerr << "cannot write " << folder.getFullPathName() << "/state.ttl\n";
        return 1;
    }
    return 0;
}

int measure (const juce::File& file)
{
    juce::WavAudioFormat wav;
    const std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(),
                                                                                true));
    if (reader == nullptr || reader->lengthInSamples <= 0)
    {
        std::cerr << "no audio in " << file.getFullPathName() << "\n";
        return 1;
    }

    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);

    float peak = 0.0f;
    double sumOfSquares = 0.0;
    bool finite = true;
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const float x = audio.getSample (channel, i);
            finite = finite && std::isfinite (x);
            peak = std::max (peak, std::abs (x));
            sumOfSquares += (double) x * x;
        }

    const double rms = std::sqrt (sumOfSquares / ((double) audio.getNumSamples() * audio.getNumChannels()));
    std::cout << audio.getNumChannels() << " channels, " << audio.getNumSamples() / reader->sampleRate
              << " s, peak " << juce::Decibels::gainToDecibels (peak, -200.0f) << " dBFS, RMS "
              << juce::Decibels::gainToDecibels (rms, -200.0) << " dBFS\n";

    // The default sound peaks around -10 dBFS; -40 dBFS is far above a 16-bit recording's noise floor.
    if (! finite || juce::Decibels::gainToDecibels (rms, -200.0) < -40.0)
    {
        std::cerr << "the recording is silent or not finite\n";
        return 1;
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::String command (argc > 1 ? argv[1] : "");
    const auto here = juce::File::getCurrentWorkingDirectory();

    if (command == "state" && argc == 4)
        return writeState (here.getChildFile (argv[2]), argv[3]);
    if (command == "level" && argc == 3)
        return measure (here.getChildFile (argv[2]));

    std::cerr << "usage: vesk-jalv-kit state DIR URI | level FILE.wav\n";
    return 2;
}
