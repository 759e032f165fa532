#!/bin/sh
# Usage: jalv-check.sh JALV_KIT LV2_FOLDER URI [SENDS_MIDI [PRESET [SECONDS]]]   (SENDS_MIDI: yes or no, the default)
# Runs the LV2 bundle in jalv, headless, against a JACK server of its own (dummy driver, no sound card): loads a
# saved state that switches the instrument on, checks that the graph shows its two audio outputs, records them
# with jack_rec for ten seconds, requires the recording to be audible, and requires jalv to exit cleanly. A
# product that sends MIDI must show a MIDI output in the graph, and jack_midi_dump, connected to it, must receive
# its notes in those seconds: note-ons at velocity 100 and note-offs on channel 1, each note-off ending the note
# that sounds. One that does not must show no MIDI output.
# With PRESET (a factory preset's label) jalv starts from the bundle's default instead, which does not play, and
# its console lists the bundle's presets and applies that one (through lilv's state API, as its "preset" command
# does); the list must hold it and the recording of SECONDS (default 10) must be audible all the same.
set -eu
. "$(dirname "$0")/sandbox.sh"
sandbox "$@"
kit="$1"; folder=$(cd "$2" && pwd); uri="$3"; sends_midi="${4:-no}"; preset="${5:-}"; seconds="${6:-10}"
work="$HOME"
dump_pid=""
export LV2_PATH="$folder:/usr/lib/lv2:/usr/local/lib/lv2"
start_jack

if [ -z "$preset" ]; then
    "$kit" state "$work/state" "$uri" || fail "could not write the state"
    # -i: the console ignores standard input (it would quit at its end); SIGINT ends jalv as Ctrl-C does.
    jalv -i -n vesk -x -l "$work/state" </dev/null >"$work/jalv.log" 2>&1 &
    jalv_pid=$!
    started $jalv_pid
else
    # The console reads its commands from a pipe that this script holds open until jalv has been stopped.
    mkfifo "$work/console"
    jalv -n vesk -x "$uri" <"$work/console" >"$work/jalv.log" 2>&1 &
    jalv_pid=$!
    started $jalv_pid
    exec 3>"$work/console"
fi

# Both audio outputs of vesk, once the graph shows them.
audio_outputs() {
    jack_ports vesk audio output | awk '{ ports = ports $0 "\n" } END { if (NR >= 2) printf "%s", ports }'
}
poll "$jalv_pid" "two audio outputs of vesk in the graph" audio_outputs
ports="$found"
[ "$(echo "$ports" | grep -c .)" -eq 2 ] || fail "expected two output ports of vesk, found: $ports"
echo "JACK graph: $(echo $ports)"

midi_out=$(jack_ports vesk midi output)
if [ "$sends_midi" = yes ]; then
    [ -n "$midi_out" ] || fail "no MIDI output of vesk in the graph"
    jack_midi_dump vesk-notes >"$work/notes.log" 2>&1 &
    dump_pid=$!
    started $dump_pid
    poll "$dump_pid" "jack_midi_dump's input in the graph" jack_ports vesk-notes midi input
    jack_connect "$midi_out" vesk-notes:input || fail "could not connect $midi_out to jack_midi_dump"
    echo "JACK MIDI: $midi_out -> vesk-notes:input"
else
    [ -z "$midi_out" ] || fail "a MIDI output of vesk in the graph: $midi_out"
fi

if [ -n "$preset" ]; then
    # The bundle names each factory preset URI:preset/<its label, letters and digits kept, others "_">.
    preset_uri="$uri:preset/$(printf '%s' "$preset" | tr -c 'A-Za-z0-9' '_')"
    printf 'presets\npreset %s\n' "$preset_uri" >&3
fi

jack_rec -f "$work/take.wav" -d "$seconds" -b 16 $ports >"$work/rec.log" 2>&1 || fail "jack_rec failed"
kill -0 "$jalv_pid" 2>/dev/null || fail "jalv did not keep running for $seconds seconds"

if [ -n "$dump_pid" ]; then
    stop "$dump_pid"
    # Lines read "TIME: STATUS DATA1 DATA2 ..." in hexadecimal; the first note-on may follow the end of a note
    # that started before the connection.
    notes=$(awk '
        $2 == "90" && $4 == "64" { if (sounding != "") bad++; sounding = $3; on++; next }
        $2 == "80" && $4 == "00" { if (on > 0 && sounding != $3) bad++; sounding = ""; next }
        $2 ~ /^[0-9a-f][0-9a-f]$/ { bad++ }
        END { if (bad > 0) { printf "%d unpaired or foreign messages", bad; exit 1 } print on + 0 }' "$work/notes.log") \
        || fail "$notes"
    [ "$notes" -ge 5 ] || fail "jack_midi_dump received $notes note-ons in $seconds seconds"
    echo "jack_midi_dump received $notes notes from $midi_out, each ended before the next"
fi

stop "$jalv_pid" INT
[ -z "$preset" ] || exec 3>&-
[ "$stopped_status" -eq 0 ] || fail "jalv exited with status $stopped_status"
grep -qi "error\|fail" "$work/jalv.log" && fail "jalv reported an error"
if [ -n "$preset" ]; then
    grep -qF "$preset_uri ($preset)" "$work/jalv.log" || fail "jalv's preset list lacks $preset_uri ($preset)"
    echo "jalv lists $(grep -c "^\(> \)*$uri:preset.* (.*)\$" "$work/jalv.log") presets of $uri and applied $preset_uri"
fi

"$kit" level "$work/take.wav" || fail "the recording is not audible"
echo "jalv ran $uri for $seconds seconds and exited cleanly"
