#!/bin/sh
# Builds the fuzzers (clang, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) in their own folder next to
# the main build, and tells the main build where they are so that CTest runs them: the state loader, the MIDI
# input and vesk-render's command line.
# Usage: scripts/fuzz.sh MAIN_BUILD_DIR
set -eu
main="${1:-build}"
fuzz="${main}-fuzz"
jobs="${VESK_JOBS:-$(nproc 2>/dev/null || echo 2)}"

CC=clang CXX=clang++ cmake -S . -B "$fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_FUZZ=ON \
    -DVESK_TESTS=OFF -DVESK_BENCHMARKS=OFF >/dev/null
cmake --build "$fuzz" --parallel "$jobs" --target vesk_state_fuzzer vesk_midi_fuzzer vesk_render_fuzzer

cmake -S . -B "$main" -DVESK_FUZZ_DIR="$(cd "$fuzz" && pwd)" >/dev/null
cmake --build "$main" --parallel "$jobs" --target vesk-fuzz-seeds
