#!/bin/sh
# Instructions per frame of the editor's paint, counted by callgrind (stable from run to run, unlike time): the
# display alone and the whole window of the paint benchmark's playing instrument, averaged over every style.
#
#   benchmarks/editor/callgrind.sh [BUILD_DIR]      (default: build; needs vesk_editor_bench built there)
#
# VESK_CALLGRIND_KEEP=FILE keeps the profile there for callgrind_annotate.
set -eu
build_dir="${1:-build}"
bench="$build_dir/benchmarks/editor/vesk_editor_bench"
[ -x "$bench" ] || { echo "no $bench: build the target vesk_editor_bench first" >&2; exit 1; }

out="${VESK_CALLGRIND_KEEP:-$(mktemp)}"
valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*profileFrames*' --callgrind-out-file="$out" "$bench" --profile \
    >/dev/null 2>&1

# The counted profileFrames paints 16 windows, each painting the display once.
callgrind_annotate --inclusive=yes "$out" 2>/dev/null | awk '
    /PROGRAM TOTALS/ { gsub (",", "", $1); total = $1 }
    /VeskEditor::paint\(juce::Graphics&\)/ && display == "" { gsub (",", "", $1); display = $1 }
    END {
        if (total == "" || display == "") { print "no counts found" > "/dev/stderr"; exit 1 }
        printf "display  %6.2f M instructions per frame\n", display / 16 / 1e6
        printf "window   %6.2f M instructions per frame\n", total / 16 / 1e6
    }'
[ -n "${VESK_CALLGRIND_KEEP:-}" ] || rm -f "$out"
