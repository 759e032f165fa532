#!/bin/sh
# Runs a command with its output in a log, shown only when it fails: what a build or the package manager prints
# is progress that nobody reads while it works. On failure the log goes to standard error, then one closing line
# naming it, and the exit status is the command's.
# Usage: scripts/quietly.sh LOG WHAT COMMAND [ARGUMENTS...]   (WHAT, e.g. "The build", begins the closing line)
set -u
log="$1"
what="$2"
shift 2
mkdir -p "$(dirname "$log")"
"$@" >"$log" 2>&1 || {
    status=$?
    cat "$log" >&2
    echo "$what failed; its output is above and in $log" >&2
    exit "$status"
}
