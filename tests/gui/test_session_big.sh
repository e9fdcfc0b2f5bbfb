# A long build shows what it does, and closing the window during it ends
# the program at once: a maze of a million triangles, closed while the
# tree is being built. Then a rebuild cancelled with Esc leaves the
# partition on show.
#   test_session_big.sh [TRIANGLES]   (fewer for the slow sanitizer build)
source "$(dirname "$0")/lib.sh"

program=bspmaze
triangles=${1:-1000000}
"$BSPMAZE_BIN_DIR/mazegen" --triangles "$triangles" --texture-size 16 --quiet --out "$WORK/big.wrl"

elapsed() { awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }'; }
# within SECONDS LIMIT: true when SECONDS <= LIMIT. On a machine with more
# runnable work than cores every wall-clock time stretches by the load per
# core, so the limit does too.
within() {
  awk -v t="$1" -v limit="$2" -v load="$(cut -d' ' -f1 /proc/loadavg)" -v cores="$(nproc)" \
    'BEGIN { s = load / cores; if (s < 1) s = 1; exit !(t <= limit * s) }'
}

start_app "$WORK" "$program" big.wrl
# Progress is in the title from the start: the program's name and the phase.
WIN=
while [[ -z "$WIN" ]]; do
  WIN=$(xdotool search --onlyvisible --name "^$program: " 2>/dev/null | head -n 1 || true)
  kill -0 "$APP_PID" 2>/dev/null || fail "$program ended before showing progress"
  (($(elapsed "$APP_START" | cut -d. -f1) < 60)) || fail "no progress in the title within 60 s"
  [[ -z "$WIN" ]] && sleep 0.05
done
shown=$(elapsed "$APP_START")
note "progress after $shown s: \"$(xdotool getwindowname "$WIN")\""
within "$shown" "${BSPMAZE_PROGRESS_LIMIT:-2}" ||
  fail "the window showed progress only after $shown s"

# Wait for the build proper, and for its picture: a progress bar under a
# grey area.
deadline=$((SECONDS + TITLE_TIMEOUT))
while :; do
  TITLE=$(xdotool getwindowname "$WIN" 2>/dev/null || true)
  [[ "$TITLE" =~ ^$program:\ building:\ ([0-9]+)\ nodes ]] && ((BASH_REMATCH[1] >= 8)) && break
  [[ "$TITLE" =~ $TITLE_PATTERN ]] && fail "the build ended before the window was closed"
  kill -0 "$APP_PID" 2>/dev/null || fail "$program ended during the build"
  ((SECONDS < deadline)) || fail "no build progress within $TITLE_TIMEOUT s (title \"$TITLE\")"
  sleep 0.2
done
note "building: \"$TITLE\""
shot "$WORK/building.png"

# Closed as a user would: the program ends within a second, status 0.
closed=$(date +%s.%N)
wmctrl -i -c "$WIN"
while kill -0 "$APP_PID" 2>/dev/null; do
  (($(elapsed "$closed" | cut -d. -f1) < 30)) || fail "$program still runs 30 s after closing"
  sleep 0.02
done
took=$(elapsed "$closed")
status=0
wait "$APP_PID" || status=$?
APP_PID=
note "ended $took s after the window was closed"
expect_eq "$(app_status "$status")" 0 "exit status after closing during the build"
note "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
within "$took" "${BSPMAZE_CLOSE_LIMIT:-1}" ||
  fail "$program took $took s to end after its window was closed"

# Esc during a rebuild: the previous partition and its title stay.
"$BSPMAZE_BIN_DIR/mazegen" --triangles $((triangles / 5)) --texture-size 16 --quiet \
  --out "$WORK/medium.wrl"
start_app "$WORK" "$program" medium.wrl
wait_title
before=$TITLE
# The rebuild reports its phases in the title. Every change is read as it
# happens (polling could miss a phase, or see it too late), the current
# title first.
coproc SPY { exec xprop -spy -id "$WIN" WM_NAME 2>/dev/null; }
# next_title SECONDS: the window's next title, in TITLE; false after
# SECONDS without one.
next_title() {
  local line
  read -r -t "$1" line <&"${SPY[0]}" || return 1
  TITLE=${line#*= \"}
  TITLE=${TITLE%\"}
}
next_title 10 || fail "no title from xprop -spy"
xdotool windowactivate --sync "$WIN" key r
until [[ "$TITLE" =~ ^$program:\ building: ]]; do
  next_title "$TITLE_TIMEOUT" || fail "the rebuild showed no progress (title \"$TITLE\")"
  [[ "$TITLE" =~ $TITLE_PATTERN && "$TITLE" != "$before" ]] && fail "the rebuild ended before Esc"
done
note "rebuilding: \"$TITLE\""
# The tree is being built. The program is held (kill is a shell builtin:
# no delay) while Esc is queued for it, so that the build cannot end before
# the key has arrived, however loaded the machine; going on, it reads the
# key at its next look at input (at once: the time held counts towards it).
kill -STOP "$APP_PID"
xdotool key --window "$WIN" Escape
kill -CONT "$APP_PID"
until [[ "$TITLE" == "$before" ]]; do
  next_title 30 || fail "Esc did not stop the rebuild (title \"$(xdotool getwindowname "$WIN")\")"
  [[ "$TITLE" =~ $TITLE_PATTERN && "$TITLE" != "$before" ]] && fail "the rebuild ended despite Esc (\"$TITLE\")"
done
grep -qF "rebuild cancelled" "$APP_ERR" || fail "no word of the cancelled rebuild on stderr"
# Nothing of the cancelled rebuild comes later.
next_title 1 && fail "the title changed after the cancelled rebuild: \"$TITLE\""
expect_eq "$(xdotool getwindowname "$WIN")" "$before" "title after the cancelled rebuild"
kill "$SPY_PID" 2>/dev/null || true
close_app
