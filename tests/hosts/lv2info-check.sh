#!/bin/sh
# Usage: lv2info-check.sh LV2INFO BUNDLE_PARENT URI PRESET_FOLDER [BUNDLE NAME SENDS_MIDI]
#                                                     (Vesk.lv2 "Vesk Standalone" no)
# lv2info parses the bundle as LV2 hosts do; this fails unless it finds the plug-in under its URI, as an
# instrument with its name and a stereo output, and the bundle declares 38 parameters, a MIDI input, and a MIDI
# output exactly when SENDS_MIDI is yes. Its presets must be "Default" and one for each .veskpreset file in
# PRESET_FOLDER, labelled with the file's name.
# serdi then reads dsp.ttl as Turtle and every scale point of a stepped parameter must hold the plain value a
# host sends for it: inside the parameter's range, and the i-th point equal to minimum + i (the choice index).
set -eu
lv2info="$1"; folder=$(cd "$2" && pwd); uri="$3"; preset_folder="$4"
bundle="${5:-Vesk.lv2}"; name="${6:-Vesk Standalone}"; sends_midi="${7:-no}"
# The system's LV2 core bundles (lv2core and its extensions) let lilv resolve the plug-in class.
out=$(LV2_PATH="$folder:/usr/lib/lv2:/usr/local/lib/lv2" "$lv2info" "$uri")
fail() { echo "lv2info check failed: $1" >&2; echo "$out" >&2; exit 1; }
echo "$out" | grep -q "^$uri\$" || fail "URI $uri not reported"
echo "$out" | grep -q "Name: *$name\$" || fail "name $name missing"
echo "$out" | grep -q "Class: *Instrument Plugin" || fail "not an instrument"
echo "$out" | grep -q "Bundle: *file://.*/$bundle/" || fail "bundle path missing"
outputs=$(echo "$out" | grep -c "Symbol: *audio_out_") || true
[ "$outputs" -eq 2 ] || fail "expected 2 audio outputs, found $outputs"
parameters=$(grep -c "a lv2:Parameter" "$folder/$bundle/dsp.ttl") || true
[ "$parameters" -eq 38 ] || fail "expected 38 parameters, found $parameters"

# The labels lv2info lists after "Presets:", one a line, up to the next empty line; sorted, against the files.
listed=$(echo "$out" | awk '/^\tPresets:/ { on = 1; next } on && /^[ \t]*$/ { exit } on { sub (/^[ \t]+/, ""); print }' | sort)
wanted=$( (echo Default; for file in "$preset_folder"/*.veskpreset; do basename "$file" .veskpreset; done) | sort)
[ "$listed" = "$wanted" ] || fail "presets listed:
$listed
expected:
$wanted"
presets=$(echo "$listed" | grep -c .)

command -v serdi >/dev/null || fail "serdi (Debian package serdi) is needed to read the ports and scale points"
# The MIDI event ports: the symbol of every atom port that supports MIDI events.
midi_ports=$(serdi -i turtle -o ntriples "$folder/$bundle/dsp.ttl" | awk '
    $2 ~ /lv2core#symbol>$/ { symbol[$1] = $3 }
    $2 ~ /atom#supports>$/ && $3 ~ /midi#MidiEvent>$/ { midi[$1] = 1 }
    END { for (port in midi) print symbol[port] }' | tr -d '"' | sort | tr "\n" " ")
case "$midi_ports" in *"in "*) ;; *) fail "no MIDI input declared (MIDI ports: $midi_ports)" ;; esac
case "$sends_midi:$midi_ports" in
    yes:*"out "*) midi_out="a MIDI output" ;;
    no:*"out "*) fail "a MIDI output declared" ;;
    yes:*) fail "no MIDI output declared (MIDI ports: $midi_ports)" ;;
    *) midi_out="no MIDI output" ;;
esac

out=$(serdi -i turtle -o ntriples "$folder/$bundle/dsp.ttl" | awk '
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
echo "lv2info: $uri ($name), instrument, $outputs audio outputs, $parameters parameters, MIDI input, $midi_out, $presets presets; $out"
