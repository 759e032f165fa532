#!/bin/sh
# Instructions per sample of the whole instrument, counted by callgrind (stable from run to run, unlike time):
# a 6-second render minus a 1-second render of the same settings, divided by the 5 seconds of samples between
# them, so start-up and file writing cancel out. Nothing is written: the count is the instrument alone.
#
#   scripts/callgrind.sh [BUILD_DIR] [busy|default] [extra vesk-render args]
#
# busy (the default): 16 grains bouncing long on rubber, the tank stirred, full clock randomness, delay mix 0.5,
# reverb mix 0.4. default: every parameter at its default. Both at 48 kHz in blocks of 128. With
# VESK_CALLGRIND_KEEP=FILE the long render's profile is kept there for callgrind_annotate; with
# VESK_RENDER_PRODUCT=midi the count is Vesk MIDI's (the same notes, and its MIDI out).
set -eu
build_dir="${1:-build}"
[ $# -gt 0 ] && shift
settings="${1:-busy}"
case "$settings" in
    busy | default) [ $# -gt 0 ] && shift ;;
    *) settings=busy ;;
esac

render="$build_dir/tools/render/vesk-render"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

common="--block 128 --sample-rate 48000 --seed 1"
busy="--set grains=16 --set bounce=1 --set material=Rubber --set bounceTime=1 --set agitation=1 --set random=1 \
      --set delayMix=0.5 --set reverbMix=0.4"
[ "$settings" = busy ] || busy=""

count() {
    seconds="$1"
    shift
    # shellcheck disable=SC2086
    valgrind --tool=callgrind --callgrind-out-file="$work/out" "$render" --quiet --seconds "$seconds" $common \
        $busy "$@" >/dev/null 2>&1
    sed -n 's/^summary: *//p' "$work/out" | head -n 1
}

long=$(count 6 "$@")
[ -z "${VESK_CALLGRIND_KEEP:-}" ] || cp "$work/out" "$VESK_CALLGRIND_KEEP"
short=$(count 1 "$@")
echo "$settings settings: 6 s render $long instructions, 1 s render $short"
echo "per sample: $(( (long - short) / (5 * 48000) ))"
