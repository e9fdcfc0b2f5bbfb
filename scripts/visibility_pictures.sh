#!/usr/bin/env bash
# Takes the pictures of docs/visibility.md and the README from a build:
# the window (bspmaze) in a virtual display of its own with a window manager,
# placed with --eye and --look in small roofed mazes from mazegen, keys sent
# with xdotool, the view grabbed with import. Writes docs/screenshots/:
#   visibility-portals.png    v from a corridor of a closed maze: the eye
#                             leaf's portals outlined in yellow
#   visibility-leak.png       v from a raised eye in the corridor behind the
#                             entrance: the red leak line out of the opening
#   visibility-leak-path.png  the same leak from a corridor further in: the
#                             whole chain of portals to the entrance
#   visibility-walk-set.png   after a few steps of the walk with v, in
#   visibility-walk-all.png   wireframe: the set alone with the drawn-triangle
#                             count, then everything from the same eye
#   visibility-held-set.png   a corridor's set held (f) and seen from above
# The mazes depend only on mazegen's options and the trees on --seed, so a
# run gives the same pictures up to the renderer.
#   scripts/visibility_pictures.sh [BUILD_DIR] [DISPLAY_NUMBER]
#   (default: build, 93; the display must be free)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
[[ "$build" == /* ]] || build="$PWD/$build"
number=${2:-93}
out=$root/docs/screenshots
mkdir -p "$out"

cmake --build "$build" --target bspmaze mazegen -j2 >/dev/null

export BSPMAZE_BIN_DIR=$build/bin BSPMAZE_TEST_BIN_DIR=$build/tests BSPMAZE_SOURCE_DIR=$root
export BSPMAZE_REPORT_STATUS=1
source "$root/tests/gui/lib.sh"
set -euo pipefail

# A display and a window manager of this run's own, ended by their ids.
[[ ! -e /tmp/.X11-unix/X$number && ! -e /tmp/.X$number-lock ]] ||
  fail "display :$number is taken; give another number"
Xvfb ":$number" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=:$number
wm=
# Ends the window manager and the display by their ids, and waits for the
# display to go, so that a run straight after finds the number free.
stop_display() {
  cleanup || true
  if [[ -n "$wm" ]]; then kill "$wm" 2>/dev/null || true; fi
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
}
trap stop_display EXIT
for _ in $(seq 100); do
  xdpyinfo >/dev/null 2>&1 && break
  sleep 0.1
done
kill -0 "$xvfb" 2>/dev/null || fail "Xvfb did not start on :$number"
xdpyinfo >/dev/null 2>&1 || fail "display :$number does not answer"
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
for _ in $(seq 200); do
  wmctrl -m >/dev/null 2>&1 && break
  sleep 0.05
done
wmctrl -m >/dev/null 2>&1 || fail "the window manager did not start on :$number"

# scene_shot FILE: waits until the view is drawn, settled and mostly the
# scene (the first frames of a new window can be a settled empty grey).
scene_shot() {
  local deadline=$((SECONDS + 60))
  while :; do
    wait_drawn "$1"
    ((PX_background * 2 < PX_total)) && return 0
    ((SECONDS < deadline)) || fail "the view shows no scene"
  done
}
# keep SHOT NAME: the 3D view of a screenshot (the viewer's wheels and
# buttons cut off), as a small palette PNG in docs/screenshots/NAME.png.
keep() {
  local X Y WIDTH HEIGHT SCREEN
  eval "$(xdotool getwindowgeometry --shell "$WIN")"
  "$CONVERT" "$1" -crop "$(view_box "$1")" +repage -colors 64 -strip "PNG8:$out/$2.png"
  note "$2.png: $(stat -c %s "$out/$2.png") bytes"
}
# The part of the window the 3D view takes: the examiner's decorations are
# a band of thumb wheels at the bottom and a column of buttons on each side.
# The view's bottom line, the frame rate, is left out too, so that a run
# gives the same files as the last one; the status line above it stays.
view_box() {
  local size w h
  size=$("$CONVERT" "$1" -format '%w %h' info:)
  read -r w h <<<"$size"
  echo "$((w - 60))x$((h - 55))+30+0"
}

# wireframe: the viewer's still draw style set to wireframe through its
# menu (right button; Draw Styles, Still Drawstyle, the sixth entry), with
# the keys alone: the pointer is moved off the menu first, so that it picks
# no entry by hovering.
wireframe() {
  local X Y WIDTH HEIGHT SCREEN
  eval "$(xdotool getwindowgeometry --shell "$WIN")"
  xdotool windowactivate --sync "$WIN" >/dev/null 2>&1 || true
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 3
  sleep 0.5
  xdotool mousemove $((X + 50)) $((Y + 50))
  sleep 0.3
  xdotool key --delay 200 Down Down Right Right Down Down Down Down Down Return
  sleep 0.5
}

"$BSPMAZE_BIN_DIR/mazegen" --size 8x8 --roof --no-openings --no-textures --quiet --out "$WORK/closed.wrl"
"$BSPMAZE_BIN_DIR/mazegen" --size 8x8 --roof --no-textures --quiet --out "$WORK/open.wrl"

# 1. Portals: the west end of a leaf that runs along the corridor of row
# y = 3 from x = 2.125 to 6.125, looking east: its portals are the corridor's
# far end and an opening on each side.
start_app "$WORK" bspmaze --seed 1 --empty-leaves --eye 2.4,3,1.2 --look 8,3,0.9 closed.wrl
wait_title
scene_shot "$WORK/portals-all.png"
press v
wait_status '^visible set: '
scene_shot "$WORK/portals.png"
note "portals: $(last_status)"
keep "$WORK/portals.png" visibility-portals
close_app

# 2. A leak: the maze with its entrance (the gap in the top wall at x = -7),
# the eye raised in the corridor that leads to it, looking out.
start_app "$WORK" bspmaze --seed 1 --empty-leaves --eye -7,2.6,1.6 --look -7,9,0.9 open.wrl
wait_title
press v
wait_status 'leak to the eye'
scene_shot "$WORK/leak.png"
note "leak: $(last_status)"
keep "$WORK/leak.png" visibility-leak
close_app

# The whole chain from a corridor further in, the eye raised and looking
# towards the entrance: the line is drawn over the walls.
start_app "$WORK" bspmaze --seed 1 --empty-leaves --eye -1,-1,1.9 --look -7,8,0 open.wrl
wait_title
press v
wait_status 'leak to the eye'
scene_shot "$WORK/leak-path.png"
note "leak path: $(last_status)"
keep "$WORK/leak-path.png" visibility-leak-path
close_app

# 3. The visible set while walking, in wireframe so that what lies behind
# the walls shows: from the corner cell (-7, -7) of the closed maze, the eye
# just under the roof, a few steps of the walk towards the far corner; the
# view with v, then everything, from the same eye.
start_app "$WORK" bspmaze --seed 1 --empty-leaves --eye -7,-7,1.9 --look 7,7,0.5 closed.wrl
wait_title
wireframe
press v
wait_status '^visible set: '
press w Up Up Up Up Up Up
sleep 1
wait_drawn "$WORK/walk-set.png"
note "walk: $(last_status) (title: $TITLE)"
press v v
wait_status '^$'
wait_drawn "$WORK/walk-all.png"
keep "$WORK/walk-set.png" visibility-walk-set
keep "$WORK/walk-all.png" visibility-walk-all
close_app

# 4. A set seen from outside: v from a corridor of the closed maze, looking
# down, held there (f), then the camera backed straight up out of the maze
# with the wheel; in wireframe, so that the roof over the set's leaves
# hides nothing.
start_app "$WORK" bspmaze --seed 1 --empty-leaves --eye -7,-7,1.9 --look -7,-4.5,-6 closed.wrl
wait_title
wireframe
press v
wait_status '^visible set: '
press f
wait_status 'held'
eval "$(xdotool getwindowgeometry --shell "$WIN")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
for _ in $(seq 16); do xdotool click 4; sleep 0.05; done
sleep 1
wait_drawn "$WORK/held.png"
note "held: $(last_status)"
keep "$WORK/held.png" visibility-held-set
close_app
ls -l "$out"/visibility-*.png
