#!/bin/sh
# Installs the Debian 12 packages Vesk needs to build, test and run, but only when one is missing, so that a
# second run costs nothing. Usage: scripts/deps.sh [build|test|all]   (default: all)
set -eu

build="g++ make cmake pkg-config juce-modules-source lv2-dev libjack-jackd2-dev fonts-dejavu-core"
test="libgtest-dev libbenchmark-dev lilv-utils xvfb xauth x11-utils clang libclang-rt-14-dev"

case "${1:-all}" in
    build) wanted="$build" ;;
    test|all) wanted="$build $test" ;;
    *) echo "usage: $0 [build|test|all]" >&2; exit 2 ;;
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

echo "Installing Debian packages:$missing"
if [ "$(id -u)" -eq 0 ]; then
    sudo=""
elif command -v sudo >/dev/null 2>&1; then
    sudo="sudo"
else
    echo "Please install these packages as root: apt-get install$missing" >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
# shellcheck disable=SC2086
$sudo apt-get install -y -qq --no-install-recommends $missing
