#!/usr/bin/env bash
# The headless player's cost while it waits between actions: mossbell-cli `schedule` against the local world
# (its own port, chosen by the system), each player with its own places (HOME, XDG_DATA_HOME, options and
# records in a folder of its own) and the adventure boxes switched on. Measured twice over SPAN seconds for one
# player, then over SPAN seconds for PLAYERS players side by side against one world. Reports the CPU as a
# share of one core (utime + stime from /proc/PID/stat), the wake-ups a second (the run-time slices of every
# thread, third field of /proc/PID/task/*/schedstat; a run's thread that ended meanwhile is missed) and the
# resident memory. Everything stays on 127.0.0.1.
#   bench/cli-idle.sh [SECONDS] [PLAYERS]
set -euo pipefail
cd "$(dirname "$0")/.."

SPAN=${1:-60}
PLAYERS=${2:-200}
BUILD=${BUILD:-build-bench} # a folder of its own: the window is not built here

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMOSSBELL_BUILD_GUI=OFF >/dev/null
cmake --build "$BUILD" --target mossbell-cli mossbell-sim >/dev/null

WORK=$(mktemp -d)
PIDS=()
cleanup() {
  local pid
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# Waits up to $1 seconds for the command that follows to succeed.
wait_for() {
  local n=$(($1 * 10))
  shift
  until "$@"; do
    ((n-- > 0)) || return 1
    sleep 0.1
  done
}

"$BUILD/sim/mossbell-sim" --port 0 >"$WORK/sim.out" 2>"$WORK/sim.err" &
PIDS+=($!)
wait_for 10 grep -qs listening "$WORK/sim.out" || { cat "$WORK/sim.err" >&2; exit 1; }
BASE=$(sed -n 's/^mossbell-sim listening on //p' "$WORK/sim.out")

# Logs player $1 in at the portal and prints the address of the game page that carries the session.
game_page() {
  local jar="$WORK/jar-$1"
  curl -sf -c "$jar" -o /dev/null -d "username=$1&password=x" "$BASE"
  curl -sf -b "$jar" "${BASE}framed" | grep -o 'http://[^"]*/game?ticket=[^"]*' | head -n 1
}

# Starts player $1 (a name) in a folder of its own; prints its process id.
start_player() {
  local dir="$WORK/p-$1" page
  mkdir -p "$dir/home" "$dir/data"
  page=$(game_page "$1")
  : >"$dir/opts.ini"
  HOME="$dir/home" XDG_DATA_HOME="$dir/data" "$BUILD/src/app/mossbell-cli" \
    --settings "$dir/opts.ini" --history "$dir/history.db" \
    schedule --capture "$page" --switches 1 >"$dir/out.txt" 2>"$dir/err.txt" &
  echo $!
}

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
slices() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $3 } END { print s + 0 }'; }
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }

# Measures the given processes over SPAN seconds; prints "<label>: mean x % of a core, y wake-ups/s, z MB
# resident (n players)".
measure() {
  local label=$1 pid
  shift
  declare -A t0=() s0=()
  for pid in "$@"; do t0[$pid]=$(ticks "$pid"); s0[$pid]=$(slices "$pid"); done
  sleep "$SPAN"
  local dt=0 ds=0 rss=0
  for pid in "$@"; do
    dt=$((dt + $(ticks "$pid") - t0[$pid]))
    ds=$((ds + $(slices "$pid") - s0[$pid]))
    rss=$((rss + $(rss_kb "$pid")))
  done
  awk -v l="$label" -v n="$#" -v t="$dt" -v s="$ds" -v r="$rss" -v hz="$(getconf CLK_TCK)" -v span="$SPAN" 'BEGIN {
      printf "%s: mean %.3f %% of a core, %.2f wake-ups/s, %.1f MB resident (%d player%s, %d s)\n",
             l, 100 * t / hz / span / n, s / span / n, r / 1024 / n, n, n == 1 ? "" : "s", span }'
}

ONE=$(start_player solo)
PIDS+=("$ONE")
sleep 10 # the capture, the name and the first box
measure "one player" "$ONE"
measure "one player, again" "$ONE"
kill "$ONE"

MANY=()
for i in $(seq 1 "$PLAYERS"); do
  pid=$(start_player "p$i")
  PIDS+=("$pid")
  MANY+=("$pid")
done
sleep 20 # every capture, name and first box
measure "$PLAYERS players side by side" "${MANY[@]}"
alive=0
for pid in "${MANY[@]}"; do [[ -d /proc/$pid ]] && alive=$((alive + 1)); done
echo "players still playing at the end: $alive of $PLAYERS"
