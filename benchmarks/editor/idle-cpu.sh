#!/bin/sh
# What the open window costs while nothing moves: the standalone application on a virtual display (Xvfb) with a
# fresh home folder, so every parameter is at its default (Run off) and no audio device is open, and the CPU time
# the process uses over a stretch of seconds, read from /proc/PID/stat, as a share of one core.
#
#   benchmarks/editor/idle-cpu.sh [APP] [SECONDS]
#       (default: build/Vesk_artefacts/Release/Standalone/Vesk, 20 s; needs xvfb-run and xwininfo)
set -eu
app="${1:-build/Vesk_artefacts/Release/Standalone/Vesk}"
seconds="${2:-20}"
[ -x "$app" ] || { echo "no $app: build the target Vesk_Standalone first" >&2; exit 1; }
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

HOME="$home" xvfb-run -a -s "-screen 0 1280x1200x24" sh -c '
    app="$1"; seconds="$2"
    "$app" >"$HOME/app.log" 2>&1 &
    pid=$!
    quit() { kill $pid 2>/dev/null; wait $pid 2>/dev/null || true; }
    for attempt in $(seq 1 100); do
        xwininfo -root -tree 2>/dev/null | grep -q "\"Vesk Standalone\"" && break
        kill -0 $pid 2>/dev/null || { echo "the application exited:"; cat "$HOME/app.log"; exit 1; }
        sleep 0.2
    done
    sleep 3 # past the first paints
    # Fields 14 and 15 of the stat line: user and system time in clock ticks (the name in field 2 has a space).
    ticks() { sed "s/.*) //" /proc/$pid/stat | awk "{print \$12 + \$13}"; }
    before=$(ticks)
    sleep "$seconds"
    after=$(ticks)
    quit
    awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" -v s="$seconds" \
        "BEGIN { printf \"idle window: %.1f %% of a core (%.2f s of CPU in %d s)\\n\", 100 * t / hz / s, t / hz, s }"
' sh "$app" "$seconds"
