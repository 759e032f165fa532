// Writes real saved documents into a folder, as seeds for the state fuzzer: a fresh instrument, one with a
// looping phrase and a full history, one with every parameter moved, and the XML text forms of the same.
// Usage: vesk-fuzz-seeds FOLDER
#include "processor/Processor.h"

namespace
{
void set (VeskProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

void write (VeskProcessor& processor, const juce::File& folder, const juce::String& name)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    folder.getChildFile (name + ".state").replaceWithData (state.getData(), state.getSize());

    // The XML form: an odd first byte tells the fuzzer to wrap the text itself.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    juce::MemoryOutputStream text;
    text.writeByte (1);
    text << xml->toString();
    folder.getChildFile (name + ".xml").replaceWithData (text.getData(), text.getDataSize());
}

void play (VeskProcessor& processor, int seconds)
{
    processor.setPlayConfigDetails (0, 2, 48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < seconds * 48000 / 512; ++block)
        processor.processBlock (buffer, midi);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: vesk-fuzz-seeds FOLDER\n");
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    if (! folder.createDirectory())
        return 1;

    VeskProcessor fresh;
    write (fresh, folder, "fresh");

    VeskProcessor looping;
    set (looping, "run", 1.0f);
    set (looping, "tempo", 240.0f);
    set (looping, "repeat", 2.0f);
    set (looping, "grains", 16.0f);
    set (looping, "scale", 5.0f);
    play (looping, 12);
    write (looping, folder, "phrase");

    VeskProcessor moved;
    juce::Random random (3);
    for (auto* parameter : moved.getParameters())
        parameter->setValueNotifyingHost (random.nextFloat());
    set (moved, "repeat", 1.0f);
    play (moved, 6);
    write (moved, folder, "moved");
    return 0;
}
