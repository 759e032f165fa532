#!/bin/sh
# Builds the processor and editor tests with ThreadSanitizer (clang) in their own folder next to the main build,
# and tells the main build where they are so that CTest runs them (as tsan.ProcessorAndEditorThreads). The
# build's progress goes to a log in its folder, shown on failure.
# Usage: scripts/tsan.sh MAIN_BUILD_DIR [TSAN_BUILD_DIR]   (default: MAIN_BUILD_DIR-tsan)
set -eu
main="${1:-build}"
tsan="${2:-${main}-tsan}"
jobs="${VESK_JOBS:-$(nproc 2>/dev/null || echo 2)}"

mkdir -p "$tsan"
log="$(cd "$tsan" && pwd)/build.log"
echo "Building the ThreadSanitizer tests (progress in $log)"
CC=clang CXX=clang++ scripts/quietly.sh "$tsan/configure.log" "Configuring the ThreadSanitizer build" \
    cmake -S . -B "$tsan" -DCMAKE_BUILD_TYPE=Release -DVESK_TSAN=ON -DVESK_TESTS=ON -DVESK_BENCHMARKS=OFF \
    -DVESK_TEST_LAYERS="processor;editor"
scripts/quietly.sh "$log" "The ThreadSanitizer build" cmake --build "$tsan" --parallel "$jobs" --target vesk_tests

scripts/quietly.sh "$main/configure.log" "Configuring the build" \
    cmake -S . -B "$main" -DVESK_TSAN_DIR="$(cd "$tsan" && pwd)"
