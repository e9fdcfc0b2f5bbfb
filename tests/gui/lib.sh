# Shared steps of the end-to-end tests; sourced by every test script.
# The tests run inside a virtual X display with a window manager
# (run_in_display.sh). Environment from CTest:
#   BSPMAZE_BIN_DIR       the programs (bspmaze, bspmaze-untextured, ...)
#   BSPMAZE_TEST_BIN_DIR  bsp_title, the headless title
#   BSPMAZE_SOURCE_DIR    the source tree (scenes/, tests/gui/scenes/)
set -euo pipefail

GUI_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
FIXTURES=$GUI_DIR/scenes
MAZE_DIR=$BSPMAZE_SOURCE_DIR/scenes
CONVERT=/usr/bin/convert   # ImageMagick's; another convert may come first on PATH
IMPORT=/usr/bin/import
PYTHON=/usr/bin/python3
TITLE_PATTERN='^Orig\. poly: '
# How long a program may take from start to title (a sanitizer build is slow).
TITLE_TIMEOUT=${BSPMAZE_TITLE_TIMEOUT:-90}

# For a sanitizer build: libxkbcommon-x11 hands strndup a buffer that is
# not terminated within its length (Qt's keyboard set-up, not ours), and
# the leak checker needs the suppressions of third-party leaks.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}intercept_strndup=0
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$BSPMAZE_SOURCE_DIR/scripts/lsan.supp}

WORK=$(mktemp -d "${TMPDIR:-/tmp}/bspmaze-gui.XXXXXX")
APP_PID=
APP_RUNS=0

cleanup() {
  if [[ -n "$APP_PID" ]] && kill -0 "$APP_PID" 2>/dev/null; then
    kill "$APP_PID" 2>/dev/null || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  if [[ -n "${APP_OUT:-}" && -s "$APP_ERR" ]]; then
    echo "--- stderr of the program:" >&2
    head -n 20 "$APP_ERR" >&2
  fi
  exit 1
}
note() { echo "-- $*"; }

expect_eq() {  # ACTUAL EXPECTED WHAT
  [[ "$1" == "$2" ]] || fail "$3: got \"$1\", expected \"$2\""
}

# start_app DIR PROGRAM [ARGS...]: starts a program in DIR, in the background.
start_app() {
  local dir=$1 program=$2
  shift 2
  APP_RUNS=$((APP_RUNS + 1))
  APP_OUT=$WORK/app$APP_RUNS.out
  APP_ERR=$WORK/app$APP_RUNS.err
  APP_NAME=$program
  (cd "$dir" && exec "$BSPMAZE_BIN_DIR/$program" "$@") >"$APP_OUT" 2>"$APP_ERR" &
  APP_PID=$!
  APP_START=$(date +%s.%N)
}

# wait_title: waits until the program's window shows its title; sets WIN and TITLE.
wait_title() {
  local deadline=$((SECONDS + TITLE_TIMEOUT)) ids
  while :; do
    ids=$(xdotool search --onlyvisible --name "$TITLE_PATTERN" 2>/dev/null || true)
    if [[ -n "$ids" ]]; then
      WIN=$(head -n 1 <<<"$ids")
      TITLE=$(xdotool getwindowname "$WIN")
      TITLE_SECONDS=$(awk -v a="$APP_START" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }')
      note "$APP_NAME: \"$TITLE\" after $TITLE_SECONDS s"
      return 0
    fi
    kill -0 "$APP_PID" 2>/dev/null || fail "$APP_NAME ended before showing its title"
    ((SECONDS < deadline)) || fail "$APP_NAME showed no title within $TITLE_TIMEOUT s"
    sleep 0.1
  done
}

# shot FILE: the program window's contents as PNG.
shot() {
  "$IMPORT" -window "$WIN" "$1"
}

# The part of the window that only the 3D view covers: the viewer's
# decorations (thumb wheels, buttons) lie outside, and so does the
# frames-per-second counter in the bottom-left corner.
view_crop() {
  local size w h
  size=$("$CONVERT" "$1" -format '%w %h' info:)
  read -r w h <<<"$size"
  echo "$((w * 8 / 10))x$((h * 83 / 100))+$((w / 10))+$((h * 2 / 100))"
}

# pixel_stats FILE: sets PX_total, PX_background, PX_red, ... for the 3D view
# (see pixels.py).
pixel_stats() {
  local line
  while IFS='=' read -r key value; do
    printf -v "PX_$key" '%s' "$value"
  done < <("$CONVERT" "$1" -crop "$(view_crop "$1")" +repage ppm:- | "$PYTHON" "$GUI_DIR/pixels.py")
}

