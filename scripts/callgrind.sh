#!/bin/sh
# Instructions per sample of the whole instrument, counted by callgrind (stable from run to run, unlike time):
# a 10-second render minus a 1-second render of the same settings, divided by the 9 seconds of samples between
# them, so start-up and file writing cancel out. Usage: scripts/callgrind.sh [BUILD_DIR] [extra vesk-render args]
set -eu
build_dir="${1:-build}"
[ $# -gt 0 ] && shift
render="$build_dir/tools/render/vesk-render"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

busy="--block 128 --seed 1 --set grains=16 --set bounce=1 --set material=Rubber --set bounceTime=1 \
      --set agitation=1 --set delayMix=0.4 --set reverbMix=0.3"

count() {
    seconds="$1"
    shift
    # shellcheck disable=SC2086
    valgrind --tool=callgrind --callgrind-out-file="$work/out" "$render" --quiet --seconds "$seconds" $busy "$@" \
        >/dev/null 2>&1
    sed -n 's/^summary: *//p' "$work/out" | head -n 1
}

long=$(count 10 "$@")
short=$(count 1 "$@")
echo "instructions: 10 s render $long, 1 s render $short"
echo "per sample: $(( (long - short) / (9 * 48000) ))"
