#!/bin/sh
# Runs the state fuzzer for a bounded time from a fresh seed corpus. Fails on any finding (a crash, a sanitizer
# report, or the fuzzer's own checks), leaving the crashing input in the corpus folder's parent.
# The fuzzer starts from a fixed random seed, so a run can be repeated.
# Usage: fuzz-run.sh FUZZER SEED_TOOL DICTIONARY CORPUS_FOLDER SECONDS
set -eu
fuzzer="$1"; seeds="$2"; dictionary="$3"; corpus="$4"; seconds="$5"

rm -rf "$corpus"
mkdir -p "$corpus"
"$seeds" "$corpus"
echo "seeds: $(ls "$corpus" | wc -l) documents"

cd "$(dirname "$corpus")"
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:symbolize=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
exec "$fuzzer" -seed=1 -max_total_time="$seconds" -max_len=65536 -timeout=20 -rss_limit_mb=4096 \
     -dict="$dictionary" -print_final_stats=1 "$corpus"
