#!/bin/sh
# Usage: standalone-check.sh APP [SCREENSHOT.png] [TITLE]
# Starts the standalone application on a virtual display (Xvfb) with a fresh home folder and waits for its window
# TITLE ("Vesk Standalone" unless told). The window must hold the 1020 x 1040 editor plus the wrapper's own bar and border, stay
# alive, and show the instrument's controls: a screenshot of the screen (kept for people to look at) must have
# the knobs' body colour at the centres of three knobs. Then a click on AUDIO SETTINGS (xdotool) must open the
# wrapper's "Audio/MIDI Settings" dialog, where the player chooses devices (and Vesk MIDI its MIDI output). Then
# the application is quit.
set -eu
app="$1"
shot="${2:-}"
title="${3:-Vesk Standalone}"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

HOME="$home" xvfb-run -a -s "-screen 0 1280x1200x24" sh -c '
    app="$1"; shot="$2"; title="$3"
    "$app" >"$HOME/app.log" 2>&1 &
    pid=$!
    quit() { kill $pid 2>/dev/null; wait $pid 2>/dev/null || true; }
    fail() { echo "$1"; cat "$HOME/app.log"; quit; exit 1; }
    for attempt in $(seq 1 100); do
        window=$(xwininfo -root -tree 2>/dev/null | grep "\"$title\"" | head -n 1) || true
        [ -n "$window" ] && break
        kill -0 $pid 2>/dev/null || fail "the application exited before opening a window:"
        sleep 0.2
    done
    [ -n "$window" ] || fail "no window named $title within 20 s"
    sleep 2
    kill -0 $pid 2>/dev/null || fail "the application quit after opening its window"

    # Geometry: the editor plus a border of a pixel or two each side and a title bar of 20 to 40 pixels.
    info=$(xwininfo -id "$(echo "$window" | awk "{print \$1}")")
    x=$(echo "$info" | awk "/Absolute upper-left X/ {print \$4}")
    y=$(echo "$info" | awk "/Absolute upper-left Y/ {print \$4}")
    width=$(echo "$info" | awk "/Width:/ {print \$2}")
    height=$(echo "$info" | awk "/Height:/ {print \$2}")
    echo "window ${width} x ${height} at ${x}, ${y}"
    border=$(( (width - 1020) / 2 ))
    bar=$(( height - 1040 - border ))
    [ "$border" -ge 0 ] && [ "$border" -le 2 ] || fail "window width $width is not the 1020-pixel editor"
    [ "$bar" -ge 20 ] && [ "$bar" -le 40 ] || fail "window height $height is not the 1040-pixel editor and a bar"

    [ -n "$shot" ] || shot="$HOME/screen.png"
    import -window root "$shot"
    # The centres of the Grains, Tempo and Cutoff knobs, in the editor.
    for centre in "110 430" "110 534" "90 976"; do
        px=$(( x + border + ${centre% *} )); py=$(( y + bar + ${centre#* } ))
        colour=$(convert "$shot" -format "%[pixel:p{$px,$py}]" info:)
        case "$colour" in
            "srgb(9,12,13)") ;;
            *) fail "no knob at $centre of the editor (screen $px, $py shows $colour); see $shot" ;;
        esac
    done

    # The centre of AUDIO SETTINGS, in the editor.
    xdotool mousemove $(( x + border + 120 )) $(( y + bar + 773 )) click 1
    dialog=""
    for attempt in $(seq 1 50); do
        dialog=$(xwininfo -root -tree 2>/dev/null | grep "\"Audio/MIDI Settings\"" | head -n 1) || true
        [ -n "$dialog" ] && break
        sleep 0.2
    done
    [ -n "$dialog" ] || fail "AUDIO SETTINGS opened no Audio/MIDI Settings dialog"
    quit
    echo "standalone window opened with the instrument'"'"'s controls and its device dialog; screenshot $shot"
' sh "$app" "$shot" "$title"
