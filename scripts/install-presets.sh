#!/bin/sh
# Installs the factory presets without overwriting a musician's own: the .veskpreset files of presets/ into the
# preset folder that the preset menu lists, and the VST3 preset files that the build made from them into
# ~/.vst3/presets/<vendor>/<plug-in name>/, where VST3 hosts look. A preset goes in where no file of its name is,
# or where the file of its name is, byte for byte, a factory version of it: presets/factory-versions.sha256 lists
# every version ever shipped of both kinds. Anything else there (a preset the musician changed, or their own under
# that name) stays as it is, and one line says so.
#
#   scripts/install-presets.sh ARTEFACTS...       ARTEFACTS: each product's plug-in folder in the build, e.g.
#                                                 build/Vesk_artefacts/Release (./vesk install gives both products')
#   scripts/install-presets.sh --record FILE...   adds the present versions of FILEs to the record: run it (as
#                                                 scripts/make-presets.sh does) whenever a factory preset changes
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
record="$here/presets/factory-versions.sha256"

# "<SHA-256>  <file name>", as sha256sum writes it, for a file's contents under the given name.
version() { printf '%s  %s\n' "$(sha256sum <"$1" | cut -d' ' -f1)" "$2"; }

# install_into FOLDER FILE...
install_into() {
    folder="$1"; shift
    mkdir -p "$folder"
    installed=0; kept=0
    for file in "$@"; do
        name=$(basename "$file")
        target="$folder/$name"
        if [ -e "$target" ] || [ -L "$target" ]; then
            cmp -s "$file" "$target" && continue
            if ! [ -f "$target" ] || ! grep -qxF "$(version "$target" "$name")" "$record"; then
                echo "Kept your own \"$name\" in $folder: it is no factory version, so the new one was not installed"
                kept=$((kept + 1))
                continue
            fi
        fi
        # Copied beside it and renamed, so that a failed copy never leaves half a preset.
        cp "$file" "$target.new" && mv -f "$target.new" "$target"
        installed=$((installed + 1))
    done
    echo "Factory presets in $folder: $installed new or updated, $(($# - installed - kept)) already there"
}

case "${1:-}" in
    --record)
        shift
        for file in "$@"; do
            line=$(version "$file" "$(basename "$file")")
            grep -qxF "$line" "$record" 2>/dev/null || echo "$line" >>"$record"
        done
        ;;
    "" | -*)
        sed -n '9,12p' "$0" | sed 's/^# \{0,1\}//' >&2
        exit 2
        ;;
    *)
        # The folder the preset menu lists, in both products' standalone applications and in every host.
        install_into "$HOME/.config/Vesk Standalone/Presets" "$here"/presets/*.veskpreset
        for artefacts in "$@"; do
            for folder in "$artefacts/VST3 presets"/*/*; do
                [ -d "$folder" ] || { echo "no VST3 presets in $artefacts: build the VST3 first" >&2; exit 1; }
                install_into "$HOME/.vst3/presets/${folder#"$artefacts/VST3 presets/"}" "$folder"/*.vstpreset
            done
        done
        ;;
esac
