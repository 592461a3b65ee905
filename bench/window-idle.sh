#!/usr/bin/env bash
# The window's cost while it waits: Mossbell on a virtual X desktop against the local world with every
# automatic action switched on (scripts/demo-setting.ini), measured over 60 s before the player logs in and
# 60 s after, with the assistant playing. Reports the CPU of the program and of its browser processes, as a
# share of one core, and their resident memory. Needs the world's port 8090.
#   bench/window-idle.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
mossbell_install_packages "${MOSSBELL_PACKAGES[@]}" xclip x11-utils imagemagick

PORT=8090
PLAYER=苔铃勇者
SPAN=${1:-60}

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target mossbell mossbell-sim >/dev/null

NAME=window-idle
source scripts/virtual-desktop.sh

# The program and every process under it (the browser's own processes).
tree_pids() {
  local pid=$1 child
  echo "$pid"
  for child in $(pgrep -P "$pid" 2>/dev/null); do
    tree_pids "$child"
  done
}
# CPU ticks (user + system) of a process.
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }

# Prints "<label>: program x.xx % of a core, browser processes y.yy %, resident program A MB, all B MB". The
# browser starts and ends processes of its own as pages come and go: each process counts with what it used
# while it was there (one that ended meanwhile is missed; one that began counts from its start).
measure() {
  local label=$1 app=$2
  local hz pid app_ticks=0 all_ticks=0 rss_all=0
  declare -A before=()
  hz=$(getconf CLK_TCK)
  for pid in $(tree_pids "$app"); do before[$pid]=$(ticks "$pid"); done
  sleep "$SPAN"
  for pid in $(tree_pids "$app"); do
    local now
    now=$(ticks "$pid")
    all_ticks=$((all_ticks + now - ${before[$pid]:-0}))
    rss_all=$((rss_all + $(rss_kb "$pid")))
    if [[ $pid == "$app" ]]; then
      app_ticks=$((now - ${before[$pid]:-0}))
    fi
  done
  awk -v l="$label" -v a="$app_ticks" -v t="$all_ticks" -v hz="$hz" -v s="$SPAN" \
    -v ra="$(rss_kb "$app")" -v rt="$rss_all" 'BEGIN {
      printf "%s: program %.2f %% of a core, browser processes %.2f %%, resident program %.0f MB, all %.0f MB\n",
             l, 100 * a / hz / s, 100 * (t - a) / hz / s, ra / 1024, rt / 1024 }'
}

start_desktop
start_world
start_program
sleep 5  # the page settles

measure "before login (${SPAN} s)" "$APP"

log_in "$PLAYER"
xdotool mousemove 0 0
sleep 10  # the capture, the name and the first inventory
measure "playing, all switches on (${SPAN} s)" "$APP"
