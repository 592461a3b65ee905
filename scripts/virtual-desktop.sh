# Sourced by the scripts that watch the program at work on a virtual X desktop against the local world
# (scripts/screenshot.sh, bench/window-idle.sh): a display of its own with a window manager, the world on
# $PORT, the program as installed in a folder of its own, the player's login. Everything started here ends
# with the script. The caller sets PORT and NAME (for its messages) first.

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

# A display of its own, whichever number is free, with openbox on it; exports DISPLAY.
start_desktop() {
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$WORK/display" 2>"$WORK/xvfb.err" &
  PIDS+=($!)
  wait_for 10 test -s "$WORK/display"
  export DISPLAY=":$(cat "$WORK/display")"
  openbox --sm-disable >"$WORK/openbox.out" 2>&1 &
  PIDS+=($!)
  # The window manager is there once it names its check window on the root.
  wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
  wait_for 10 wm_running
}

# The local world on $PORT, at the speed given (default 1).
start_world() {
  build/sim/mossbell-sim --port "$PORT" --speed "${1:-1}" >"$WORK/sim.out" 2>"$WORK/sim.err" &
  PIDS+=($!)
  if ! wait_for 10 grep -qs listening "$WORK/sim.out"; then
    cat "$WORK/sim.err" >&2
    echo "$NAME: the world cannot serve on port $PORT (is ./run.sh running?)" >&2
    exit 1
  fi
}

# The program as installed: its options (scripts/demo-setting.ini, every automatic action on) beside it, its
# log folder where it runs. Sets APP (its process) and WIN (its window) once the browser shows a page (a page
# of text has many colours, an empty one few).
start_program() {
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
    echo "$NAME: no window" >&2
    exit 1
  }
  WIN=$(window)
  page_shown() { (($(import -window "$WIN" -crop 600x300+250+100 -format %k info: 2>/dev/null || echo 0) > 20)); }
  wait_for 60 page_shown || {
    echo "$NAME: the browser shows no page" >&2
    exit 1
  }
}

# The portal in the browser: a click into its name field (below the browser's address bar, at the left of the
# page), the name pasted (typed Chinese would need the keyboard remapped key by key), and Enter.
log_in() {
  xdotool mousemove --window "$WIN" 330 212 click 1
  # The clipboard's owner stays in the foreground here, so that it ends with the script.
  printf '%s' "$1" | xclip -selection clipboard -quiet >/dev/null 2>&1 &
  PIDS+=($!)
  sleep 0.5
  xdotool key ctrl+a ctrl+v Return
}
