#!/bin/bash
# Frame rate of a real viewer program turning its scene in Xvfb.
#
#   viewer_fps.sh PROGRAM SCENE [SECONDS]
#
# Starts PROGRAM (bspmaze, bspmaze-unpartitioned, ...) on SCENE in a
# 1024x768 Xvfb with openbox, turns the camera with a mouse drag for about
# SECONDS (default 10; the drag's own pace makes it longer), counts the
# frames it swaps meanwhile through the bspbench-swapcount preload library,
# closes the window as a user would and prints "frames/s ms/frame".
# BSPBENCH_SHOT=FILE.png also saves a screenshot at the end of the drag.
# Needs xvfb-run, openbox, xdotool and wmctrl.
set -euo pipefail

program=$1
scene=$2
seconds=${3:-10}
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "$(dirname "$program")" && pwd)
preload=${BSPBENCH_SWAPCOUNT:-$bin/../lib/libbspbench-swapcount.so}
[ -f "$preload" ] || { echo "viewer_fps.sh: $preload not found" >&2; exit 2; }

if [ -z "${VIEWER_FPS_INSIDE:-}" ]; then
  export VIEWER_FPS_INSIDE=1
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$here/viewer_fps.sh" "$@"
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
sleep 1
BSPBENCH_SWAP_LOG=$log LD_PRELOAD=$preload "$program" "$scene" >/dev/null 2>&1 &
app=$!

# The window appears once the scene is built.
window=""
for _ in $(seq 1 600); do
  window=$(xdotool search --onlyvisible --name "Orig. poly" 2>/dev/null | head -1 || true)
  [ -n "$window" ] && break
  sleep 0.5
done
[ -n "$window" ] || { echo "viewer_fps.sh: no window" >&2; kill "$app" "$wm"; exit 1; }
sleep 2

# Tilt the view down with a vertical drag (a maze seen from viewAll's
# default direction is edge-on), then keep the left button down and move
# the mouse sideways in small steps for the whole measurement: the examiner
# turns the camera on every motion and redraws as fast as it can (motions
# that arrive while a frame is drawn are merged). The examiner's spin
# animation does not start reliably when frames take longer than its
# release window, so it is not used.
eval "$(xdotool getwindowgeometry --shell "$window")"
cx=$((X + WIDTH / 2)); cy=$((Y + HEIGHT / 2))
xdotool mousemove $cx $cy mousedown 1
for step in 1 2 3 4; do xdotool mousemove $cx $((cy + 20 * step)); sleep 0.5; done
xdotool mouseup 1
sleep 2

chain=()
for ((i = 0; i < seconds * 200; i++)); do
  chain+=(mousemove_relative -- $(( (i / 100) % 2 ? -2 : 2 )) 0 sleep 0.005)
done
xdotool mousemove $((cx - 100)) $((cy - 100)) mousedown 1
sleep 0.5
first=$(tail -1 "$log")
xdotool "${chain[@]}"
last=$(tail -1 "$log")
if [ -n "${BSPBENCH_SHOT:-}" ]; then
  /usr/bin/import -window root "$BSPBENCH_SHOT" || true
fi
xdotool mouseup 1
echo "window ${WIDTH}x${HEIGHT}" >&2
wmctrl -c "Orig. poly" || true
wait "$app" || true
kill "$wm" 2>/dev/null || true

read -r t0 f0 <<<"$first"
read -r t1 f1 <<<"$last"
awk -v t0="$t0" -v t1="$t1" -v f0="$f0" -v f1="$f1" 'BEGIN {
  n = f1 - f0; dt = t1 - t0
  if (n <= 0) { print "no frames drawn while dragging"; exit 1 }
  printf "%.1f frames/s %.1f ms/frame (%d frames in %.1f s)\n", n / dt, 1000 * dt / n, n, dt
}'
