#!/bin/sh
# Installs the standalone application for the current user as a desktop program: the executable in
# ~/.local/bin, a freedesktop entry in ~/.local/share/applications and the icon in the hicolor theme, so that
# "Vesk Standalone" appears in the desktop's application menu. Usage: scripts/install-desktop.sh EXECUTABLE
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
executable="$1"
data="${XDG_DATA_HOME:-$HOME/.local/share}"
bin="$HOME/.local/bin/vesk-standalone"

mkdir -p "$(dirname "$bin")" "$data/applications" "$data/icons/hicolor/scalable/apps"
cp "$executable" "$bin.new" && chmod 755 "$bin.new" && mv "$bin.new" "$bin"
cp "$here/packaging/vesk.svg" "$data/icons/hicolor/scalable/apps/vesk.svg"
# Exec takes a quoted absolute path: ~/.local/bin is not on every desktop's search path.
sed "s|@BINARY@|$bin|" "$here/packaging/vesk.desktop.in" > "$data/applications/vesk.desktop"
command -v update-desktop-database >/dev/null && update-desktop-database "$data/applications" 2>/dev/null || true
echo "Installed $bin, $data/applications/vesk.desktop and its icon"
