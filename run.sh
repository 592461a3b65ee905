#!/usr/bin/env bash
# Builds Mossbell and runs it against mossbell-sim, the local game world, until interrupted.
#   With a display: the simulator and the window, whose start page is the simulator's login portal;
#   log in there and watch the assistant capture the session and play.
#   Without one: the simulator, and mossbell-cli capturing the session from its game page and playing
#   with every action switched on, printing the log as it goes.
# MOSSBELL_SIM_SPEED makes game time run faster (default 1); MOSSBELL_HEADLESS=1 forces the headless run.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
mossbell_install_packages "${MOSSBELL_PACKAGES[@]}"

# The window's built-in portal list and start page point at this address.
PORT=8090
SPEED=${MOSSBELL_SIM_SPEED:-1}
HEADLESS=${MOSSBELL_HEADLESS:-}
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  HEADLESS=1
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if [[ -n "$HEADLESS" ]]; then
  cmake --build build -j "$(nproc)" --target mossbell-sim mossbell-cli
else
  cmake --build build -j "$(nproc)" --target mossbell-sim mossbell
fi

mkdir -p build/run
build/sim/mossbell-sim --port "$PORT" --speed "$SPEED" >build/run/sim.out 2>build/run/sim.err &
SIM_PID=$!
trap 'kill "$SIM_PID" 2>/dev/null || true; wait "$SIM_PID" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  grep -q "listening" build/run/sim.out 2>/dev/null && break
  if ! kill -0 "$SIM_PID" 2>/dev/null; then
    cat build/run/sim.err >&2
    exit 1
  fi
  sleep 0.1
done
cat build/run/sim.out

if [[ -z "$HEADLESS" ]]; then
  # Qt WebEngine's sandbox cannot run as root (containers, CI); the program itself never turns it off.
  if [[ $(id -u) -eq 0 ]]; then
    export QTWEBENGINE_DISABLE_SANDBOX=1
  fi
  build/src/app/mossbell
else
  # The user's own options beside the executable, else a demo set that opens every ore kind for mining.
  SETTINGS=build/src/app/setting.ini
  [[ -f "$SETTINGS" ]] || SETTINGS=scripts/demo-setting.ini
  build/src/app/mossbell-cli schedule --capture "http://127.0.0.1:$PORT/game" --ticks 10000000 \
    --switches 1,2,3,4,5,6 --settings "$SETTINGS"
fi
