#!/bin/sh
# Usage: jalv-gtk-check.sh JALV_KIT LV2_FOLDER URI [SCREENSHOT.png]
# The LV2's editor in a real LV2 host: jalv.gtk3 (Debian's jalv) runs the bundle against a JACK server of its own
# (dummy driver) on a virtual display (Xvfb), with a fresh home folder. Jalv embeds the plug-in's own X11 window;
# it must be the 1020 x 1040 editor and show the editor's own pixels in a screenshot (kept for people to look at):
# the Modern style's background and the knobs' body colour at the centres of three knobs. Meanwhile the plug-in
# plays (a saved state switches it on) and a recording of its outputs must be audible; then jalv quits cleanly,
# which closes the editor.
set -eu
. "$(dirname "$0")/../hosts/sandbox.sh"
sandbox --display "$@"
kit="$1"; folder=$(cd "$2" && pwd); uri="$3"; shot="${4:-$HOME/screen.png}"
work="$HOME"
export LV2_PATH="$folder:/usr/lib/lv2:/usr/local/lib/lv2"
start_jack
"$kit" state "$work/state" "$uri" || fail "could not write the state"

jalv.gtk3 -n vesk -l "$work/state" </dev/null >"$work/jalv.log" 2>&1 &
jalv_pid=$!
started $jalv_pid

# The plug-in's own window: the last child of jalv's window "Vesk Standalone" with the editor's size.
editor_window() {
    xwininfo -root -tree | awk '
        /"Vesk Standalone"/ { inside = 1; next }
        inside && /^     0x/ { inside = 0 }
        inside && /has no name/ && / 1020x1040\+/ { id = $1 }
        END { print id }'
}
poll "$jalv_pid" "a 1020 x 1040 editor in a window named Vesk Standalone" editor_window
editor="$found"
window_geometry "$editor"
echo "editor window $editor at $x, $y"

# The plug-in plays while its editor is open.
ports=$(jack_ports vesk audio output)
[ "$(echo "$ports" | grep -c .)" -eq 2 ] || fail "expected two output ports of vesk, found: $ports"
jack_rec -f "$work/take.wav" -d 3 -b 16 $ports >"$work/rec.log" 2>&1 || fail "jack_rec failed"
"$kit" level "$work/take.wav" || fail "silent while the editor was open"

# The editor paints itself on its timer: its pixels are there once the first frame is drawn. Background
# (0xFF1C2325) in two corners of the editor, away from the controls; knob bodies (0xFF090C0D) at the centres of
# the Grains, Tempo and Cutoff knobs.
expect_pixels "$shot" "$x" "$y" "500 5 srgb(28,35,37)" "1000 1030 srgb(28,35,37)" \
    "110 430 srgb(9,12,13)" "110 534 srgb(9,12,13)" "90 976 srgb(9,12,13)"
kill -0 "$jalv_pid" 2>/dev/null || fail "jalv.gtk3 exited while showing the editor"

stop "$jalv_pid" INT
[ "$stopped_status" -eq 0 ] || fail "jalv.gtk3 exited with status $stopped_status"
echo "jalv.gtk3 showed the editor while the plug-in played, and quit cleanly; screenshot $shot"
