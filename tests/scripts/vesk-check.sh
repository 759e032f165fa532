#!/bin/sh
# Usage: vesk-check.sh VESK_SCRIPT VESK_RENDER
# Runs ./vesk against a stand-in cmake (on PATH before the real one) that prints hundreds of progress lines, and a
# stand-in dpkg-query that reports every package installed, in a scratch build folder whose render tool is the
# real one: nothing is built or installed for real. Misuse must be told before anything is built, with its exit
# status; each command must ask for its own group of packages and no other (to a stand-in package manager, with
# every package reported missing); a build must keep its progress in a log, shown only when it fails; a new build
# folder must get the tests and benchmarks switched off, and one that exists must keep its options. The Makefile's
# targets must each run their ./vesk command.
set -eu
vesk=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
render=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/build/tools/render"
ln -s "$render" "$work/build/tools/render/vesk-render"

cat >"$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
[ -z "${STUB_MISSING:-}" ] || exit 1
echo "install ok installed"
STUB
# The package manager notes what it is asked for and refuses to install it, which ends ./vesk there; the stand-in id
# makes the installer ask it as root, never through sudo.
cat >"$work/bin/apt-get" <<'STUB'
#!/bin/sh
echo "$*" >>"$STUB_CALLS"
[ "$1" = update ] || exit 100
STUB
cat >"$work/bin/id" <<'STUB'
#!/bin/sh
echo 0
STUB
cat >"$work/bin/cmake" <<'STUB'
#!/bin/sh
echo "$*" >>"$STUB_CALLS"
i=0
while [ $i -lt 300 ]; do echo "[ $((i / 3))%] Building CXX object $i.o"; i=$((i + 1)); done
while [ $# -gt 0 ]; do
    # A configure (-B) leaves a cache, as cmake does.
    [ "$1" = -B ] && touch "$2/CMakeCache.txt"
    [ "$1" = --build ] && [ -n "${STUB_FAIL:-}" ] && { echo "Main.cpp:1: error: $STUB_FAIL"; exit 2; }
    shift
done
exit 0
STUB
chmod +x "$work/bin/"*
export STUB_CALLS="$work/calls"

fail() { echo "vesk check failed: $1" >&2; exit 1; }

# Runs ./vesk with the stand-ins from the scratch folder; sets out, err and status.
run() {
    : >"$STUB_CALLS"
    status=0
    (cd "$work" && PATH="$work/bin:$PATH" VESK_BUILD_DIR="$work/build" sh "$vesk" "$@" >"$work/out" 2>"$work/err") \
        || status=$?
    out=$(cat "$work/out")
    err=$(cat "$work/err")
}

# Misuse: the status, what standard error must say, and nothing configured or built.
while IFS='|' read -r args expected message; do
    # shellcheck disable=SC2086
    run $args
    [ "$status" -eq "$expected" ] || fail "./vesk $args exited with $status, not $expected: $err"
    case "$err" in *"$message"*) ;; *) fail "./vesk $args did not say \"$message\": $err" ;; esac
    [ -z "$out" ] || fail "./vesk $args printed on standard output: $out"
    [ ! -s "$STUB_CALLS" ] || fail "./vesk $args ran cmake: $(cat "$STUB_CALLS")"
done <<'CASES'
rnu|2|unknown command 'rnu'
rnu|2|./vesk render ARGS
run --seconds 5|2|./vesk run takes no arguments (given: --seconds 5)
test now|2|./vesk test takes no arguments
install x|2|./vesk install takes no arguments
CASES

# Each command's packages: those it must ask for, and those it must not (Ardour and the rest of the tests' packages
# are never for playing, valgrind and the peer plug-ins only for the benchmarks).
export STUB_MISSING=1 VESK_PACKAGE_LOG="$work/packages.log"
while IFS='|' read -r command wanted unwanted; do
    run "$command"
    [ "$status" -ne 0 ] || fail "./vesk $command went on though the packages were not installed"
    asked=" $(grep "^install" "$STUB_CALLS") "
    for package in $wanted; do
        case "$asked" in *" $package "*) ;; *) fail "./vesk $command did not ask for $package: $asked" ;; esac
    done
    for package in $unwanted; do
        case "$asked" in *" $package "*) fail "./vesk $command asked for $package: $asked" ;; esac
    done
