// A text wrapped as a saved state is: "VC2!", the text's length in bytes as 32-bit little-endian, the UTF-8 text
// and a zero byte. For feeding the state loader documents the instrument would never write.
#pragma once

#include <juce_core/juce_core.h>

namespace vesk::testing
{
/** `text` in the wrapper, its recorded length off by `lengthAdjustment` bytes (for wrappers that lie). */
inline juce::MemoryBlock wrappedState (const juce::String& text, int lengthAdjustment = 0)
{
    juce::MemoryBlock block;
    block.append ("VC2!", 4);
    const auto length = (juce::uint32) ((int) text.getNumBytesAsUTF8() + lengthAdjustment);
    const juce::uint32 littleEndian = juce::ByteOrder::swapIfBigEndian (length);
    block.append (&littleEndian, 4);
    block.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
    block.append ("", 1);
    return block;
}
} // namespace vesk::testing
