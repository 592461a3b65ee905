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
OUT_STATUS_PAGE=docs/screenshot-status-page.png
# Where the window's controls are, in window coordinates: the page tool bar's buttons (45 pixels each, under
# the 56-pixel title area), the mining switch in the status panel, and where the mine map page shows the
# cell x 0, y 0 while it shows the whole map.
LOG_BUTTON=(100 123)
MINEMAP_BUTTON=(100 258)
RECORDS_BUTTON=(100 303)
MINING_SWITCH=(1093 494)
MINE_ENTRANCE=(574 268)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target mossbell mossbell-sim mossbell-cli RemotePageTest

NAME=screenshot
source scripts/virtual-desktop.sh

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

start_desktop
start_world "${MOSSBELL_SIM_SPEED:-1}"
start_program

# The player logs in at the portal; the world serves the name's player, the assistant captures the session and
# asks the world for the character (command 1001).
sleep 1
log_in "$PLAYER"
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
sleep 2
# Closer in, about the world's mine entrance (x 0, y 0: the top middle of the whole map); the pointer stays
# there, so the page also names the cell under it.
xdotool mousemove --window "$WIN" "${MINE_ENTRANCE[@]}"
for _ in $(seq 12); do
  xdotool click 4
  sleep 0.1
done
sleep 2
import -window "$WIN" "$OUT_MINEMAP"
echo "screenshot: wrote $OUT_MINEMAP"

# The records: written in batches within a second or two of each run, read when the page shows.
xdotool mousemove --window "$WIN" "${RECORDS_BUTTON[@]}" click 1
xdotool mousemove 0 0
sleep 5
import -window "$WIN" "$OUT_RECORDS"
echo "screenshot: wrote $OUT_RECORDS"

# The status page on a phone's width: the page test takes it while the command-line runner plays against a
# world of its own.
(cd build && MOSSBELL_SCREENSHOT="$PWD/../$OUT_STATUS_PAGE" ctest -R '^RemotePageTest$' --output-on-failure)
echo "screenshot: wrote $OUT_STATUS_PAGE"
