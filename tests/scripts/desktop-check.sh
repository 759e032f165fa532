#!/bin/sh
# Usage: desktop-check.sh INSTALL_SCRIPT
# Installs both standalone applications into a temporary home, as ./vesk install does, and has the freedesktop
# validator read each entry: the desktop's application menu shows only entries that pass it.
set -eu
script=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
printf '#!/bin/sh\nexit 0\n' > "$home/app"

fail() { echo "desktop check failed: $1" >&2; exit 1; }
for product in "vesk:vesk-standalone:Vesk Standalone" "vesk-midi:vesk-midi:Vesk MIDI"; do
    id="${product%%:*}"; rest="${product#*:}"; program="${rest%%:*}"; name="${rest#*:}"
    HOME="$home" XDG_DATA_HOME="" sh "$script" "$home/app" "$id" >/dev/null
    entry="$home/.local/share/applications/$id.desktop"
    [ -x "$home/.local/bin/$program" ] || fail "no executable $program in ~/.local/bin"
    [ -f "$entry" ] || fail "no desktop entry $id.desktop"
    report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate refused $id.desktop: $report"
    [ -z "$report" ] || fail "desktop-file-validate warned about $id.desktop: $report"
    grep -q "^Exec=\"$home/.local/bin/$program\"\$" "$entry" || fail "Exec of $id.desktop does not name $program"
    grep -q "^Name=$name\$" "$entry" || fail "$id.desktop: wrong name"
    echo "desktop entry valid: $entry"
done
[ -s "$home/.local/share/icons/hicolor/scalable/apps/vesk.svg" ] || fail "no icon"
