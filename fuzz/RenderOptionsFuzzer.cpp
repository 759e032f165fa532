// libFuzzer target for vesk-render's command line: an input is an argument list, one argument per line. The parser
// must either refuse it with a message that names what was wrong (the tool then exits non-zero before it
// creates any file) or accept it with every setting inside the range the tool documents. It must never crash.
#include "RenderOptions.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
void check (bool condition, const char* what, const juce::StringArray& arguments)
{
    if (! condition)
    {
        std::fprintf (stderr, "render option fuzzer: %s\narguments: [%s]\n", what,
                      arguments.joinIntoString ("] [").toRawUTF8());
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > 4096)
        return -1;

    // The program's arguments arrive as bytes, as a shell passes them, and go through the tool's own decoding.
    std::vector<std::string> raw (1);
    for (size_t i = 0; i < size; ++i)
    {
        if (data[i] == '\n')
            raw.emplace_back();
        else
            raw.back().push_back ((char) data[i]);
    }

    juce::StringArray arguments;
    auto error = vesk::render::decode (raw, arguments);
    vesk::render::Options options;
    if (error.isEmpty())
        error = vesk::render::parse (arguments, options);

    if (error.isNotEmpty())
    {
        // A refusal says what it refused: an option, an argument in quotes or by its place, or where to look.
        check (error.contains ("--") || error.contains ("'") || error.startsWith ("argument "),
               "a refusal that names nothing", arguments);
        return 0;
    }

    check (options.seconds > 0.0 && options.seconds <= 86400.0, "accepted a length out of range", arguments);
    check (options.sampleRate >= 8000.0 && options.sampleRate <= 384000.0, "accepted a rate out of range",
           arguments);
    check (options.blockSize >= 1 && options.blockSize <= 65536, "accepted a block size out of range", arguments);
    check (options.bitsPerSample == 16 || options.bitsPerSample == 24 || options.bitsPerSample == 32,
           "accepted a sample format it cannot write", arguments);

    for (const auto& point : options.automation)
        check (point.seconds >= 0.0 && point.seconds <= options.seconds && point.id.isNotEmpty(),
               "accepted an automation point outside the render", arguments);
    for (size_t i = 0; i < options.host.size(); ++i)
    {
        const auto& event = options.host[i];
        check (event.seconds >= 0.0 && event.seconds <= options.seconds, "accepted a host event outside the render",
               arguments);
        check (i == 0 || options.host[i - 1].seconds <= event.seconds, "left the host events out of time order",
               arguments);
        check (event.kind != vesk::render::HostEvent::Kind::tempo || (event.value >= 1.0 && event.value <= 999.0),
               "accepted a host tempo the instrument cannot follow", arguments);
    }
    return 0;
}
