#!/bin/sh
# Regenerates the README's pictures: the instrument playing in each of its four screen styles, painted by
# vesk-render --screenshot without a display. Each render is deterministic (a fixed seed and settings), and
# each stops at a moment that shows grains in the hopper and in the air and an impact on the plate.
#
# Usage: scripts/screenshots.sh [OUT_DIR]   without OUT_DIR it overwrites the README's pictures in docs/screenshots,
#                                           which git tracks (VESK_BUILD_DIR chooses the build folder)
set -eu
cd "$(dirname "$0")/.."

usage() { sed -n '6,7p' "$0" | sed 's/^# \{0,1\}//'; }
case "${1:-}" in
    -h | --help) usage; exit 0 ;;
    -*) { echo "unknown option $1"; usage; } >&2; exit 2 ;;
esac
[ $# -le 1 ] || { { echo "one folder at most"; usage; } >&2; exit 2; }
build_dir="${VESK_BUILD_DIR:-build}"
out="${1:-docs/screenshots}"

# Builds the render tool as ./vesk does, quietly.
VESK_BUILD_DIR="$build_dir" ./vesk render --quiet --help >/dev/null
render="$build_dir/tools/render/vesk-render"
mkdir -p "$out"

shoot() {
    name="$1"
    shift
    "$render" --quiet "$@" --screenshot "$out/$name.png"
    echo "$out/$name.png"
}

# The default instrument with twelve grains and a stirred tank.
shoot modern --seconds 10.15 --seed 42 --set style=Modern --set grains=12 --set agitation=0.3

# D Dorian on a high wooden plate, repeating the last eight notes, the chute tilted right.
shoot retro --seconds 14.1 --seed 7 --set style=Retro --set grains=14 --set scale=Dorian --set root=D \
    --set material=Wood --set height=2 --set repeat=1 --set agitation=0.5 --set direction=0.5

# A minor, sixteen bouncing grains on concrete under low gravity, the chute tilted left.
shoot steampunk --seconds 12.1 --seed 1234 --set style=Steampunk --set grains=16 --set scale=Minor --set root=A \
    --set material=Concrete --set bounce=0.7 --set gravity=0.6 --set direction=-0.5 --set weight=1

# Chromatic and fast, with a restless clock, a low plastic plate and a well-stirred tank.
shoot future --seconds 12 --seed 99 --set style=Future --set grains=10 --set scale=Chromatic --set material=Plastic \
    --set height=0.5 --set tempo=160 --set random=0.3 --set agitation=0.8 --set decay=on
