#!/bin/sh
# Installs the Debian 12 packages Vesk needs to build, test and run, but only when one is missing, so that a
# second run costs nothing. Usage: scripts/deps.sh [build|test|all|bench]   (default: all)
# bench adds what only the benchmarks use (./vesk bench): the plug-ins of the peer comparison and valgrind, never
# the tests.
set -eu

build="g++ make cmake pkg-config juce-modules-source lv2-dev libjack-jackd2-dev fonts-dejavu-core"
bench="calf-plugins valgrind"
test="libgtest-dev libbenchmark-dev lilv-utils serdi xvfb xauth x11-utils xdotool imagemagick desktop-file-utils clang libclang-rt-14-dev jalv jackd2 ardour"

case "${1:-all}" in
    build) wanted="$build"; why="to build Vesk" ;;
    test|all) wanted="$build $test"; why="to build and test Vesk" ;;
    bench) wanted="$build $test $bench"; why="to build Vesk and run its benchmarks" ;;
    *) echo "usage: $0 [build|test|all|bench]" >&2; exit 2 ;;
esac

missing=""
for package in $wanted; do
    status=$(dpkg-query -W -f '${Status}' "$package" 2>/dev/null || true)
    case "$status" in
        *"install ok installed"*) ;;
        *) missing="$missing $package" ;;
    esac
done

[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    apt="apt-get"; root=""
    export DEBIAN_FRONTEND=noninteractive
elif command -v sudo >/dev/null 2>&1; then
    apt="sudo DEBIAN_FRONTEND=noninteractive apt-get"; root="sudo"
else
    echo "Please install these packages as root: apt-get install$missing" >&2
    exit 1
fi

# jackd2 asks whether its users may run in real time; the tests run their JACK server without, so answer first.
case " $missing " in
    *" jackd2 "*) echo "jackd2 jackd/tweak-rt-limits boolean false" | $root debconf-set-selections ;;
esac

# The package manager's progress goes to a log, shown only if the installation fails.
log="${VESK_PACKAGE_LOG:-${TMPDIR:-/tmp}/vesk-packages.log}"
echo "Installing$missing ($why; details in $log)"
"$(dirname "$0")/quietly.sh" "$log" "Installing the packages" \
    sh -c "$apt update && $apt install -y --no-install-recommends$missing"
