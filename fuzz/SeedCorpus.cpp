// Writes seeds for the fuzzers into a folder.
//   state (the default): real saved documents: a fresh instrument, one with a looping phrase and a full history,
//          one with every parameter moved, and the XML text forms of the same.
//   midi:  MIDI streams a musician's gear sends: a clock with start, stop and continue, controller 24 steps with
//          controller 25 as transport, the offset and restart controllers, and junk among notes.
//   render: command lines of vesk-render, one argument per line.
// Usage: vesk-fuzz-seeds FOLDER [state|midi|render]
#include "MidiLayout.h"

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

void writeBytes (const juce::File& folder, const juce::String& name, const std::vector<uint8_t>& bytes)
{
    folder.getChildFile (name).replaceWithData (bytes.data(), bytes.size());
}

void writeMidiSeeds (const juce::File& folder)
{
    using namespace vesk::fuzz;
    const std::vector<uint8_t> clock { 0xf8 }, start { 0xfa }, stop { 0xfc }, resume { 0xfb };

    // A 120 BPM clock (a pulse every 1000 samples at 48 kHz): start, two beats, stop, continue.
    MidiInputWriter clocked (runOn | midiClockOn | (7 << grainsShift));
    clocked.block (1000, 2).event (0, start).event (0, clock);
    for (int pulse = 1; pulse < 96; ++pulse)
    {
        clocked.block (1000, pulse == 60 ? 2 : 1).event (500, clock);
        if (pulse == 60)
            clocked.event (700, stop);
    }
    clocked.block (1000, 2).event (0, resume).event (10, clock);
    writeBytes (folder, "clock.midi", clocked.bytes);

    // Controller 24 steps every 6000 samples with controller 25 switching the transport, on two channels.
    MidiInputWriter stepped (runOn | midiClockOn | decayOn);
    for (int step = 0; step < 16; ++step)
        stepped.block (3000, 2)
            .event (0, { (uint8_t) (0xb0 + step % 2), 24, (uint8_t) (step % 2 == 0 ? 127 : 0) })
            .event (2999, { 0xb3, 25, (uint8_t) (step == 9 ? 0 : 127) });
    writeBytes (folder, "steps.midi", stepped.bytes);

    // The internal clock with the offset and restart controllers, events past the block, and junk.
    MidiInputWriter internal (runOn | monoOutput | (3 << grainsShift));
    for (int block = 0; block < 40; ++block)
        internal.block (block % 3 == 0 ? 1 : 2048, 5)
            .event (block * 37 % 2048, { 0xb0, 20, (uint8_t) (block * 13 % 128) })
            .event (5000, { 0xb5, 21, 127 })
            .event (-3, { 0x90, 60, 100 })
            .event (100, { 0xf0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0xf7 })
            .event (200, { (uint8_t) (block % 2 == 0 ? 0xb0 : 0xfc), 22, 127 });
    writeBytes (folder, "internal.midi", internal.bytes);
}

void writeRenderSeeds (const juce::File& folder)
{
    const char* lines[] = {
        "--seconds\n10\n--seed\n42\n--set\ngrains=12\n--set\nscale=Minor\n--out\ntake.wav\n--midi\ntake.mid",
        "--sample-rate\n96000\n--block\n64\n--bits\n32\n--quiet",
        "--preset\nfile.veskpreset\n--set\nrun=off\n--set\ncutoff=1200.5",
        "--help",
        "--seconds\n8\n--set\nsync=on\n--automate\ncutoff=200@0\n--automate\ncutoff=8000@4\n--host-tempo\n90@2\n"
        "--host-stop\n5\n--host-play\n6\n--host-locate\n7=0",
    };
    int k = 0;
    for (const char* line : lines)
        folder.getChildFile ("args" + juce::String (k++) + ".txt").replaceWithText (line);
}

int main (int argc, char** argv)
{
    const juce::String kind (argc == 3 ? argv[2] : "state");
    if ((argc != 2 && argc != 3) || ! juce::StringArray { "state", "midi", "render" }.contains (kind))
    {
        std::fprintf (stderr, "usage: vesk-fuzz-seeds FOLDER [state|midi|render]\n");
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    if (! folder.createDirectory())
        return 1;

    if (kind == "midi")
    {
        writeMidiSeeds (folder);
        return 0;
    }
    if (kind == "render")
    {
        writeRenderSeeds (folder);
        return 0;
    }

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
