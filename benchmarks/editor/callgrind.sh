#!/bin/sh
# Instructions per frame of the editor's paint, counted by callgrind (stable from run to run, unlike time): the
# display alone and the whole window of the paint benchmark's playing instrument drawn afresh, with nothing kept
# from the last frame, averaged over every style; the first frame after a change of style, which paints that
# style's fixed layer; and a frame of the window as it follows the instrument playing, the timer's tick and the
# repaint of what changed since the last frame (notes differ from run to run).
#
#   benchmarks/editor/callgrind.sh [BUILD_DIR]      (default: build; needs vesk_editor_bench built there)
#
# VESK_CALLGRIND_KEEP=FILE keeps the profile of the steady frames there for callgrind_annotate.
set -eu
build_dir="${1:-build}"
bench="$build_dir/benchmarks/editor/vesk_editor_bench"
[ -x "$bench" ] || { echo "no $bench: build the target vesk_editor_bench first" >&2; exit 1; }

# Profiles one of the benchmark's --profile modes into $1; prints the display's inclusive count and the total.
count() {
    out="$1"
    mode="$2"
    valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*profileFrames*' --callgrind-out-file="$out" \
        "$bench" "$mode" >/dev/null 2>&1
    callgrind_annotate --inclusive=yes "$out" 2>/dev/null | awk '
        /PROGRAM TOTALS/ { gsub (",", "", $1); total = $1 }
        /VeskEditor::paint\(juce::Graphics&\)/ && display == "" { gsub (",", "", $1); display = $1 }
        END { print display + 0, total + 0 }'
}

keep="${VESK_CALLGRIND_KEEP:-}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# --profile counts four frames in each style after its first; --profile-style-change the first frames alone;
# --profile-play thirty frames of play in each style, each a tick of the timer and the repaint of what changed.
set -- $(count "$work/steady" --profile) $(count "$work/change" --profile-style-change) \
    $(count "$work/play" --profile-play)
[ -n "$keep" ] && cp "$work/steady" "$keep"
awk -v display="$1" -v window="$2" -v change="$4" -v play="$6" 'BEGIN {
    if (window == 0 || change == 0 || play == 0) { print "no counts found" > "/dev/stderr"; exit 1 }
    printf "display                    %6.2f M instructions per frame\n", display / 16 / 1e6
    printf "window                     %6.2f M instructions per frame\n", window / 16 / 1e6
    printf "window after a new style   %6.2f M instructions (its first frame)\n", change / 4 / 1e6
    printf "window while playing       %6.2f M instructions per frame (repainting what changed), %.2f x window\n", \
        play / 120 / 1e6, (play / 120) / (window / 16)
}'
