#!/bin/sh
# Runs a build's benchmark programs and then counts the instrument's instructions with callgrind. Their whole
# output goes to a log (the library's tables, its warning that Debian built it in debug mode, the peer
# plug-ins' chatter); what ends on the terminal is a table of the figures that matter, one a row with its target,
# the comparison with the peer plug-ins last.
# Usage: scripts/bench.sh BUILD_DIR [ARGS]   ARGS (e.g. --benchmark_filter=...) go to every benchmark program,
#                                           and then callgrind is left out.
set -eu
cd "$(dirname "$0")/.."
[ $# -gt 0 ] || { echo "usage: scripts/bench.sh BUILD_DIR [ARGS]" >&2; exit 2; }
[ -d "$1" ] || { echo "no build folder $1; usage: scripts/bench.sh BUILD_DIR [ARGS]" >&2; exit 2; }
build_dir="$1"
shift
log="$(cd "$build_dir" && pwd)/bench.log"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: >"$log"
: >"$work/table"
failed=0

# Adds the rows in $work/rows to the table, each after the label.
addRows() {
    if [ -s "$work/rows" ]; then
        sed "s|^|$(printf '%-11s' "$1")|" "$work/rows" >>"$work/table"
    else
        printf '%-11s%s\n' "$1" "no figure; see $log" >>"$work/table"
    fi
    rm -f "$work/rows"
}

fault() {
    printf '%-11s%s\n' "$1" "failed ($2); see $log" >>"$work/table"
    failed=1
}

benchmark() {
    program="$1"
    shift
    label=$(basename "$program" _bench)
    label=${label#vesk_}
    printf ' %s' "$label" >&2
    echo "== $program" >>"$log"
    if VESK_BENCH_TABLE="$work/rows" "$program" "$@" >>"$log" 2>&1; then
        addRows "$label"
    else
        fault "$label" "exit status $?"
    fi
}

callgrind() {
    printf ' callgrind-%s' "$1" >&2
    echo "== scripts/callgrind.sh $build_dir $1" >>"$log"
    if out=$(scripts/callgrind.sh "$build_dir" "$1" 2>&1); then
        echo "$out" >>"$log"
        printf '%-17s %8s instructions a sample\n' "$1 settings" "$(echo "$out" | sed -n 's/^per sample: //p')" \
            >"$work/rows"
        addRows callgrind
    else
        echo "$out" >>"$log"
        fault callgrind "$(echo "$out" | tail -n 1)"
    fi
}

printf 'Running the benchmarks (the whole output goes to %s):' "$log" >&2
for program in "$build_dir"/benchmarks/*/vesk_*_bench; do
    [ -x "$program" ] || continue
    case "$program" in */vesk_peers_bench) ;; *) benchmark "$program" "$@" ;; esac
done
if [ $# -eq 0 ]; then
    callgrind busy
    callgrind default
fi
for program in "$build_dir"/benchmarks/*/vesk_peers_bench; do
    if [ -x "$program" ]; then
        benchmark "$program" "$@"
    fi
done
echo >&2

echo
echo "CPU time: the fastest repetition (the editor: the median); instructions: callgrind, stable from run to run."
cat "$work/table"
exit "$failed"
