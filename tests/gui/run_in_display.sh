#!/usr/bin/env bash
# Runs one end-to-end test script in a virtual X display of its own, with a
# window manager: without one the viewer keeps the size of its first frame.
#   run_in_display.sh SCRIPT [ARGS...]
set -uo pipefail

# Exit status of the inner run when the display itself went wrong.
readonly DISPLAY_LOST=75

if [[ "${1:-}" == --inside ]]; then
  shift
  : >"$BSPMAZE_DISPLAY_STARTED"
  openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
  # Wait until the window manager has taken over the screen.
  for _ in $(seq 200); do
    wmctrl -m >/dev/null 2>&1 && break
    sleep 0.05
  done
  wmctrl -m >/dev/null 2>&1 || exit $DISPLAY_LOST
  status=0
  bash "$@" || status=$?
  # A failure because the display vanished under the test is not the
  # program's: another display that ended at the same moment can take the
  # socket of this one with it.
  if ((status != 0)) && ! wmctrl -m >/dev/null 2>&1; then
    status=$DISPLAY_LOST
  fi
  kill "$wm" 2>/dev/null
  wait "$wm" 2>/dev/null
  exit "$status"
fi

# xvfb-run -a takes the first free display number from the one given; two
# runs that start at the same moment can still pick the same one. Start the
# search at a random number, and run again when the display failed.
export BSPMAZE_DISPLAY_STARTED
for attempt in 1 2 3; do
  BSPMAZE_DISPLAY_STARTED=$(mktemp -u "${TMPDIR:-/tmp}/bspmaze-display.XXXXXX")
  status=0
  xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1024x768x24" "$0" --inside "$@" ||
    status=$?
  started=0
  [[ -e "$BSPMAZE_DISPLAY_STARTED" ]] && started=1
  rm -f "$BSPMAZE_DISPLAY_STARTED"
  if ((started && status != DISPLAY_LOST)); then
    exit "$status"
  fi
  echo "run_in_display: the virtual display failed (attempt $attempt); trying again" >&2
  sleep $((RANDOM % 3 + 1))
done
exit 1
