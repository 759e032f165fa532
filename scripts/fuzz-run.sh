#!/bin/sh
# Runs a fuzzer for a bounded time from a fresh seed corpus. Fails on any finding (a crash, a sanitizer report,
# or the fuzzer's own checks), leaving the crashing input in the corpus folder's parent.
# The fuzzer starts from a fixed random seed, so a run can be repeated.
# Usage: fuzz-run.sh FUZZER SEED_TOOL KIND DICTIONARY CORPUS_FOLDER SECONDS
#   KIND is what the seed tool writes: state, midi or render.
set -eu
fuzzer="$1"; seeds="$2"; kind="$3"; dictionary="$4"; corpus="$5"; seconds="$6"

rm -rf "$corpus"
mkdir -p "$corpus"
"$seeds" "$corpus" "$kind"
echo "seeds: $(ls "$corpus" | wc -l) $kind inputs"

cd "$(dirname "$corpus")"
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:symbolize=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
exec "$fuzzer" -seed=1 -max_total_time="$seconds" -max_len=65536 -timeout=20 -rss_limit_mb=4096 \
     -dict="$dictionary" -print_final_stats=1 "$corpus"
