#!/bin/sh
# Installs a standalone application for the current user as a desktop program: the executable in ~/.local/bin, a
# freedesktop entry in ~/.local/share/applications and the icon in the hicolor theme, so that it appears in the
# desktop's application menu. Usage: scripts/install-desktop.sh EXECUTABLE [ENTRY]
# ENTRY: vesk (the default) installs "Vesk Standalone" as vesk-standalone; vesk-midi installs "Vesk MIDI" as
# vesk-midi. Both use the one icon.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
executable="$1"
entry="${2:-vesk}"
case "$entry" in
    vesk) program=vesk-standalone ;;
    vesk-midi) program=vesk-midi ;;
    *) echo "usage: $0 EXECUTABLE [vesk|vesk-midi]" >&2; exit 2 ;;
esac
data="${XDG_DATA_HOME:-$HOME/.local/share}"
bin="$HOME/.local/bin/$program"

mkdir -p "$(dirname "$bin")" "$data/applications" "$data/icons/hicolor/scalable/apps"
cp "$executable" "$bin.new" && chmod 755 "$bin.new" && mv "$bin.new" "$bin"
cp "$here/packaging/vesk.svg" "$data/icons/hicolor/scalable/apps/vesk.svg"
# Exec takes a quoted absolute path: ~/.local/bin is not on every desktop's search path.
sed "s|@BINARY@|$bin|" "$here/packaging/$entry.desktop.in" > "$data/applications/$entry.desktop"
command -v update-desktop-database >/dev/null && update-desktop-database "$data/applications" 2>/dev/null || true
echo "Installed $bin, $data/applications/$entry.desktop and its icon"
