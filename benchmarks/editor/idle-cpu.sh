#!/bin/sh
# What the open window costs while nothing moves: the standalone application on a virtual display (Xvfb) with a
# fresh home folder, so every parameter is at its default (Run off) and no audio device is open, and the CPU time
# the process uses over a stretch of seconds, read from /proc/PID/stat, as a share of one core.
#
#   benchmarks/editor/idle-cpu.sh [APP] [SECONDS]
#       (default: build/Vesk_artefacts/Release/Standalone/Vesk, 20 s; needs xvfb-run and xwininfo)
set -eu
. "$(dirname "$0")/../../tests/hosts/sandbox.sh"
app="${1:-build/Vesk_artefacts/Release/Standalone/Vesk}"
seconds="${2:-20}"
[ -x "$app" ] || { echo "no $app: build the target Vesk_Standalone first" >&2; exit 1; }
sandbox --display "$app" "$seconds"

"$app" >"$HOME/app.log" 2>&1 &
pid=$!
started $pid
poll "$pid" "a window named Vesk Standalone" window_named "Vesk Standalone"
sleep 3 # past the first paints
# Fields 14 and 15 of the stat line: user and system time in clock ticks (the name in field 2 has a space).
ticks() { sed "s/.*) //" /proc/$pid/stat | awk '{ print $12 + $13 }'; }
before=$(ticks)
sleep "$seconds"
after=$(ticks)
stop $pid
awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" -v s="$seconds" \
    'BEGIN { printf "idle window: %.1f %% of a core (%.2f s of CPU in %d s)\n", 100 * t / hz / s, t / hz, s }'
