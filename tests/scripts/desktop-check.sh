#!/bin/sh
# Usage: desktop-check.sh INSTALL_SCRIPT
# Installs the standalone application into a temporary home, as ./vesk install does, and has the freedesktop
# validator read the entry: the desktop's application menu shows only entries that pass it.
set -eu
script=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
printf '#!/bin/sh\nexit 0\n' > "$home/app"

fail() { echo "desktop check failed: $1" >&2; exit 1; }
HOME="$home" XDG_DATA_HOME="" sh "$script" "$home/app" >/dev/null
entry="$home/.local/share/applications/vesk.desktop"
[ -x "$home/.local/bin/vesk-standalone" ] || fail "no executable in ~/.local/bin"
[ -s "$home/.local/share/icons/hicolor/scalable/apps/vesk.svg" ] || fail "no icon"
[ -f "$entry" ] || fail "no desktop entry"
report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate refused the entry: $report"
[ -z "$report" ] || fail "desktop-file-validate warned: $report"
grep -q "^Exec=\"$home/.local/bin/vesk-standalone\"\$" "$entry" || fail "Exec does not name the installed program"
grep -q "^Name=Vesk Standalone\$" "$entry" || fail "wrong name"
echo "desktop entry valid: $entry"
