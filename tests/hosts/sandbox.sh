# shellcheck shell=sh
# What the checks that run Vesk in a real host or as an application share, sourced by each:
#     . "$(dirname "$0")/sandbox.sh"
#     sandbox [--display] "$@"
# sandbox runs the script again, with its arguments, in a home folder of its own (a new empty folder, deleted
# afterwards: the host's configuration, caches and logs go there, never into the user's) and, with --display, on a
# virtual display of its own (Xvfb, 1280 x 1200). The script goes on from there as that second run, with $HOME as
# its work folder. Every process it starts with `started` ends with it, however it ends.

# sandbox [--display] ARGUMENTS...
sandbox() {
    [ -z "${VESK_SANDBOX:-}" ] || return 0
    sandbox_home=$(mktemp -d)
    status=0
    if [ "${1:-}" = --display ]; then
        shift
        HOME="$sandbox_home" VESK_SANDBOX=1 xvfb-run -a -s "-screen 0 1280x1200x24" sh "$0" "$@" || status=$?
    else
        HOME="$sandbox_home" VESK_SANDBOX=1 sh "$0" "$@" || status=$?
    fi
    exit "$status"
}

# fail MESSAGE: says why the check failed, with every log in the work folder, and ends it.
fail() {
    echo "${0##*/} failed: $1" >&2
    for log in "$HOME"/*.log; do
        [ -s "$log" ] && { echo "--- ${log##*/}:" >&2; cat "$log" >&2; }
    done
    exit 1
}

# started PID: a process of the check's own, stopped when the check ends unless `stop` stopped it before.
running=""
started() { running="$1 $running"; }

# stop PID [SIGNAL]: sends the signal (TERM unless named) and waits for the process; its exit status is then in
# $stopped_status.
stop() {
    kill -"${2:-TERM}" "$1" 2>/dev/null || true
    stopped_status=0
    wait "$1" 2>/dev/null || stopped_status=$?
    running=$(echo " $running " | sed "s/ $1 / /")
}

# At the end, also on a signal: what the check started stops, the newest first (a JACK client before its server),
# while the display is still there; the first run then deletes the home folder.
sandbox_home=""
trap 'for pid in $running; do stop "$pid"; done; [ -z "$sandbox_home" ] || rm -rf "$sandbox_home"' EXIT
trap 'exit 1' HUP INT PIPE TERM

# start_jack: a JACK server of the check's own name (dummy driver, 48 kHz, blocks of 1024, not real-time), never
# one that a user or another check has running; the JACK programs the check starts afterwards use it.
start_jack() {
    export JACK_DEFAULT_SERVER="vesk-check-$$"
    export JACK_NO_AUDIO_RESERVATION=1
    jackd --no-realtime --name "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 1024 >"$HOME/jackd.log" 2>&1 &
    started $!
    jack_wait --wait --timeout 10 >/dev/null 2>&1 || fail "the JACK server did not start"
}

# poll PID WHAT COMMAND [ARGUMENTS...]: runs the command every 0.2 s until it prints something, which it leaves in
# $found; fails, naming WHAT, when process PID exits first or nothing comes within 20 s.
poll() {
    poll_pid="$1"; poll_what="$2"; shift 2
    for attempt in $(seq 1 100); do
        found=$("$@" 2>/dev/null) || true
        [ -z "$found" ] || return 0
        kill -0 "$poll_pid" 2>/dev/null || fail "the program exited while waiting for $poll_what"
        sleep 0.2
    done
    fail "waited 20 s in vain for $poll_what"
}

# window_named TITLE: the id of the display's (first) window named TITLE.
window_named() {
    xwininfo -root -tree | awk -v title="\"$1\"" 'index($0, title) { print $1; exit }'
}

# window_geometry ID: the window's place on the screen and its size, in $x, $y, $width and $height.
window_geometry() {
    info=$(xwininfo -id "$1" 2>&1) || fail "no window $1 any more: $info"
    x=$(echo "$info" | awk '/Absolute upper-left X/ { print $4 }')
    y=$(echo "$info" | awk '/Absolute upper-left Y/ { print $4 }')
    width=$(echo "$info" | awk '/Width:/ { print $2 }')
    height=$(echo "$info" | awk '/Height:/ { print $2 }')
}

# pixel PNG X Y: the colour of a pixel of a screenshot, as "srgb(R,G,B)".
pixel() {
    convert "$1" -format "%[pixel:p{$2,$3}]" info:
}

# jack_ports CLIENT TYPE DIRECTION: the JACK ports of CLIENT whose type mentions TYPE (audio or midi) and whose
# direction is DIRECTION (input or output), one a line.
jack_ports() {
    jack_lsp -p -t 2>/dev/null | awk -v client="$1:" -v type="$2" -v direction="properties:.*$3" '
        /^[^ \t]/ { port = (index($1, client) == 1) ? $1 : ""; wanted = 0; next }
        $0 ~ direction { wanted = 1; next }
        $0 ~ type && port != "" && wanted { print port }'
}

# expect_pixels PNG X Y "DX DY COLOUR"...: takes a screenshot of the display into PNG every half second until the
# pixel at X + DX, Y + DY shows COLOUR (as `pixel` writes it) for every place, as a window does once it has painted;
# fails naming a place that does not within 20 s.
expect_pixels() {
    shot="$1"; origin_x="$2"; origin_y="$3"; shift 3
    for attempt in $(seq 1 40); do
        import -window root "$shot"
        wrong=""
        for place; do
            dx=${place%% *}; rest=${place#* }; dy=${rest%% *}; colour=${rest#* }
            shown=$(pixel "$shot" $((origin_x + dx)) $((origin_y + dy)))
            [ "$shown" = "$colour" ] || { wrong="$shown at $dx, $dy, not $colour"; break; }
        done
        [ -n "$wrong" ] || return 0
        sleep 0.5
    done
    fail "the window shows $wrong; see $shot"
}