# wait_drawn FILE: waits until the view has been drawn and stays the same,
# then leaves the last screenshot in FILE.
wait_drawn() {
  local file=$1 previous= current deadline=$((SECONDS + 60))
  while ((SECONDS < deadline)); do
    sleep 0.7
    shot "$file"
    current=$("$CONVERT" "$file" -crop "$(view_crop "$file")" +repage ppm:- | md5sum)
    pixel_stats "$file"
    # Before the first frame the GL area is black; the background is grey.
    if [[ "$current" == "$previous" ]] && ((PX_black * 2 < PX_total)); then
      return 0
    fi
    previous=$current
  done
  fail "$APP_NAME: the view never settled"
}

# sanitizer_tracer_crashed: true when the program's exit status 1 came from
# LeakSanitizer's own tracer crashing while it stopped the threads for the
# leak check at exit (seen now and then with Mesa's render threads on this
# machine). That says nothing about the program: no leak was reported and
# the program had already returned 0. A real leak report is never excused.
sanitizer_tracer_crashed() {
  grep -q "Tracer caught signal" "$APP_ERR" 2>/dev/null &&
    grep -q "LeakSanitizer has encountered a fatal error" "$APP_ERR" &&
    ! grep -q "ERROR: LeakSanitizer: detected memory leaks" "$APP_ERR"
}

# app_status STATUS: the program's exit status, with a crash of the leak
# checker's tracer (see above) taken as the 0 the program returned.
app_status() {
  if [[ $1 == 1 ]] && sanitizer_tracer_crashed; then
    note "LeakSanitizer's tracer crashed at exit (not a finding); status taken as 0" >&2
    echo 0
  else
    echo "$1"
  fi
}

# close_app [SECONDS]: closes the window as a user would and checks that the
# program then ends with status 0 within SECONDS (default 30; more for a
# program that may be inside a long frame when its window is closed).
close_app() {
  local wait_s=${1:-30}
  wmctrl -i -c "$WIN"
  local deadline=$((SECONDS + wait_s)) status=0
  while kill -0 "$APP_PID" 2>/dev/null; do
    ((SECONDS < deadline)) || fail "$APP_NAME still runs $wait_s s after its window was closed"
    sleep 0.1
  done
  wait "$APP_PID" || status=$?
  APP_PID=
  expect_eq "$(app_status "$status")" 0 "exit status of $APP_NAME after closing its window"
}

# headless_title CONFIG SCENE: the title a build of SCENE gives without a window.
headless_title() {
  "$BSPMAZE_TEST_BIN_DIR/bsp_title" "$1" "$2"
}

# title_numbers TITLE: prints "ORIG BSP".
title_numbers() {
  sed -n 's/^Orig\. poly: \([0-9]*\), BSP poly: \([0-9]*\)$/\1 \2/p' <<<"$1"
}

# drag_view PERCENT DX DY: drags the view with the left button, as a user
# would, from PERCENT of the window's width and a third of its height, in
# ten steps of DX and DY pixels. The pointer rests before the button goes
# up, so the examiner does not keep spinning.
drag_view() {
  local X Y WIDTH HEIGHT SCREEN x y i
  eval "$(xdotool getwindowgeometry --shell "$WIN")"
  x=$((X + WIDTH * $1 / 100))
  y=$((Y + HEIGHT / 3))
  xdotool mousemove "$x" "$y"
  sleep 0.2
  xdotool mousedown 1
  for i in $(seq 10); do
    xdotool mousemove $((x + i * $2)) $((y + i * $3))
    sleep 0.05
  done
  sleep 0.6
  xdotool mouseup 1
  # A slow program may see the motion only together with the release and
  # start spinning all the same; a click without motion stops that.
  sleep 1
  xdotool mousedown 1
  sleep 0.3
  xdotool mouseup 1
}

# tilt_view: drags the view in the middle, downwards, so that the camera
# looks down onto the scene from above.
tilt_view() { drag_view 50 0 12; }

# press KEY...: sends keys to the program's window, activated first.
press() {
  xdotool windowactivate --sync "$WIN" >/dev/null 2>&1 || true
  xdotool key --delay 150 "$@"
}

# last_status: the last status line the program reported on standard error
# (BSPMAZE_REPORT_STATUS=1).
last_status() { sed -n 's/^status: //p' "$APP_ERR" | tail -n 1; }

# wait_status PATTERN [SECONDS]: waits until the last status line matches
# (30 s unless told).
wait_status() {
  local deadline=$((SECONDS + ${2:-30}))
  until [[ "$(last_status)" =~ $1 ]]; do
    ((SECONDS < deadline)) || fail "status line \"$(last_status)\" never matched \"$1\""
    sleep 0.1
  done
}
