#!/bin/sh
# Usage: usage-check.sh SCRIPTS_DIR
# The project's scripts misused, each case a line: the exit status and the one line that must say why. callgrind.sh
# runs against a scratch build folder whose render tool fails as vesk-render does on a bad option, under a
# stand-in valgrind that runs it; "valgrind missing" is a PATH without it. The scripts that rewrite tracked files
# must say so in their usage. Nothing is built or rendered for real.
set -eu
scripts=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/build/tools/render"

cat >"$work/build/tools/render/vesk-render" <<'STUB'
#!/bin/sh
for option; do
    case "$option" in --bogus) echo "vesk-render: --bogus needs a value (see --help)" >&2; exit 2 ;; esac
done
exit 0
STUB
cat >"$work/bin/valgrind" <<'STUB'
#!/bin/sh
# valgrind's own lines start with ==PID==; then the program runs with its options.
echo "==123== Callgrind, a call-graph generating cache profiler" >&2
while [ $# -gt 0 ]; do case "$1" in --*) shift ;; *) break ;; esac; done
exec "$@"
STUB
chmod +x "$work/bin/"* "$work/build/tools/render/vesk-render"

fail() { echo "usage check failed: $1" >&2; exit 1; }

cd "$work"
while IFS='|' read -r path script args expected message; do
    status=0
    # shellcheck disable=SC2086
    err=$(PATH="$path" /bin/sh "$scripts/$script" $args 2>&1 >/dev/null) || status=$?
    [ "$status" -eq "$expected" ] || fail "$script $args exited with $status, not $expected: $err"
    [ "$(printf '%s\n' "$err" | head -n 1)" = "$message" ] || fail "$script $args said \"$err\", not \"$message\""
done <<CASES
$PATH|callgrind.sh||2|callgrind.sh: name the build folder first: scripts/callgrind.sh build [busy|default] [vesk-render options]
$PATH|callgrind.sh|nowhere busy|2|callgrind.sh: no build folder nowhere: name the build folder first (scripts/callgrind.sh build ...)
$PATH|callgrind.sh|bin|1|callgrind.sh: no vesk-render in bin: build it first (./vesk render --help)
$PATH|callgrind.sh|build bsuy|2|callgrind.sh: unknown settings 'bsuy': busy or default (vesk-render options follow them, starting with --)
/nonexistent|callgrind.sh|build default|1|callgrind.sh: valgrind is missing: apt-get install valgrind (./vesk bench installs it)
$work/bin:$PATH|callgrind.sh|build busy --bogus|1|callgrind.sh: the render failed under valgrind: vesk-render: --bogus needs a value (see --help)
$PATH|make-presets.sh|--force|2|unknown option --force
$PATH|make-presets.sh|build other|2|one build folder at most
$PATH|make-presets.sh|nowhere|1|no vesk-render in nowhere: build the render tool first (./vesk render --help)
$PATH|screenshots.sh|--style Retro|2|unknown option --style
$PATH|screenshots.sh|a b|2|one folder at most
$PATH|bench.sh||2|usage: scripts/bench.sh BUILD_DIR [ARGS]
$PATH|bench.sh|nowhere|2|no build folder nowhere; usage: scripts/bench.sh BUILD_DIR [ARGS]
$PATH|deps.sh|everything|2|usage: $scripts/deps.sh [build|test|all|bench]
CASES

# Without arguments these two overwrite files that git tracks: their usage says so, also when they refuse.
for script in make-presets.sh screenshots.sh; do
    help=$(sh "$scripts/$script" --help) || fail "$script --help exited with $?"
    refused=$(sh "$scripts/$script" --what 2>&1) && fail "$script --what exited with 0"
    for usage in "$help" "$refused"; do
        case "$usage" in *"Usage: scripts/$script"*overwrites*"git tracks"*) ;;
            *) fail "$script's usage does not say it overwrites tracked files: $usage" ;; esac
    done
done
case "$(sh "$scripts/callgrind.sh" --help)" in
    "scripts/callgrind.sh BUILD_DIR"*) ;;
    *) fail "callgrind.sh --help did not print its usage line" ;;
esac
echo "scripts: every misuse says why in one line, with its exit status"
