#!/bin/sh
# Instructions per sample of the whole instrument, counted by callgrind (stable from run to run, unlike time):
# a 6-second render minus a 1-second render of the same settings, divided by the 5 seconds of samples between
# them, so start-up and file writing cancel out. Nothing is written: the count is the instrument alone.
#
#   scripts/callgrind.sh BUILD_DIR [busy|default] [extra vesk-render options]
#
# busy (the default): 16 grains bouncing long on rubber, the tank stirred, full clock randomness, delay mix 0.5,
# reverb mix 0.4. default: every parameter at its default. Both at 48 kHz in blocks of 128. With
# VESK_CALLGRIND_KEEP=FILE the long render's profile is kept there for callgrind_annotate; with
# VESK_RENDER_PRODUCT=midi the count is Vesk MIDI's (the same notes, and its MIDI out). Every failure says why in
# one line and exits non-zero.
set -eu

fail() { echo "callgrind.sh: $1" >&2; exit "${2:-1}"; }

case "${1:-}" in
    "") fail "name the build folder first: scripts/callgrind.sh build [busy|default] [vesk-render options]" 2 ;;
    -h | --help) sed -n '6p' "$0" | sed 's/^# *//'; exit 0 ;;
esac
build_dir="$1"
shift
render="$build_dir/tools/render/vesk-render"
[ -d "$build_dir" ] || fail "no build folder $build_dir: name the build folder first (scripts/callgrind.sh build ...)" 2
[ -x "$render" ] || fail "no vesk-render in $build_dir: build it first (./vesk render --help)"

settings=busy
case "${1:-}" in
    busy | default) settings="$1"; shift ;;
    "" | -*) ;;
    *) fail "unknown settings '$1': busy or default (vesk-render options follow them, starting with --)" 2 ;;
esac

command -v valgrind >/dev/null 2>&1 || fail "valgrind is missing: apt-get install valgrind (./vesk bench installs it)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

common="--block 128 --sample-rate 48000 --seed 1"
busy="--set grains=16 --set bounce=1 --set material=Rubber --set bounceTime=1 --set agitation=1 --set random=1 \
      --set delayMix=0.5 --set reverbMix=0.4"
[ "$settings" = busy ] || busy=""

count() {
    seconds="$1"
    shift
    # valgrind's own lines start with ==PID==; the rest is vesk-render's, whose first line says what was wrong.
    # shellcheck disable=SC2086
    if ! valgrind --tool=callgrind --callgrind-out-file="$work/out" "$render" --quiet --seconds "$seconds" \
        $common $busy "$@" >"$work/log" 2>&1; then
        reason=$(grep -v '^==[0-9]*==' "$work/log" | head -n 1)
        fail "the render failed under valgrind: ${reason:-$(tail -n 1 "$work/log")}"
    fi
    sed -n 's/^summary: *//p' "$work/out" | head -n 1
}

long=$(count 6 "$@")
[ -z "${VESK_CALLGRIND_KEEP:-}" ] || cp "$work/out" "$VESK_CALLGRIND_KEEP"
short=$(count 1 "$@")
case "$long$short" in
    "" | *[!0-9]*) fail "callgrind gave no instruction count (6 s: '$long', 1 s: '$short')" ;;
esac
echo "$settings settings: 6 s render $long instructions, 1 s render $short"
echo "per sample: $(( (long - short) / (5 * 48000) ))"
