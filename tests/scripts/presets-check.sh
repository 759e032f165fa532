#!/bin/sh
# Usage: presets-check.sh INSTALL_SCRIPT ARTEFACTS...   (each product's plug-in folder in the build)
# Installs the factory presets into temporary homes, as ./vesk install does, and checks that nothing of the
# musician's is overwritten:
# 1. With a small project of its own (a record of earlier versions made here): a file holding an earlier factory
#    version is updated, a changed one is kept and named in one line, a missing one is installed, a current one and
#    the musician's own presets are left alone, and an earlier version of another preset does not count.
# 2. With the real presets and every product's VST3 preset files: installed where the preset menu and VST3 hosts
#    look, and an edited preset survives the next install. Every factory file's present version must be in the record,
#    or the next change to it would be mistaken for the musician's.
set -eu
script=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
shift
for folder; do set -- "$@" "$(cd "$folder" && pwd)"; shift; done # the artefacts, as absolute paths
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "presets check failed: $1" >&2; exit 1; }
same() { cmp -s "$1" "$2" || fail "$3"; }

# 1. A project of two versions: A and E have an earlier version 1; B was changed by the musician; C is new.
project="$work/project"; home="$work/home"
mkdir -p "$project/scripts" "$project/presets" "$work/old"
cp "$script" "$project/scripts/install-presets.sh"
fake="$work/fake-artefacts"; vst3="$fake/VST3 presets/Maker/Synth"
mkdir -p "$vst3"
for name in A B C D E; do printf '%s version 2' "$name" >"$project/presets/$name.veskpreset"; done
printf 'VST3 of A version 2' >"$vst3/A.vstpreset"
for name in A B E; do printf '%s version 1' "$name" >"$work/old/$name.veskpreset"; done
printf 'VST3 of A version 1' >"$work/old/A.vstpreset"
sh "$project/scripts/install-presets.sh" --record "$work/old/"* "$project/presets/"*.veskpreset "$vst3/A.vstpreset"
sh "$project/scripts/install-presets.sh" --record "$project/presets/A.veskpreset" # twice: recorded once
[ "$(grep -c . "$project/presets/factory-versions.sha256")" -eq 10 ] || fail "the record does not hold each version once"

folder="$home/.config/Vesk Standalone/Presets"
mkdir -p "$folder" "$home/.vst3/presets/Maker/Synth"
cp "$work/old/A.veskpreset" "$folder/"
printf 'B with my own edit' >"$folder/B.veskpreset"
cp "$project/presets/D.veskpreset" "$folder/"
cp "$work/old/A.veskpreset" "$folder/E.veskpreset" # A's old version under E's name is not E's
printf 'my own preset' >"$folder/Mine.veskpreset"
cp "$work/old/A.vstpreset" "$home/.vst3/presets/Maker/Synth/"

for run in first second; do
    out=$(HOME="$home" sh "$project/scripts/install-presets.sh" "$fake") || fail "the $run install failed: $out"
    for name in A C D; do
        same "$project/presets/$name.veskpreset" "$folder/$name.veskpreset" "$name is not the factory version 2 ($run run)"
    done
    same "$vst3/A.vstpreset" "$home/.vst3/presets/Maker/Synth/A.vstpreset" "the VST3 preset A was not updated"
    [ "$(cat "$folder/B.veskpreset")" = "B with my own edit" ] || fail "the changed B was overwritten"
    [ "$(cat "$folder/E.veskpreset")" = "A version 1" ] || fail "E, which held no version of E, was overwritten"
    [ "$(cat "$folder/Mine.veskpreset")" = "my own preset" ] || fail "the musician's own preset was touched"
    [ "$(ls "$folder" | wc -l)" -eq 6 ] || fail "files left behind: $(ls "$folder")"
    kept=$(echo "$out" | grep "^Kept") || true
    [ "$(echo "$kept" | grep -c .)" -eq 2 ] && echo "$kept" | grep -q "\"B.veskpreset\"" \
        && echo "$kept" | grep -q "\"E.veskpreset\"" || fail "expected one line for each of B and E kept: $out"
done
echo "$out"

# 2. The real presets, into an empty home and then over an edited one.
home="$work/real-home"
HOME="$home" sh "$script" "$@" >/dev/null || fail "installing the real presets failed"
folder="$home/.config/Vesk Standalone/Presets"
here=$(cd "$(dirname "$script")/.." && pwd)
record="$here/presets/factory-versions.sha256"
count=0
# installed FILE WHERE: FILE was installed as WHERE, and its present version is in the record.
installed() {
    name=$(basename "$1")
    same "$1" "$2" "$name was not installed as $2"
    grep -qxF "$(sha256sum <"$1" | cut -d' ' -f1)  $name" "$record" \
        || fail "the record lacks the present version of $name: run scripts/install-presets.sh --record \"$1\""
    count=$((count + 1))
}
for file in "$here"/presets/*.veskpreset; do
    installed "$file" "$folder/$(basename "$file")"
done
for artefacts; do
    for file in "$artefacts/VST3 presets"/*/*/*.vstpreset; do
        [ -f "$file" ] || fail "no VST3 preset files in $artefacts"
        installed "$file" "$home/.vst3/presets/${file#"$artefacts/VST3 presets/"}"
    done
done
printf 'edited' >>"$folder/Dark Drone.veskpreset"
cp "$folder/Dark Drone.veskpreset" "$work/edited"
out=$(HOME="$home" sh "$script" "$@") || fail "installing again failed: $out"
same "$work/edited" "$folder/Dark Drone.veskpreset" "the edited Dark Drone was overwritten"
[ "$(echo "$out" | grep -c "^Kept")" -eq 1 ] || fail "expected one line about the edited Dark Drone: $out"
echo "$count factory files installed into an empty home, each in the record; an edited one kept at the next install"
