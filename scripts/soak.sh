#!/bin/sh
# The full soak: an hour of hostile audio through the real processor (tests/processor/SoakTests.cpp; CTest runs
# a few minutes of it). It prints the audio seconds soaked and the render speed.
# Usage: scripts/soak.sh [SECONDS]   (default 3600; VESK_BUILD_DIR chooses the build folder, as for ./vesk)
set -eu
cd "$(dirname "$0")/.."
build_dir="${VESK_BUILD_DIR:-build}"
jobs="${VESK_JOBS:-$(nproc 2>/dev/null || echo 2)}"

scripts/deps.sh all
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DVESK_TESTS=ON >/dev/null
cmake --build "$build_dir" --parallel "$jobs" --target vesk_soak_tests
VESK_SOAK_SECONDS="${1:-3600}" exec "$build_dir/tests/processor/vesk_soak_tests"
