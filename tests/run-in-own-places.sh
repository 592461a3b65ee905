#!/bin/sh
# Runs one test program in places of its own: a new temporary folder as its working folder and as HOME, with
# every XDG folder inside it, so that neither the test nor any program it starts reads or writes the player's
# own files (options, records, logs, browser storage), and nothing is left behind when it ends.
set -eu
places=$(mktemp -d "${TMPDIR:-/tmp}/mossbell-test.XXXXXX")
trap 'rm -rf "$places"' EXIT
mkdir -p "$places/work" "$places/home" "$places/config" "$places/data" "$places/state" "$places/cache"
mkdir -m 0700 "$places/runtime"
export HOME="$places/home"
export XDG_CONFIG_HOME="$places/config" XDG_DATA_HOME="$places/data" XDG_STATE_HOME="$places/state"
export XDG_CACHE_HOME="$places/cache" XDG_RUNTIME_DIR="$places/runtime"
cd "$places/work"
# The test runs as a child so that the folder can be removed after it; a stop asked of this script (CTest's
# time-out) is passed on to it.
"$@" &
child=$!
trap 'kill -TERM "$child" 2>/dev/null' TERM INT
while :; do
    status=0
    wait "$child" || status=$?
    kill -0 "$child" 2>/dev/null || break
done
exit "$status"
