#!/usr/bin/env bash
# Lists every profile file (options, records, token, lock, log folder) inside the given build folders, with
# its time of change and size, one per line and sorted. test.sh lists them before and after the tests: a line
# that appears or changes means a test or a program it started used the built programs' own places instead of
# places of its own.
set -euo pipefail
for dir in "$@"; do
  [[ -d $dir ]] || continue
  find "$dir" \( -name CMakeFiles -o -name _deps \) -prune -o \
    \( -name setting.ini -o -name 'setting.ini.*' -o -name 'history.db*' -o -name remote-token \
       -o -name mossbell.lock -o \( -name Log -type d \) \) -printf '%p %T@ %s\n'
  # What a log folder holds changes the folder's time too, but list its files so that the report names them.
  find "$dir" \( -name CMakeFiles -o -name _deps \) -prune -o -path '*/Log/*' -printf '%p %T@ %s\n'
done | sort
