// Strict UTF-8 (RFC 3629) for text that comes from outside: saved documents, the command line, files.
//
// The framework's decoder trusts a lead byte and skips the continuation bytes it announces, past the end of the
// text if need be. Text that has not passed this check is never handed to juce::String.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk
{
inline bool isValidUtf8 (const char* text, std::size_t length) noexcept
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*> (text);
    for (std::size_t i = 0; i < length;)
    {
        const std::uint8_t lead = bytes[i];
        std::size_t extra = 0;
        if (lead < 0x80)
            extra = 0;
        else if (lead >= 0xC2 && lead <= 0xDF)
            extra = 1;
        else if (lead >= 0xE0 && lead <= 0xEF)
            extra = 2;
        else if (lead >= 0xF0 && lead <= 0xF4)
            extra = 3;
        else
            return false;

        if (extra > length - 1 - i)
            return false; // the sequence runs past the end

        // The second byte's range shuts out overlong forms (E0, F0), the UTF-16 surrogates (ED) and code points
        // above U+10FFFF (F4). The framework decodes an overlong form to a shorter character and then sizes a
        // copy by the shorter encoding while copying the longer one, writing past the end of the copy.
        std::uint8_t low = 0x80, high = 0xBF;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
        else if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
        if (extra > 0 && (bytes[i + 1] < low || bytes[i + 1] > high))
            return false;
        for (std::size_t k = 2; k <= extra; ++k)
            if ((bytes[i + k] & 0xC0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}
} // namespace vesk
