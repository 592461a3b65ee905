#!/usr/bin/env bash
# Writes the fuzzers' seed inputs under fuzz/corpus/ from the local game world: its pages and loader, the
# replies of its command service to the commands the engine sends, and those commands themselves. A fuzzer
# that starts from real inputs reaches the decoders' and the rules' deeper branches in seconds instead of
# spending its run on finding a first well-formed reply.
#
#   scripts/fuzz-seeds.sh [BUILD_DIR]   (default: build; needs sim/mossbell-sim built there, and curl and jq)
#
# Only the files named here are rewritten; the INI and hex-text seeds and the few hand-made replies are
# kept as they are. Review the diff before committing: the world's replies change when the world does.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build}
SIM="$BUILD_DIR/sim/mossbell-sim"
OUT=fuzz/corpus
[[ -x "$SIM" ]] || {
    echo "fuzz-seeds: $SIM not found; build the target mossbell-sim first" >&2
    exit 1
}

WORK=$(mktemp -d)
SIM_PID=""
cleanup() {
    if [[ -n "$SIM_PID" ]]; then
        kill "$SIM_PID" 2>/dev/null || true
        wait "$SIM_PID" 2>/dev/null || true
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT

# A fixed world on a port the system chooses; game time runs ten times faster, so that a dig is seen under
# way and then finishes within seconds.
"$SIM" --host 127.0.0.1 --port 0 --seed 7 --speed 10 >"$WORK/sim.out" 2>&1 &
SIM_PID=$!
for _ in $(seq 100); do
    grep -q "listening on" "$WORK/sim.out" && break
    sleep 0.1
done
BASE=$(sed -n 's/^mossbell-sim listening on //p' "$WORK/sim.out")
[[ -n "$BASE" ]] || {
    echo "fuzz-seeds: the simulator did not start" >&2
    cat "$WORK/sim.out" >&2
    exit 1
}
BASE=${BASE%/}
JAR="$WORK/cookies"
get() { curl -sS --noproxy '*' -b "$JAR" -c "$JAR" "$BASE$1"; }

mkdir -p "$OUT/CaptureRulesFuzz" "$OUT/GameJsonFuzz" "$OUT/SimCommandsFuzz"

# Pages and loader, as the browser sees them after a login through the portal.
curl -sS --noproxy '*' -b "$JAR" -c "$JAR" -o /dev/null --data 'username=seed&password=' "$BASE/"
get /game >"$OUT/CaptureRulesFuzz/game-page.html"
get /framed >"$OUT/CaptureRulesFuzz/framed-page.html"
get /forum >"$OUT/CaptureRulesFuzz/forum-page.html"
get / >"$OUT/CaptureRulesFuzz/portal-page.html"
LOADER=$(grep -o 'src="/Scripts/LoadGame.ashx[^"]*"' "$OUT/CaptureRulesFuzz/game-page.html" | sed 's/^src="//; s/"$//; s/&amp;/\&/g')
get "$LOADER" >"$OUT/CaptureRulesFuzz/loader-reply.js"

USER_ID=$(sed -n 's/^LoadGame(0,\([0-9]*\));$/\1/p' "$OUT/CaptureRulesFuzz/game-page.html")
SESSION_ID=$(sed -n "s/^var sid='\([^']*\)';$/\1/p" "$OUT/CaptureRulesFuzz/game-page.html")
[[ -n "$USER_ID" && -n "$SESSION_ID" ]] || {
    echo "fuzz-seeds: no ids in the game page" >&2
    exit 1
}
REFERER="$BASE/Files/Game.swf?v=103"
TICK="4117786.2510403045453131"

# post NAME FIELDS: one command as the engine sends it; the reply goes to GameJsonFuzz/NAME.json and the
# fields to the command lines of the simulator's seeds.
LINES="$WORK/lines"
: >"$LINES"
post() {
    curl -sS --noproxy '*' -e "$REFERER" --data "userid=$USER_ID&sid=$SESSION_ID&$2" "$BASE/service/main.ashx" \
        >"$OUT/GameJsonFuzz/$1.json"
    echo "$2" >>"$LINES"
}

post 1001-userinfo 't=1001'
post 1005-kuangwu 't=1005'
post 1007-bag 't=1007'
post 1009-use-item "t=1009&id=$(jq '.data.list[0].id' "$OUT/GameJsonFuzz/1007-bag.json")"
post 5007-open-box 't=5007'
post 6001-arena 't=6001'
post 6007-challenge "t=6007&id=$(jq '.data.list[0].id' "$OUT/GameJsonFuzz/6001-arena.json")"
post 6006-arena-box 't=6006&type=1'
post 2003-base-info 't=2003'
post 2016-workshop 't=2016'
post 2017-start-work 't=2017&id=10004'
post 2016-workshop-busy 't=2016'
post 7001-food 't=7001'
post 5002-satiety 't=5002'
post 7002-eat "t=7002&foodid=$(jq '.data[0].foodid' "$OUT/GameJsonFuzz/7001-food.json")"
post 4005-gifts 't=4005'
post 4006-accept-gift "t=4006&id=$(jq '.data[0].id' "$OUT/GameJsonFuzz/4005-gifts.json")"
post 2005-mine-map "t=2005&cmd=getNodeList&time=$TICK"
post 2006-gather-idle "t=2006&cmd=resetGatherList&time=$TICK"

# A dig needs a known cell next to an open one: the first cell of the map that the world accepts.
for CELL in $(jq -r '.data.list[] | "\(.x),\(.y)"' "$OUT/GameJsonFuzz/2005-mine-map.json"); do
    post 2004-exploit "t=2004&cmd=exploit&time=$TICK&x=${CELL%,*}&y=${CELL#*,}"
    if [[ $(jq '.ret' "$OUT/GameJsonFuzz/2004-exploit.json") == 0 ]]; then
        break
    fi
    sed -i '$d' "$LINES"
done
post 2006-gather-digging "t=2006&cmd=resetGatherList&time=$TICK"
post 2004-exploit-busy "t=2004&cmd=exploit&time=$TICK&x=${CELL%,*}&y=${CELL#*,}"
post 2007-charge-early "t=2007&cmd=charge&time=$TICK&x=${CELL%,*}&y=${CELL#*,}"
for _ in $(seq 60); do
    sleep 0.5
    post 2007-charge "t=2007&cmd=charge&time=$TICK&x=${CELL%,*}&y=${CELL#*,}"
    if [[ $(jq '.ret' "$OUT/GameJsonFuzz/2007-charge.json") == 0 ]]; then
        break
    fi
    sed -i '$d' "$LINES"
done
post 2005-mine-map-after "t=2005&cmd=getNodeList&time=$TICK"
post 2018-collect-work 't=2018&id=1'

# Refusals: a stale session and an unknown command.
curl -sS --noproxy '*' -e "$REFERER" --data "userid=$USER_ID&sid=0&t=1001" "$BASE/service/main.ashx" \
    >"$OUT/GameJsonFuzz/refused-session.json"
post refused-command 't=9999'

# The node list decoder's own target starts from the world's node lists too.
mkdir -p "$OUT/KuangMapStreamFuzz"
cp "$OUT/GameJsonFuzz/2005-mine-map.json" "$OUT/GameJsonFuzz/2005-mine-map-after.json" "$OUT/KuangMapStreamFuzz/"

# The simulator's seeds: a first byte that steers (bit 0: the session goes before every line; the rest:
# game time between lines), then the commands one per line.
{
    printf '\x01'
    cat "$LINES"
} >"$OUT/SimCommandsFuzz/engine-commands"
{
    printf '\x0b'
    grep -E '^t=(2003|2005|2006|2004|2007)' "$LINES"
} >"$OUT/SimCommandsFuzz/mining-with-time"
{
    printf '\x00'
    echo "userid=$USER_ID&sid=0&t=1001"
    echo "t=1001"
} >"$OUT/SimCommandsFuzz/no-session"

# Every seed stays small: the fuzz tests read at most 4096 bytes of an input.
find "$OUT" -type f -size +4k -printf 'fuzz-seeds: %p is over 4 KB\n' >&2
echo "fuzz-seeds: wrote the world's seeds under $OUT"
