# The split view in one run of the reference program on the bundled maze:
# the settings panel builds a second tree (sah) beside the first, the
# window's title stays the first tree's, dragging either half turns both
# cameras alike (the two silhouettes of the maze agree, and differ from
# before the drag), the cost view (k) and the level view work in the half
# that has the keyboard, a rebuild of the first tree ends the split, and
# closing gives status 0.
source "$(dirname "$0")/lib.sh"

press() {  # KEY...: sends keys to the window that has the keyboard
  xdotool key --delay 150 "$@"
}
keep() { [[ -z "${BSPMAZE_SHOT_DIR:-}" ]] || cp "$1" "$BSPMAZE_SHOT_DIR/$2.png"; }
# half FILE SIDE OUT: the 3D area of the left (0) or right (1) half as PPM.
half() {
  local w h hw
  read -r w h <<<"$("$CONVERT" "$1" -format '%w %h' info:)"
  hw=$((w / 2))
  "$CONVERT" "$1" -crop "$((hw * 74 / 100))x$((h * 74 / 100))+$(($2 * hw + hw * 9 / 100))+$((h * 10 / 100))" +repage "$3"
}
# compare_halves FILE: sets HV_drawn_a, HV_drawn_b, HV_differ (halves.py).
compare_halves() {
  local key value
  half "$1" 0 "$WORK/left.ppm"
  half "$1" 1 "$WORK/right.ppm"
  while IFS='=' read -r key value; do
    printf -v "HV_$key" '%s' "$value"
  done < <("$PYTHON" "$GUI_DIR/halves.py" "$WORK/left.ppm" "$WORK/right.ppm")
}
# drag_half PERCENT: drags the view at PERCENT of the window's width, down
# and to the right.
drag_half() { drag_view "$1" 4 15; }
# scale_share FILE SIDE: per cent of a half's pixels on the cost scale.
scale_share() {
  local key value total=0 scale=0
  half "$1" "$2" "$WORK/cost-half.ppm"
  while IFS='=' read -r key value; do
    [[ $key == total ]] && total=$value
    [[ $key == scale ]] && scale=$value
  done < <("$PYTHON" "$GUI_DIR/cost_pixels.py" <"$WORK/cost-half.ppm")
  echo $((scale * 100 / total))
}

start_app "$MAZE_DIR" bspmaze
wait_title
wait_drawn "$WORK/start.png"

# F2, the sah selection, Build beside.
xdotool windowactivate --sync "$WIN" >/dev/null 2>&1 || true
press F2
deadline=$((SECONDS + 20))
until dialog=$(xdotool search --onlyvisible --name ' settings$' 2>/dev/null | head -n 1) && [[ -n "$dialog" ]]; do
  ((SECONDS < deadline)) || fail "the settings panel did not open"
  sleep 0.2
done
xdotool windowactivate --sync "$dialog" >/dev/null 2>&1 || true
press s alt+b
deadline=$((SECONDS + 60))
until grep -q ': beside: ' "$APP_ERR"; do
  ((SECONDS < deadline)) || fail "no second tree within 60 s"
  sleep 0.2
done
line=$(grep ': beside: ' "$APP_ERR")
note "$line"
[[ "$line" =~ beside:\ sah:\ [0-9,]+\ nodes,\ [0-9,]+\ triangles$ ]] || fail "second tree: $line"
xdotool windowactivate --sync "$dialog" >/dev/null 2>&1 || true
press Escape
sleep 0.5
expect_eq "$(xdotool getwindowname "$WIN")" "$TITLE" "title with the second tree"

# The two halves start from the same camera.
wait_drawn "$WORK/split.png"
compare_halves "$WORK/split.png"
note "split: silhouettes $HV_drawn_a and $HV_drawn_b pixels, $HV_differ per mille apart"
((HV_drawn_a > 5000 && HV_drawn_b > 5000)) || fail "a half shows no maze"
((HV_differ < 60)) || fail "the halves start from different cameras ($HV_differ per mille)"
cp "$WORK/left.ppm" "$WORK/left-start.ppm"

