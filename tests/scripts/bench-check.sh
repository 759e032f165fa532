#!/bin/sh
# Usage: bench-check.sh BENCH_SCRIPT
# Runs the benchmark runner over stand-in benchmark programs that chatter on both outputs, as the library and the
# peer plug-ins do, and add their figure to the table as the real ones do: the terminal must get the table alone,
# the peer comparison last, and the log everything; a program that fails must be named in the table and make the
# runner fail. Arguments are given, so callgrind is left out.
set -eu
bench=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "bench check failed: $1" >&2; exit 1; }

# program NAME ROW: a stand-in benchmark program in the build's benchmarks folder.
program() {
    mkdir -p "$work/build/benchmarks/$1"
    cat >"$work/build/benchmarks/$1/vesk_$1_bench" <<STUB
#!/bin/sh
echo "***WARNING*** Library was built as DEBUG. Timings may be affected." >&2
i=0
while [ \$i -lt 200 ]; do echo "Calling configure on mod_matrix:\$i"; i=\$((i + 1)); done
[ "\$1" = --benchmark_min_time=0.01 ] || { echo "unexpected argument \$1" >&2; exit 3; }
[ -n "\${STUB_FAIL_$1:-}" ] && exit 4
[ -n "\$VESK_BENCH_TABLE" ] && echo "$2" >>"\$VESK_BENCH_TABLE"
exit 0
STUB
    chmod +x "$work/build/benchmarks/$1/vesk_$1_bench"
}
program peers "Vesk busy  101.70 ns a sample  0.90 x the Calf chain"
program simulation "runtimeStep/16  36.18 ns a sample"
program sound "synthSample  42.56 ns a sample"

out=$(sh "$bench" "$work/build" --benchmark_min_time=0.01 2>"$work/err") || fail "exit status $? on success: $out"
case "$(cat "$work/err")" in "Running the benchmarks (the whole output goes to $work/build/bench.log):"*) ;;
    *) fail "no line about the log: $(cat "$work/err")" ;; esac
case "$out$(cat "$work/err")" in *WARNING* | *mod_matrix*) fail "chatter on the terminal: $out" ;; esac
[ "$(printf '%s\n' "$out" | tail -n 1)" = "peers      Vesk busy  101.70 ns a sample  0.90 x the Calf chain" ] \
    || fail "the peer comparison is not the last row: $out"
printf '%s\n' "$out" | grep -q "^simulation runtimeStep/16  36.18 ns a sample$" || fail "no simulation row: $out"
printf '%s\n' "$out" | grep -q "^sound      synthSample  42.56 ns a sample$" || fail "no sound row: $out"
[ "$(printf '%s\n' "$out" | wc -l)" -le 6 ] || fail "more than the table: $out"
[ "$(grep -c "mod_matrix:199" "$work/build/bench.log")" -eq 3 ] || fail "the programs' output is not in the log"
grep -q "Library was built as DEBUG" "$work/build/bench.log" || fail "the library's warning is not in the log"

if out=$(STUB_FAIL_sound=1 sh "$bench" "$work/build" --benchmark_min_time=0.01 2>/dev/null); then
    fail "a failed benchmark program exited with 0"
fi
printf '%s\n' "$out" | grep -q "^sound      failed (exit status 4); see $work/build/bench.log$" \
    || fail "the failed program is not named in the table: $out"
[ "$(printf '%s\n' "$out" | tail -n 1 | cut -c1-5)" = peers ] || fail "the others did not run: $out"
echo "bench.sh: the table on the terminal, peers last, the rest in the log"
