// The closing table of ./vesk bench. The benchmarks' own output (the library's tables, the peer plug-ins'
// chatter) goes to a log there, and each benchmark program adds the one figure that matters, with its target, as
// a row of a table shown at the end. Run by hand, with VESK_BENCH_TABLE unset, a program adds nothing.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace vesk::bench
{
/** Appends one printf-formatted line to the file VESK_BENCH_TABLE names, when it is set. */
template <typename... Values>
void tableRow (const char* format, Values... values)
{
    const char* path = std::getenv ("VESK_BENCH_TABLE");
    if (path == nullptr || *path == '\0')
        return;
    if (auto* file = std::fopen (path, "a"))
    {
        std::fprintf (file, format, values...);
        std::fputc ('\n', file);
        std::fclose (file);
    }
}
} // namespace vesk::bench