done <<'CASES'
run|g++ cmake juce-modules-source lv2-dev fonts-dejavu-core|ardour jalv xvfb libgtest-dev clang valgrind calf-plugins
render|g++ cmake juce-modules-source|ardour xvfb libgtest-dev valgrind calf-plugins
install|g++ cmake juce-modules-source lv2-dev|ardour xvfb libgtest-dev valgrind calf-plugins
test|g++ cmake libgtest-dev ardour jalv jackd2 xvfb xdotool clang libclang-rt-14-dev|valgrind calf-plugins
bench|g++ libbenchmark-dev valgrind calf-plugins|
CASES
unset STUB_MISSING

for help in help --help -h ""; do
    # shellcheck disable=SC2086
    run $help
    [ "$status" -eq 0 ] || fail "./vesk $help exited with $status"
    case "$out" in *"./vesk render ARGS"*) ;; *) fail "./vesk $help did not print the usage: $out" ;; esac
    [ -z "$err" ] || fail "./vesk $help wrote to standard error: $err"
done

# A new build folder: tests and benchmarks off, and a quiet render prints nothing at all. The file name is the
# caller's, relative to where ./vesk was started.
rm -f "$work/build/CMakeCache.txt"
run render --quiet --seconds 0.1 --out quiet.wav
[ "$status" -eq 0 ] || fail "./vesk render --quiet exited with $status: $err"
[ -z "$out$err" ] || fail "./vesk render --quiet printed: $out$err"
[ -s "$work/quiet.wav" ] || fail "./vesk render --quiet wrote no quiet.wav"
grep -q -- "-DVESK_TESTS=OFF -DVESK_BENCHMARKS=OFF" "$STUB_CALLS" \
    || fail "a new folder kept the tests: $(cat "$STUB_CALLS")"
grep -q "^--build .*--target vesk-render" "$STUB_CALLS" || fail "vesk-render was not built: $(cat "$STUB_CALLS")"
grep -q "Building CXX object 299.o" "$work/build/build.log" || fail "the build's progress is not in its log"

# The folder exists now: its options stay as they were, for every command that builds.
run render --seconds 0.1
[ "$status" -eq 0 ] || fail "./vesk render exited with $status: $err"
! grep -q "VESK_" "$STUB_CALLS" || fail "an existing folder was reconfigured: $(cat "$STUB_CALLS")"
[ "$err" = "Building vesk-render (progress in $work/build/build.log)" ] || fail "not one line about the build: $err"
case "$out" in "Rendered 0.1 s"*) ;; *) fail "no render summary: $out" ;; esac

# A failed build shows its output and says where the log is.
STUB_FAIL="no such member 'x'"
export STUB_FAIL
run render --quiet --seconds 0.1
unset STUB_FAIL
[ "$status" -ne 0 ] || fail "a failed build exited with 0"
case "$err" in *"error: no such member 'x'"*) ;; *) fail "the failed build's output was not shown: $err" ;; esac
[ "$(printf '%s\n' "$err" | tail -n 1)" = "The build failed; its output is above and in $work/build/build.log" ] \
    || fail "no closing line after a failed build: $(printf '%s\n' "$err" | tail -n 1)"

# Every target the Makefile declares runs the ./vesk command of its name, options in ARGS.
if command -v make >/dev/null 2>&1; then
    makefile="$(dirname "$vesk")/Makefile"
    for target in $(sed -n 's/^\.PHONY://p' "$makefile"); do
        recipe=$(make -s -n -f "$makefile" "$target" ARGS="--seconds 1") || fail "make $target has no rule"
        case "$recipe" in
            "./vesk $target" | "./vesk $target --seconds 1") ;;
            *) fail "make $target runs \"$recipe\"" ;;
        esac
    done
fi
echo "./vesk: misuse told before building, quiet builds, build folder options kept, Makefile targets run"
