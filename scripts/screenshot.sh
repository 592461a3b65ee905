#!/usr/bin/env bash
# Remakes docs/screenshot.png, docs/screenshot-minemap.png and docs/screenshot-records.png: Mossbell at work
# against the local game world, as a user sees it. On a virtual X
# desktop (Xvfb with openbox) the world starts on the address the program opens at start and the program starts
# with every automatic action switched on (scripts/demo-setting.ini); the player logs in at the world's portal
# in the program's browser, the assistant captures the session and plays, and once each of the five actions has
# reached the world the window is photographed with the operation log in front. Then automatic mining is switched
# on, and once the map has been read and a cell dug, the mine map and the records are photographed. Takes about
# four minutes: the actions run on their own countdowns, the slowest every 180 seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
# Only this script needs a camera (imagemagick), a clipboard to type the player's name with (xclip) and a look
# at the root window's properties (x11-utils).
mossbell_install_packages "${MOSSBELL_PACKAGES[@]}" imagemagick xclip x11-utils

PORT=8090
PLAYER=苔铃勇者
OUT=docs/screenshot.png
OUT_MINEMAP=docs/screenshot-minemap.png
OUT_RECORDS=docs/screenshot-records.png
# Where the window's controls are, in window coordinates: the page tool bar's buttons (45 pixels each, under
# the 56-pixel title area) and the mining switch in the status panel.
LOG_BUTTON=(100 123)
MINEMAP_BUTTON=(100 258)
RECORDS_BUTTON=(100 303)
MINING_SWITCH=(1093 494)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target mossbell mossbell-sim

WORK=$(mktemp -d)
PIDS=()
cleanup() {
  local pid
  for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do
    pid=${PIDS[i]}
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$WORK"
}
trap cleanup EXIT

# Waits until a command succeeds, at most $1 seconds.
wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    if ((SECONDS >= deadline)); then
      return 1
    fi
    sleep 0.5
  done
}

# The command numbers the world has served so far.
served() {
  local reply
  exec 3<>"/dev/tcp/127.0.0.1/$PORT"
  printf 'GET /sim/requests HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n' >&3
  reply=$(cat <&3)
  exec 3>&-
  grep -o '"cmd":[0-9]*' <<<"$reply" | sort -u
}
served_all() {
  local list cmd
  list=$(served)
  for cmd in "$@"; do
    grep -qx "\"cmd\":$cmd" <<<"$list" || return 1
  done
}

# A display of its own, whichever number is free.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$WORK/display" 2>"$WORK/xvfb.err" &
PIDS+=($!)
wait_for 10 test -s "$WORK/display"
export DISPLAY=":$(cat "$WORK/display")"
openbox --sm-disable >"$WORK/openbox.out" 2>&1 &
PIDS+=($!)
# The window manager is there once it names its check window on the root.
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
wait_for 10 wm_running

build/sim/mossbell-sim --port "$PORT" --speed "${MOSSBELL_SIM_SPEED:-1}" >"$WORK/sim.out" 2>"$WORK/sim.err" &
PIDS+=($!)
if ! wait_for 10 grep -q listening "$WORK/sim.out"; then
  cat "$WORK/sim.err" >&2
  echo "screenshot: the world cannot serve on port $PORT (is ./run.sh running?)" >&2
  exit 1
fi

# The program as installed: its options beside it, its log folder where it runs.
mkdir -p "$WORK/app"
cp build/src/app/mossbell "$WORK/app/"
cp scripts/demo-setting.ini "$WORK/app/setting.ini"
if [[ $(id -u) -eq 0 ]]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
(cd "$WORK/app" && exec ./mossbell >"$WORK/mossbell.out" 2>"$WORK/mossbell.err") &
PIDS+=($!)
APP=${PIDS[-1]}
window() { xdotool search --onlyvisible --pid "$APP" --name '^Mossbell$' 2>/dev/null | head -1; }
window_shown() { test -n "$(window)"; }
wait_for 60 window_shown || {
  cat "$WORK/mossbell.err" >&2
  echo "screenshot: no window" >&2
  exit 1
}
WIN=$(window)

# The portal in the browser, once it shows (a page of text has many colours, an empty one few): a click into
# its name field (below the browser's address bar, at the left of the page), the name pasted (typed Chinese
# would need the keyboard remapped key by key), and Enter. The world serves the name's player, the assistant
# captures the session and asks the world for the character (command 1001).
page_shown() { (($(import -window "$WIN" -crop 600x300+250+100 -format %k info: 2>/dev/null || echo 0) > 20)); }
wait_for 60 page_shown || {
  echo "screenshot: the browser shows no page" >&2
  exit 1
}
sleep 1
xdotool mousemove --window "$WIN" 330 212 click 1
# The clipboard's owner stays in the foreground here, so that it ends with the script.
printf '%s' "$PLAYER" | xclip -selection clipboard -quiet >/dev/null 2>&1 &
PIDS+=($!)
sleep 0.5
xdotool key ctrl+a ctrl+v Return
if ! wait_for 30 served_all 1001; then
  import -window "$WIN" build/screenshot-login.png || true
  echo "screenshot: the assistant did not capture the session; build/screenshot-login.png shows the window" >&2
  exit 1
fi

# The operation log in front, while the five actions come round: boxes, bag, arena, workshop, food.
xdotool mousemove --window "$WIN" "${LOG_BUTTON[@]}" click 1
echo "screenshot: waiting for the five actions to play (about three minutes)"
if ! wait_for 240 served_all 5007 1007 6001 2016 5002; then
  echo "screenshot: not every action reached the world; served: $(served | tr '\n' ' ')" >&2
  exit 1
fi
xdotool mousemove 0 0
sleep 2
import -window "$WIN" "$OUT"
echo "screenshot: wrote $OUT"

# Mining on: the map is read at once (2005), and the next steps dig (2004).
xdotool mousemove --window "$WIN" "${MINING_SWITCH[@]}" click 1
if ! wait_for 60 served_all 2005 2004; then
  import -window "$WIN" build/screenshot-mining.png || true
  echo "screenshot: mining did not start; build/screenshot-mining.png shows the window" >&2
  exit 1
fi
xdotool mousemove --window "$WIN" "${MINEMAP_BUTTON[@]}" click 1
xdotool mousemove 0 0
sleep 3
import -window "$WIN" "$OUT_MINEMAP"
echo "screenshot: wrote $OUT_MINEMAP"

# The records: written in batches within a second or two of each run, read when the page shows.
xdotool mousemove --window "$WIN" "${RECORDS_BUTTON[@]}" click 1
xdotool mousemove 0 0
sleep 5
import -window "$WIN" "$OUT_RECORDS"
echo "screenshot: wrote $OUT_RECORDS"
