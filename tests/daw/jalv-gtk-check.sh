#!/bin/sh
# Usage: jalv-gtk-check.sh JALV_KIT LV2_FOLDER URI [SCREENSHOT.png]
# The LV2's editor in a real LV2 host: jalv.gtk3 (Debian's jalv) runs the bundle against a JACK server of its own
# (dummy driver) on a virtual display (Xvfb), with a fresh home folder. Jalv embeds the plug-in's own X11 window;
# it must be the 1020 x 1040 editor and show the editor's own pixels in a screenshot (kept for people to look at):
# the Modern style's background and the knobs' body colour at the centres of three knobs. Meanwhile the plug-in
# plays (a saved state switches it on) and a recording of its outputs must be audible; then jalv quits cleanly,
# which closes the editor.
set -eu
kit="$1"; folder=$(cd "$2" && pwd); uri="$3"; shot="${4:-}"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

HOME="$home" LV2_PATH="$folder:/usr/lib/lv2:/usr/local/lib/lv2" xvfb-run -a -s "-screen 0 1280x1200x24" sh -c '
    kit="$1"; uri="$2"; shot="$3"
    work="$HOME"
    [ -n "$shot" ] || shot="$work/screen.png"
    export JACK_DEFAULT_SERVER="vesk-gtk-check-$$"
    export JACK_NO_AUDIO_RESERVATION=1
    jackd_pid=""; jalv_pid=""
    cleanup() {
        [ -n "$jalv_pid" ] && kill "$jalv_pid" 2>/dev/null && wait "$jalv_pid" 2>/dev/null || true
        [ -n "$jackd_pid" ] && kill "$jackd_pid" 2>/dev/null && wait "$jackd_pid" 2>/dev/null || true
    }
    trap cleanup EXIT
    fail() {
        echo "jalv.gtk3 check failed: $1" >&2
        for log in jackd jalv rec; do
            [ -s "$work/$log.log" ] && { echo "--- $log:" >&2; cat "$work/$log.log" >&2; }
        done
        exit 1
    }

    jackd --no-realtime --name "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 1024 >"$work/jackd.log" 2>&1 &
    jackd_pid=$!
    jack_wait --wait --timeout 10 >/dev/null 2>&1 || fail "the JACK server did not start"
    "$kit" state "$work/state" "$uri" || fail "could not write the state"

    jalv.gtk3 -n vesk -l "$work/state" </dev/null >"$work/jalv.log" 2>&1 &
    jalv_pid=$!

    # The plug-in'"'"'s own window: the last child of jalv'"'"'s window "Vesk Standalone" with the editor'"'"'s size.
    editor=""
    for attempt in $(seq 1 100); do
        editor=$(xwininfo -root -tree 2>/dev/null | awk "
            /\"Vesk Standalone\"/ { inside = 1; next }
            inside && /^     0x/ { inside = 0 }
            inside && /has no name/ && / 1020x1040\\+/ { id = \$1 }
            END { print id }")
        [ -n "$editor" ] && break
        kill -0 "$jalv_pid" 2>/dev/null || fail "jalv.gtk3 exited before showing the editor"
        sleep 0.2
    done
    [ -n "$editor" ] || fail "no 1020 x 1040 editor in a window named Vesk Standalone within 20 s"
    info=$(xwininfo -id "$editor")
    x=$(echo "$info" | awk "/Absolute upper-left X/ {print \$4}")
    y=$(echo "$info" | awk "/Absolute upper-left Y/ {print \$4}")
    echo "editor window $editor at $x, $y"

    # The plug-in plays while its editor is open.
    ports=$(jack_lsp 2>/dev/null | grep "^vesk:audio_out" | tr "\n" " ")
    [ "$(echo $ports | wc -w)" -eq 2 ] || fail "expected two output ports of vesk, found: $ports"
    jack_rec -f "$work/take.wav" -d 3 -b 16 $ports >"$work/rec.log" 2>&1 || fail "jack_rec failed"
    "$kit" level "$work/take.wav" || fail "silent while the editor was open"

    # The editor paints itself on its timer: its pixels are there once the first frame is drawn.
    pixel() { convert "$shot" -format "%[pixel:p{$((x + $1)),$((y + $2))}]" info:; }
    for attempt in $(seq 1 40); do
        import -window root "$shot"
        [ "$(pixel 110 430)" = "srgb(9,12,13)" ] && break
        sleep 0.5
    done
    # Background (0xFF1C2325) in two corners of the editor, away from the controls; knob bodies (0xFF090C0D) at
    # the centres of the Grains, Tempo and Cutoff knobs.
    for place in "500 5 srgb(28,35,37)" "1000 1030 srgb(28,35,37)" \
                 "110 430 srgb(9,12,13)" "110 534 srgb(9,12,13)" "90 976 srgb(9,12,13)"; do
        set -- $place
        [ "$(pixel $1 $2)" = "$3" ] || fail "the editor shows $(pixel $1 $2) at $1, $2, not $3; see $shot"
    done
    kill -0 "$jalv_pid" 2>/dev/null || fail "jalv.gtk3 exited while showing the editor"

    kill -INT "$jalv_pid"
    status=0; wait "$jalv_pid" || status=$?
    jalv_pid=""
    [ "$status" -eq 0 ] || fail "jalv.gtk3 exited with status $status"
    echo "jalv.gtk3 showed the editor while the plug-in played, and quit cleanly; screenshot $shot"
' sh "$kit" "$uri" "$shot"
