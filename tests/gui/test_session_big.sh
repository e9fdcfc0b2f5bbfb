# A long build shows what it does, and closing the window during it ends
# the program at once: a maze of a million triangles, closed while the
# tree is being built. Then, on the same maze on show, rebuilds from the
# kept harvest cancelled with Esc in each of their phases (filling the
# root, building, making the scene) leave the partition on show at once,
# and the settings panel's Rebuild is off while a build runs.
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
# Every title the window has from its appearance on is the program's own
# (the progress, the scene's), never the library's default.
coproc CLIENTS { exec xprop -root -spy _NET_CLIENT_LIST 2>/dev/null; }
read -r -t 10 clients <&"${CLIENTS[0]}" || fail "no window list from xprop -spy"
start_app "$WORK" "$program" big.wrl
while read -r -t "$TITLE_TIMEOUT" line <&"${CLIENTS[0]}"; do
  [[ "$line" != "$clients" && "$line" == *0x* ]] && break
done
window=${line##* }
[[ "$window" == 0x* ]] || fail "no window appeared: \"$line\""
xprop -id "$window" -spy WM_NAME >"$WORK/titles" 2>/dev/null &
titles_spy=$!
kill "$CLIENTS_PID" 2>/dev/null || true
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

# cancel_in PHASE WHAT [HELD]: with a rebuild started, waits until the
# title names PHASE, then holds the program (kill is a shell builtin: no
# delay) while Esc is queued for it, so that the phase cannot end before
# the key has arrived, however loaded the machine; HELD runs meanwhile.
# Going on, the program reads the key at its next look at input: the
# previous title must be back within the cancel limit of that moment.
cancel_in() {
  local phase=$1 what=$2 held=${3:-:} resumed took
  until [[ "$TITLE" =~ ^$program:\ $phase ]]; do
    next_title "$TITLE_TIMEOUT" || fail "$what: the title never said \"$phase\" (\"$TITLE\")"
    [[ "$TITLE" =~ $TITLE_PATTERN && "$TITLE" != "$before" ]] && fail "$what: the rebuild ended before Esc"
  done
  kill -STOP "$APP_PID"
  $held
  xdotool key --window "$WIN" Escape
  resumed=$(date +%s.%N)
  kill -CONT "$APP_PID"
  until [[ "$TITLE" == "$before" ]]; do
    next_title 30 || fail "$what: Esc did not stop the rebuild (title \"$(xdotool getwindowname "$WIN")\")"
    [[ "$TITLE" =~ $TITLE_PATTERN && "$TITLE" != "$before" ]] && fail "$what: the rebuild ended despite Esc (\"$TITLE\")"
  done
  took=$(elapsed "$resumed")
  note "$what: the scene on show back $took s after Esc (load $(cut -d' ' -f1 /proc/loadavg))"
  within "$took" "${BSPMAZE_CANCEL_LIMIT:-0.3}" || fail "$what: the rebuild ended only $took s after Esc"
}

xdotool windowactivate --sync "$WIN" key r
cancel_in "harvested [0-9]+ triangles" "Esc while r fills the root"
xdotool windowactivate --sync "$WIN" key r
cancel_in "building: " "Esc while r builds"
xdotool windowactivate --sync "$WIN" key r
cancel_in "making the scene" "Esc while r makes the scene"
[[ $(grep -cF "rebuild cancelled" "$APP_ERR") == 3 ]] || fail "not three words of cancelled rebuilds on stderr"

# The settings panel's Rebuild (its default button, so Return) while the
# build it started runs: greyed out, its label nearly white; dark again
# once the build has ended (here cancelled).
xdotool windowactivate --sync "$WIN" key F2
panel=
for _ in $(seq 100); do
  panel=$(xdotool search --onlyvisible --name "^$program settings\$" 2>/dev/null | head -n 1 || true)
  [[ -n "$panel" ]] && break
  sleep 0.2
done
[[ -n "$panel" ]] || fail "F2 opened no settings panel"
sleep 1
# rebuild_ink FILE: the dark pixels of the Rebuild button's label, at the
# right end of the panel's bottom row.
rebuild_ink() {
  local w h
  read -r w h < <("$CONVERT" "$1" -format '%w %h' info:)
  "$CONVERT" "$1" -crop "$((w * 3 / 10))x32+$((w * 7 / 10))+$((h - 32))" +repage -colorspace Gray \
    -threshold 40% -format '%[fx:round((1 - mean) * w * h)]' info:
}
panel_shot() { "$IMPORT" -window "$panel" "$WORK/panel-$1.png"; }
panel_shot idle
xdotool windowactivate --sync "$panel" key Return
cancel_in "building: " "Esc while the panel's rebuild builds" "panel_shot building"
sleep 0.5
panel_shot after
idle=$(rebuild_ink "$WORK/panel-idle.png")
building=$(rebuild_ink "$WORK/panel-building.png")
after=$(rebuild_ink "$WORK/panel-after.png")
note "dark pixels of Rebuild: $idle before, $building during the build, $after after it"
((idle >= 40 && after >= 40)) || fail "Rebuild looks disabled without a build ($idle, $after dark pixels)"
((building < 10)) || fail "Rebuild looks enabled while a build runs ($building dark pixels)"
xdotool key --window "$panel" Escape

# Nothing of the cancelled rebuilds comes later.
next_title 1 && fail "the title changed after the cancelled rebuilds: \"$TITLE\""
expect_eq "$(xdotool getwindowname "$WIN")" "$before" "title after the cancelled rebuilds"
kill "$SPY_PID" 2>/dev/null || true
kill "$titles_spy" 2>/dev/null || true
note "titles from the window's appearance: $(sed -n '1s/^WM_NAME(STRING) = //p' "$WORK/titles") first, $(wc -l <"$WORK/titles") in all"
foreign=$(grep -v -e '= "bspmaze: ' -e '= "Orig\. poly: ' "$WORK/titles" || true)
[[ -z "$foreign" ]] || fail "the window showed a title not its own: $foreign"
close_app
