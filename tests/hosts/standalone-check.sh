#!/bin/sh
# Usage: standalone-check.sh APP
# Starts the standalone application on a virtual display (Xvfb) with a fresh home folder, waits for its window
# "Vesk Standalone", checks that the process is still alive a moment later, then quits it.
set -eu
app="$1"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

HOME="$home" xvfb-run -a -s "-screen 0 1280x1100x24" sh -c '
    "$1" >"$HOME/app.log" 2>&1 &
    pid=$!
    for attempt in $(seq 1 100); do
        if xwininfo -root -tree 2>/dev/null | grep -q "\"Vesk Standalone\""; then
            sleep 1
            if ! kill -0 $pid 2>/dev/null; then echo "the application quit after opening its window"; exit 1; fi
            xwininfo -root -tree | grep "\"Vesk Standalone\"" | head -n 1
            kill $pid; wait $pid 2>/dev/null || true
            echo "standalone window opened"
            exit 0
        fi
        if ! kill -0 $pid 2>/dev/null; then echo "the application exited before opening a window:"; cat "$HOME/app.log"; exit 1; fi
        sleep 0.2
    done
    echo "no window named Vesk Standalone within 20 s"; cat "$HOME/app.log"; kill $pid; exit 1
' sh "$app"
