#!/bin/sh
# Usage: lv2info-check.sh LV2INFO BUNDLE_PARENT URI PRESET_FOLDER
# lv2info parses the bundle as LV2 hosts do; this fails unless it finds the plug-in under its URI, as an
# instrument with its name and a stereo output, and the bundle declares 38 parameters and a MIDI input. Its
# presets must be "Default" and one for each .veskpreset file in PRESET_FOLDER, labelled with the file's name.
# serdi then reads dsp.ttl as Turtle and every scale point of a stepped parameter must hold the plain value a
# host sends for it: inside the parameter's range, and the i-th point equal to minimum + i (the choice index).
set -eu
lv2info="$1"; folder=$(cd "$2" && pwd); uri="$3"; preset_folder="$4"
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

# The labels lv2info lists after "Presets:", one a line, up to the next empty line; sorted, against the files.
listed=$(echo "$out" | awk '/^\tPresets:/ { on = 1; next } on && /^[ \t]*$/ { exit } on { sub (/^[ \t]+/, ""); print }' | sort)
wanted=$( (echo Default; for file in "$preset_folder"/*.veskpreset; do basename "$file" .veskpreset; done) | sort)
[ "$listed" = "$wanted" ] || fail "presets listed:
$listed
expected:
$wanted"
presets=$(echo "$listed" | grep -c .)

command -v serdi >/dev/null || fail "serdi (Debian package serdi) is needed to read the scale points"
out=$(serdi -i turtle -o ntriples "$folder/Vesk.lv2/dsp.ttl" | awk '
    function literal(text) { sub (/^"/, "", text); sub (/".*$/, "", text); return text + 0 }
    $2 ~ /lv2core#minimum>$/ { minimum[$1] = literal($3) }
    $2 ~ /lv2core#maximum>$/ { maximum[$1] = literal($3) }
    $2 ~ /lv2core#scalePoint>$/ { owner[$3] = $1; index_[$3] = count[$1]++ }
    $2 ~ /rdf-syntax-ns#value>$/ && ($1 in owner) {
        p = owner[$1]; v = literal($3)
        if (v < minimum[p] || v > maximum[p] || v != minimum[p] + index_[$1])
        {
            printf "%s: scale point %d has the value %s in %s..%s\n", p, index_[$1], v, minimum[p], maximum[p]
            ++wrong
        }
        ++checked
    }
    END {
        if (checked == 0) { print "no scale points found"; exit 1 }
        if (wrong > 0) exit 1
        printf "%d scale points hold plain values\n", checked
    }') || fail "$out"
echo "lv2info: $uri, instrument, $outputs audio outputs, $parameters parameters, MIDI input, $presets presets; $out"
