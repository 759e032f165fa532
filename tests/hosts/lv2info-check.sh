#!/bin/sh
# Usage: lv2info-check.sh LV2INFO BUNDLE_PARENT URI
# lv2info parses the bundle as LV2 hosts do; this fails unless it finds the plug-in under its URI, as an
# instrument with its name and a stereo output, and the bundle declares 38 parameters and a MIDI input.
set -eu
lv2info="$1"; folder=$(cd "$2" && pwd); uri="$3"
# The system's LV2 core bundles (lv2core and its extensions) let lilv resolve the plug-in class.
out=$(LV2_PATH="$folder:/usr/lib/lv2:/usr/local/lib/lv2" "$lv2info" "$uri")
fail() { echo "lv2info check failed: $1" >&2; echo "$out" >&2; exit 1; }
echo "$out" | grep -q "^$uri\$" || fail "URI $uri not reported"
echo "$out" | grep -q "Name: *Vesk Standalone" || fail "name missing"
echo "$out" | grep -q "Class: *Instrument Plugin" || fail "not an instrument"
echo "$out" | grep -q "Bundle: *file://.*/Vesk.lv2/" || fail "bundle path missing"
outputs=$(echo "$out" | grep -c "Symbol: *audio_out_") || true
[ "$outputs" -eq 2 ] || fail "expected 2 audio outputs, found $outputs"
parameters=$(grep -c "a lv2:Parameter" "$folder/Vesk.lv2/dsp.ttl") || true
[ "$parameters" -eq 38 ] || fail "expected 38 parameters, found $parameters"
grep -q "midi:MidiEvent" "$folder/Vesk.lv2/dsp.ttl" || fail "no MIDI input declared"
echo "lv2info: $uri, instrument, $outputs audio outputs, $parameters parameters, MIDI input"
