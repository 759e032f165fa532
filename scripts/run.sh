#!/bin/sh
# Plays the instrument: the standalone application when there is a display, otherwise a 30-second render of
# the default instrument (with its delay mixed in) to a WAV and a MIDI file. Usage: scripts/run.sh BUILD_DIR
set -eu
build_dir="${1:-build}"
artefacts="$build_dir/Vesk_artefacts/Release"

if [ -n "${DISPLAY:-}" ]; then
    echo "Starting Vesk Standalone (display $DISPLAY)..."
    exec "$artefacts/Standalone/Vesk"
fi

out="${VESK_OUT_DIR:-out}"
mkdir -p "$out"
echo "No display here, so Vesk plays offline: 30 seconds of the default instrument, running, with its delay"
echo "mixed in (delay mix 0.25; by default it is 0)."
"$build_dir/tools/render/vesk-render" --seconds 30 --set delayMix=0.25 --out "$out/vesk.wav" --midi "$out/vesk.mid"
echo "Listen to $(cd "$out" && pwd)/vesk.wav; open $(cd "$out" && pwd)/vesk.mid in your DAW."
