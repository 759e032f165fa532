#!/bin/sh
# Usage: deps-check.sh DEPS_SCRIPT
# Runs the package installer against a stand-in package manager (on PATH before the real one) that reports every
# package missing and prints hundreds of progress lines: a successful installation must say one line and keep
# the progress in its log; a failed one must show the log and exit non-zero. Nothing is installed for real.
set -eu
deps=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"

cat > "$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
exit 1
STUB
cat > "$work/bin/apt-get" <<'STUB'
#!/bin/sh
i=0
while [ $i -lt 300 ]; do echo "Reading database ... $i%"; i=$((i + 1)); done
[ "$1" = install ] && [ -n "${STUB_FAIL:-}" ] && { echo "E: Unable to locate package $STUB_FAIL"; exit 100; }
exit 0
STUB
# As root, so that the installer asks the stand-in directly and never the real one through sudo.
cat > "$work/bin/id" <<'STUB'
#!/bin/sh
echo 0
STUB
chmod +x "$work/bin/"*

fail() { echo "deps check failed: $1" >&2; exit 1; }

ok=$(PATH="$work/bin:$PATH" VESK_PACKAGE_LOG="$work/ok.log" sh "$deps" build 2>&1) || fail "exit status $? on success: $ok"
[ "$(printf '%s\n' "$ok" | wc -l)" -eq 1 ] || fail "more than one line on success: $ok"
case "$ok" in "Installing g++ "*"to build Vesk"*"$work/ok.log"*) ;; *) fail "unexpected message: $ok" ;; esac
grep -q "Reading database ... 299%" "$work/ok.log" || fail "progress not kept in the log"

if bad=$(PATH="$work/bin:$PATH" VESK_PACKAGE_LOG="$work/bad.log" STUB_FAIL=cmake sh "$deps" all 2>&1); then
    fail "a failed installation exited with 0"
fi
printf '%s\n' "$bad" | grep -q "E: Unable to locate package cmake" || fail "the log was not shown on failure: $bad"
printf '%s\n' "$bad" | tail -n 1 | grep -q "failed" || fail "no closing message on failure"
echo "deps.sh: one line on success, the log on failure"
