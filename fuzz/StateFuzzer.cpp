// libFuzzer target for the state loader. Each input is loaded into a fresh instrument, either as it stands (the
// binary document hosts hand over) or, when its first byte is odd, as XML text wrapped correctly, so the fuzzer
// also explores documents that get past the wrapper. After every input the instrument must still save a valid
// "VeskState" document and play a block of finite audio.
#include "processor/Processor.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace
{
void check (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "state fuzzer: %s\n", what);
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Never shut down: the fuzzer exits from wherever it likes, and the framework's own statics may already be
    // gone by the time a static initialiser's destructor would run.
    juce::initialiseJuce_GUI();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return -1;

    VeskProcessor processor;
    processor.setPlayConfigDetails (0, 2, 48000.0, 256);
    processor.prepareToPlay (48000.0, 256);

    if (size > 0 && (data[0] & 1) != 0)
    {
        // Wrap the text as the framework's writer would: magic, little-endian length, the text, a zero byte.
        juce::MemoryBlock wrapped;
        const auto length = juce::ByteOrder::swapIfBigEndian ((uint32_t) (size - 1));
        wrapped.append ("VC2!", 4);
        wrapped.append (&length, 4);
        wrapped.append (data + 1, size - 1);
        wrapped.append ("", 1);
        processor.setStateInformation (wrapped.getData(), (int) wrapped.getSize());
    }
    else
    {
        processor.setStateInformation (data, (int) size);
    }

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    check (xml != nullptr && xml->hasTagName ("VeskState"), "the saved state is not a VeskState document");
    check (xml->getChildByName ("Bank") != nullptr, "the saved state has no bank");

    if (auto* run = processor.parameters.getParameter ("run"))
        run->setValueNotifyingHost (1.0f);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    for (int block = 0; block < 4; ++block)
    {
        processor.processBlock (buffer, midi);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 256; ++i)
                check (std::isfinite (buffer.getSample (channel, i)), "the instrument played a NaN or infinity");
    }
    return 0;
}