# Dragging the left half turns both.
drag_half 25
wait_drawn "$WORK/dragged-left.png"
keep "$WORK/dragged-left.png" split-view
compare_halves "$WORK/dragged-left.png"
note "after a drag on the left: $HV_differ per mille apart"
((HV_differ < 60)) || fail "the right half did not follow the left ($HV_differ per mille)"
moved=$("$PYTHON" "$GUI_DIR/halves.py" "$WORK/left-start.ppm" "$WORK/left.ppm" | sed -n 's/^differ=//p')
note "the left half moved by $moved per mille"
((moved > 150)) || fail "the drag did not turn the view ($moved per mille)"

# And the right half turns both too.
cp "$WORK/left.ppm" "$WORK/left-before.ppm"
drag_half 75
wait_drawn "$WORK/dragged-right.png"
compare_halves "$WORK/dragged-right.png"
note "after a drag on the right: $HV_differ per mille apart"
((HV_differ < 60)) || fail "the left half did not follow the right ($HV_differ per mille)"
moved=$("$PYTHON" "$GUI_DIR/halves.py" "$WORK/left-before.ppm" "$WORK/left.ppm" | sed -n 's/^differ=//p')
((moved > 150)) || fail "the drag on the right did not turn the left half ($moved per mille)"

# k in the right half (which has the keyboard after the drag): its cost
# view, the left half stays the scene; k again: the scene.
press k
deadline=$((SECONDS + 60))
until grep -q ': cost view: .*mean' "$APP_ERR"; do
  ((SECONDS < deadline)) || fail "no cost image in the right half within 60 s"
  sleep 0.2
done
wait_drawn "$WORK/cost-right.png"
keep "$WORK/cost-right.png" split-view-cost
right=$(scale_share "$WORK/cost-right.png" 1) left=$(scale_share "$WORK/cost-right.png" 0)
note "cost view in the right half: $right% of it on the scale, $left% of the left half"
((right >= 90 && left < 5)) || fail "the cost view is not the right half's alone"
press k
wait_drawn "$WORK/back.png"
right=$(scale_share "$WORK/back.png" 1)
((right < 5)) || fail "the right half did not come back to the scene"

# The tree's views in the right half: ] tints its tree's level 1, the left
# half stays as it is; \ brings the right half back as it was.
half_md5() { half "$1" "$2" "$WORK/md5.ppm"; md5sum <"$WORK/md5.ppm"; }
press bracketright
wait_drawn "$WORK/level.png"
[[ "$(half_md5 "$WORK/level.png" 1)" != "$(half_md5 "$WORK/back.png" 1)" ]] ||
  fail "] did not change the right half"
expect_eq "$(half_md5 "$WORK/level.png" 0)" "$(half_md5 "$WORK/back.png" 0)" "the left half after ] on the right"
press backslash
wait_drawn "$WORK/normal.png"
expect_eq "$(half_md5 "$WORK/normal.png" 1)" "$(half_md5 "$WORK/back.png" 1)" "the right half after ] and \\"
expect_eq "$(xdotool getwindowname "$WIN")" "$TITLE" "title after the split view"

# r in the left half rebuilds the first tree, which ends the split view:
# the second tree, built from the first's harvest, goes with it.
eval "$(xdotool getwindowgeometry --shell "$WIN")"
xdotool mousemove $((X + WIDTH / 4)) $((Y + HEIGHT / 2)) click 1
sleep 0.5
press r
deadline=$((SECONDS + 60))
until grep -q 'built with --seed' "$APP_ERR"; do
  ((SECONDS < deadline)) || fail "no rebuild within 60 s"
  kill -0 "$APP_PID" 2>/dev/null || fail "$APP_NAME ended at the rebuild in the split view"
  sleep 0.2
done
wait_drawn "$WORK/rebuilt.png"
compare_halves "$WORK/rebuilt.png"
note "after r: one view across the window ($HV_differ per mille between its halves)"
((HV_differ > 100)) || fail "the split view did not end with the rebuild"
[[ "$(xdotool getwindowname "$WIN")" =~ $TITLE_PATTERN ]] || fail "title after the rebuild"

close_app
note "split view: ok"
