#!/bin/sh
# Builds the processor and editor tests with ThreadSanitizer (clang) in their own folder next to the main build,
# and tells the main build where they are so that CTest runs them (as tsan.ProcessorAndEditorThreads).
# Usage: scripts/tsan.sh MAIN_BUILD_DIR [TSAN_BUILD_DIR]   (default: MAIN_BUILD_DIR-tsan)
set -eu
main="${1:-build}"
tsan="${2:-${main}-tsan}"
jobs="${VESK_JOBS:-$(nproc 2>/dev/null || echo 2)}"

CC=clang CXX=clang++ cmake -S . -B "$tsan" -DCMAKE_BUILD_TYPE=Release -DVESK_TSAN=ON \
    -DVESK_TESTS=ON -DVESK_BENCHMARKS=OFF -DVESK_TEST_LAYERS="processor;editor" >/dev/null
cmake --build "$tsan" --parallel "$jobs" --target vesk_tests

cmake -S . -B "$main" -DVESK_TSAN_DIR="$(cd "$tsan" && pwd)" >/dev/null
