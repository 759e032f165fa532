#!/bin/sh
# Rebuilds the factory presets in presets/ from their settings, with the render tool: each preset is the
# instrument as a render with these options starts (every parameter, the seed and the bank it builds). Edit a line
# here and run this again; never edit a .veskpreset by hand.
#
# Usage: scripts/make-presets.sh [BUILD_DIR]   overwrites the factory presets in presets/, which git tracks
set -eu
cd "$(dirname "$0")/.."
usage() { sed -n '6p' "$0" | sed 's/^# \{0,1\}//'; }
case "${1:-}" in
    -h | --help) usage; exit 0 ;;
    -*) { echo "unknown option $1"; usage; } >&2; exit 2 ;;
esac
[ $# -le 1 ] || { { echo "one build folder at most"; usage; } >&2; exit 2; }
build_dir="${1:-${VESK_BUILD_DIR:-build}}"
render="$build_dir/tools/render/vesk-render"
if [ ! -x "$render" ]; then
    echo "no vesk-render in $build_dir: build the render tool first (./vesk render --help)" >&2
    exit 1
fi

preset() {
    name="$1"; shift
    "$render" --quiet --seconds 0.01 --save-preset "presets/$name.veskpreset" --set run=on "$@"
    echo "presets/$name.veskpreset"
}

preset "Slow Ambient Wash" --seed 1101 --set grains=6 --set root=F --set scale="Major pentatonic" --set range=3 \
    --set tempo=60 --set divider=/2 --set random=0.2 --set weight=x4 --set gate=0.9 --set drift=0.15 \
    --set material=Wood --set bounce=0.2 --set agitation=0.25 --set style=Future \
    --set oscillator=Triangle --set cutoff=1800 --set resonance=0.8 --set vca=0.7 \
    --set delayTime=600 --set delayFeedback=0.55 --set delayMix=0.35 \
    --set reverbMix=0.6 --set reverbSize=0.92 --set reverbDamping=0.35 --set master=0.5

preset "Rubber Rhythm" --seed 2202 --set grains=12 --set root=A --set scale="Minor pentatonic" --set range=2 \
    --set tempo=132 --set random=0.3 --set gate=0.25 --set decay=on --set material=Rubber --set bounce=0.9 \
    --set bounceTime="Long x4" --set agitation=0.6 --set style=Modern \
    --set oscillator=Square --set cutoff=2400 --set resonance=1.6 --set vca=0.6 \
    --set delayTime=227 --set delayFeedback=0.3 --set delayMix=0.2 \
    --set reverbMix=0.15 --set reverbSize=0.4 --set master=0.85

preset "Steel Minor Melody" --seed 3303 --set grains=7 --set root=D --set scale=Minor --set range=2 \
    --set tempo=84 --set divider=/2 --set random=0.1 --set gate=0.6 --set repeat="Last 8" \
    --set material=Steel --set bounce=0.35 --set height=1.5 --set style=Steampunk \
    --set oscillator=Saw --set cutoff=3000 --set resonance=0.9 --set vca=0.65 \
    --set delayTime=357 --set delayFeedback=0.4 --set delayMix=0.25 \
    --set reverbMix=0.3 --set reverbSize=0.7 --set master=0.9

preset "Chromatic Drift" --seed 4404 --set grains=10 --set root=C --set scale=Chromatic --set range=3 \
    --set tempo=100 --set random=0.6 --set drift=0.7 --set draw=Free --set gate=0.5 \
    --set agitation=0.5 --set direction=-0.4 --set directionCV=0.3 --set material=Plastic --set bounce=0.4 \
    --set style=Retro --set oscillator=Sine --set filterType=Band-pass --set cutoff=1500 --set resonance=2 \
    --set vca=1 --set delayTime=480 --set delayFeedback=0.6 --set delayMix=0.4 \
    --set reverbMix=0.45 --set reverbSize=0.8 --set master=1

# Waits for a MIDI clock; the render here gets one only so that it does not warn (a clock is never saved).
preset "MIDI Clock Ready" --clock-bpm 120 --seed 5505 --set grains=8 --set root=G --set scale=Major --set range=2 \
    --set midiClock=on --set divider=/1 --set repeat="Last 16" --set gate=0.5 --set material=Steel \
    --set bounce=0.25 --set style=Modern --set oscillator=Saw --set cutoff=5000 --set resonance=0.7 \
    --set vca=0.9 --set delayTime=375 --set delayFeedback=0.3 --set delayMix=0.2 --set reverbMix=0.2 \
    --set master=0.9

preset "Dark Drone" --seed 6606 --set grains=4 --set root=C --set scale=Dorian --set range=1 \
    --set tempo=45 --set divider=/4 --set weight=x4 --set gate=0.95 --set material=Concrete \
    --set style=Steampunk --set oscillator=Saw --set cutoff=300 --set resonance=2.5 --set vca=0.8 \
    --set delayTime=900 --set delayFeedback=0.5 --set delayMix=0.3 \
    --set reverbMix=0.55 --set reverbSize=0.95 --set reverbDamping=0.7 --set master=0.35

preset "Concrete Rain" --seed 7707 --set grains=16 --set root=E --set scale="Major pentatonic" --set range=4 \
    --set tempo=150 --set random=0.9 --set gate=0.15 --set decay=on --set material=Concrete --set bounce=0.6 \
    --set height=2.5 --set gravity=2.5 --set agitation=0.8 --set style=Future \
    --set oscillator=Triangle --set filterType=High-pass --set cutoff=600 --set vca=0.7 \
    --set delayTime=200 --set delayFeedback=0.45 --set delayMix=0.3 --set reverbMix=0.35 --set master=1

preset "Plastic Music Box" --seed 8808 --set grains=10 --set root=E --set scale=Major --set range=2 \
    --set tempo=96 --set gate=0.3 --set decay=on --set material=Plastic --set bounce=0.5 --set style=Retro \
    --set oscillator=Sine --set cutoff=8000 --set vca=0.7 --set delayTime=312 --set delayFeedback=0.35 \
    --set delayMix=0.3 --set reverbMix=0.4 --set reverbSize=0.7 --set master=0.9

# Every version ever shipped stays in the record, so that ./vesk install can tell a factory preset from one the
# musician changed: these files, and the VST3 preset files that the build makes from them.
scripts/install-presets.sh --record presets/*.veskpreset
cmake --build "$build_dir" --target Vesk_VST3 VeskMidi_VST3 >/dev/null
scripts/install-presets.sh --record "$build_dir"/*_artefacts/*/"VST3 presets"/*/*/*.vstpreset
echo "presets/factory-versions.sha256"
