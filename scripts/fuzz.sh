#!/bin/sh
# Builds the fuzzers (clang, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) in their own folder next to
# the main build, and tells the main build where they are so that CTest runs them: the state loader, the MIDI
# input and vesk-render's command line. The builds' progress goes to logs in the two folders, shown on failure.
# Usage: scripts/fuzz.sh MAIN_BUILD_DIR
set -eu
main="${1:-build}"
fuzz="${main}-fuzz"
jobs="${VESK_JOBS:-$(nproc 2>/dev/null || echo 2)}"

mkdir -p "$fuzz"
log="$(cd "$fuzz" && pwd)/build.log"
echo "Building the fuzzers (progress in $log)"
CC=clang CXX=clang++ scripts/quietly.sh "$fuzz/configure.log" "Configuring the fuzz build" \
    cmake -S . -B "$fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_FUZZ=ON -DVESK_TESTS=OFF -DVESK_BENCHMARKS=OFF
scripts/quietly.sh "$log" "The fuzz build" \
    cmake --build "$fuzz" --parallel "$jobs" --target vesk_state_fuzzer vesk_midi_fuzzer vesk_render_fuzzer

scripts/quietly.sh "$main/configure.log" "Configuring the build" \
    cmake -S . -B "$main" -DVESK_FUZZ_DIR="$(cd "$fuzz" && pwd)"
scripts/quietly.sh "$main/build.log" "The build" cmake --build "$main" --parallel "$jobs" --target vesk-fuzz-seeds
