#!/bin/sh
# Usage: standalone-check.sh APP [SCREENSHOT.png] [TITLE]
# Starts the standalone application on a virtual display (Xvfb) with a fresh home folder and waits for its window
# TITLE ("Vesk Standalone" unless told). The window must hold the 1020 x 1040 editor plus the wrapper's own bar and
# border, stay alive, and show the instrument's controls: a screenshot of the screen (kept for people to look at)
# must have the knobs' body colour at the centres of three knobs. Then a click on AUDIO SETTINGS (xdotool) must
# open the wrapper's "Audio/MIDI Settings" dialog, where the player chooses devices (and Vesk MIDI its MIDI output).
# Then the application is quit.
set -eu
. "$(dirname "$0")/sandbox.sh"
sandbox --display "$@"
app="$1"; shot="${2:-$HOME/screen.png}"; title="${3:-Vesk Standalone}"

"$app" >"$HOME/app.log" 2>&1 &
pid=$!
started $pid
poll "$pid" "a window named $title" window_named "$title"
sleep 2
kill -0 $pid 2>/dev/null || fail "the application quit after opening its window"

# Geometry: the editor plus a border of a pixel or two each side and a title bar of 20 to 40 pixels. The window is
# looked up again: the wrapper may replace the first one it opens while it sets itself up.
poll "$pid" "a window named $title" window_named "$title"
window_geometry "$found"
echo "window ${width} x ${height} at ${x}, ${y}"
border=$(( (width - 1020) / 2 ))
bar=$(( height - 1040 - border ))
[ "$border" -ge 0 ] && [ "$border" -le 2 ] || fail "window width $width is not the 1020-pixel editor"
[ "$bar" -ge 20 ] && [ "$bar" -le 40 ] || fail "window height $height is not the 1040-pixel editor and a bar"

# The centres of the Grains, Tempo and Cutoff knobs, in the editor.
expect_pixels "$shot" $((x + border)) $((y + bar)) "110 430 srgb(9,12,13)" "110 534 srgb(9,12,13)" \
    "90 976 srgb(9,12,13)"

# The centre of AUDIO SETTINGS, in the editor.
xdotool mousemove $((x + border + 120)) $((y + bar + 773)) click 1
poll "$pid" "an Audio/MIDI Settings dialog after a click on AUDIO SETTINGS" window_named "Audio/MIDI Settings"
stop $pid
echo "standalone window opened with the instrument's controls and its device dialog; screenshot $shot"
