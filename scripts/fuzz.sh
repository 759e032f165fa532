#!/bin/sh
# Builds the state fuzzer (clang, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) in its own folder
# next to the main build, and tells the main build where it is so that CTest runs it.
# Usage: scripts/fuzz.sh MAIN_BUILD_DIR
set -eu
main="${1:-build}"
fuzz="${main}-fuzz"
jobs="${VESK_JOBS:-$(nproc 2>/dev/null || echo 2)}"

CC=clang CXX=clang++ cmake -S . -B "$fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_FUZZ=ON \
    -DVESK_TESTS=OFF -DVESK_BENCHMARKS=OFF >/dev/null
cmake --build "$fuzz" --parallel "$jobs" --target vesk_state_fuzzer

cmake -S . -B "$main" -DVESK_FUZZER="$(cd "$fuzz" && pwd)/fuzz/vesk_state_fuzzer" >/dev/null
cmake --build "$main" --parallel "$jobs" --target vesk-fuzz-seeds
