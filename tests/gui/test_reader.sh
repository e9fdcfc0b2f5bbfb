# Files the libraries' readers crash or hang on, opened in the viewer,
# which reads them in a reader process: at start-up the empty scene and a
# line naming the cause, status 0 when closed; opened with Ctrl+O over a
# scene on show, that scene stays and a message box says why; Esc during a
# long read cancels it at once.
source "$(dirname "$0")/lib.sh"

program=bspmaze
crashes=$BSPMAZE_SOURCE_DIR/fuzz/known-library-crashes
cp "$crashes/deep-nesting-20000.iv.gz" "$crashes/nested-file-dev-zero.iv" \
  "$crashes/inline-fifo.wrl" "$crashes/reader-mfield-slow-allocation.iv" "$WORK/"
mkfifo "$WORK/pipe"
elapsed() { awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }'; }
# within SECONDS LIMIT: SECONDS <= LIMIT, stretched by the load per core.
within() {
  awk -v t="$1" -v limit="$2" -v load="$(cut -d' ' -f1 /proc/loadavg)" -v cores="$(nproc)" \
    'BEGIN { s = load / cores; if (s < 1) s = 1; exit !(t <= limit * s) }'
}

# name | stderr must contain
cases=(
  "deep-nesting-20000.iv.gz|deep-nesting-20000.iv.gz\": the reader "
  "nested-file-dev-zero.iv|it names \"/dev/zero\", which is not a regular file"
  "inline-fifo.wrl|pipe\", which is not a regular file"
  "reader-mfield-slow-allocation.iv|reading took longer than 2 s"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r scene message <<<"$entry"
  start_app "$WORK" "$program" --read-time-limit 2 "$scene"
  wait_title
  expect_eq "$TITLE" "Orig. poly: 0, BSP poly: 0" "title for $scene"
  grep -qF -- "$message" "$APP_ERR" || fail "no line naming \"$message\" on stderr"
  close_app
done

# The maze on show; Ctrl+O opens a file the reader crashes on.
cp "$MAZE_DIR/bludiste.wrl" "$MAZE_DIR/wall.png" "$MAZE_DIR/floor.png" "$WORK/"
start_app "$WORK" "$program" --seed 3 bludiste.wrl
wait_title
maze=$TITLE
[[ "$maze" != "Orig. poly: 0, BSP poly: 0" ]] || fail "the maze shows no triangles"
wait_drawn "$WORK/maze.png"

# open_file PATH: Ctrl+O, the path typed into the dialog, Return.
open_file() {
  xdotool windowactivate --sync "$WIN" key ctrl+o
  local dialog=
  for _ in $(seq 100); do
    dialog=$(xdotool search --onlyvisible --name '^Open a scene' 2>/dev/null | head -n 1 || true)
    [[ -n "$dialog" ]] && break
    sleep 0.2
  done
  [[ -n "$dialog" ]] || fail "Ctrl+O opened no dialog"
  sleep 0.5
  xdotool windowactivate --sync "$dialog"
  xdotool key ctrl+a
  xdotool type "$1"
  xdotool key Return
}

open_file "$WORK/deep-nesting-20000.iv.gz"
box=
for _ in $(seq 150); do
  box=$(xdotool search --onlyvisible --name "^$program: cannot show the file" 2>/dev/null |
    head -n 1 || true)
  [[ -n "$box" ]] && break
  kill -0 "$APP_PID" 2>/dev/null || fail "$program ended after opening a file the reader crashes on"
  sleep 0.2
done
[[ -n "$box" ]] || fail "no message box for a file the reader crashes on"
grep -qF "deep-nesting-20000.iv.gz\": the reader " "$APP_ERR" ||
  fail "no line naming the reader's end on stderr"
grep -qF "the scene on show stays" "$APP_ERR" || fail "no word that the scene stays"
expect_eq "$(xdotool getwindowname "$WIN")" "$maze" "title with the message box up"
xdotool windowactivate --sync "$box" key Return
sleep 0.5
expect_eq "$(xdotool getwindowname "$WIN")" "$maze" "title after the message box"
pixel_stats "$WORK/maze.png"
before_background=$PX_background
wait_drawn "$WORK/after.png"
pixel_stats "$WORK/after.png"
expect_eq "$PX_background" "$before_background" "background pixels of the view after the failed open"

# Esc during a long read: the reader ends and the maze stays, at once.
coproc SPY { exec xprop -spy -id "$WIN" WM_NAME 2>/dev/null; }
next_title() {
  local line
  read -r -t "$1" line <&"${SPY[0]}" || return 1
  TITLE=${line#*= \"}
  TITLE=${TITLE%\"}
}
next_title 10 || fail "no title from xprop -spy"
open_file "$WORK/reader-mfield-slow-allocation.iv"
until [[ "$TITLE" =~ ^$program:\ reading ]]; do
  next_title "$TITLE_TIMEOUT" || fail "the read showed no progress (title \"$TITLE\")"
done
# The view is drawn again once the dialog goes: while the file is read,
# the view shows the maze, not the dialog's last picture.
sleep 1
shot "$WORK/reading.png"
crop=$(view_crop "$WORK/reading.png")
"$CONVERT" "$WORK/after.png" -crop "$crop" +repage "$WORK/after-view.png"
"$CONVERT" "$WORK/reading.png" -crop "$crop" +repage "$WORK/reading-view.png"
differ=$(/usr/bin/compare -metric AE -fuzz 10% "$WORK/after-view.png" "$WORK/reading-view.png" null: 2>&1 || true)
note "during the read, $differ pixels of the view differ from the maze's"
((${differ%%.*} < 500)) || fail "the file dialog stays over the view during the read ($differ pixels differ)"
sleep 1
kill -0 "$APP_PID" 2>/dev/null || fail "$program ended during the read"
pressed=$(date +%s.%N)
xdotool key --window "$WIN" Escape
until [[ "$TITLE" == "$maze" ]]; do
  next_title 30 || fail "Esc did not stop the read (title \"$(xdotool getwindowname "$WIN")\")"
done
took=$(elapsed "$pressed")
note "the read ended $took s after Esc"
kill "$SPY_PID" 2>/dev/null || true
grep -qF "opening \"$WORK/reader-mfield-slow-allocation.iv\" cancelled; the scene on show stays" "$APP_ERR" ||
  fail "no word of the cancelled open on stderr: $(tail -n 3 "$APP_ERR")"
within "$took" "${BSPMAZE_CANCEL_LIMIT:-0.3}" || fail "the read ended only $took s after Esc"
# No reader is left behind.
readers=$(pgrep -P "$APP_PID" -f bspmaze-reader || true)
[[ -z "$readers" ]] || fail "a reader still runs after the cancel: $readers"
close_app
