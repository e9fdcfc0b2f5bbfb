# The cost view (k) in one run of the reference program on the bundled
# maze: the view becomes the colour scale with the status line's figures,
# follows the camera when it moves, and k again brings back the scene
# exactly; the title never changes and closing gives status 0.
source "$(dirname "$0")/lib.sh"

# scale_stats FILE: sets CS_total, CS_scale, CS_spread for the 3D view.
scale_stats() {
  local key value
  while IFS='=' read -r key value; do
    printf -v "CS_$key" '%s' "$value"
  done < <("$CONVERT" "$1" -crop "$(view_crop "$1")" +repage ppm:- | "$PYTHON" "$GUI_DIR/cost_pixels.py")
}
view_md5() { "$CONVERT" "$1" -crop "$(view_crop "$1")" +repage ppm:- | md5sum; }
keep() { [[ -z "${BSPMAZE_SHOT_DIR:-}" ]] || cp "$1" "$BSPMAZE_SHOT_DIR/$2.png"; }
# wait_cost_line N: waits until the program has said N times that a full
# cost image is on show; prints the last such line.
wait_cost_line() {
  local deadline=$((SECONDS + 60))
  while (($(grep -c ': cost view: .*mean' "$APP_ERR") < $1)); do
    ((SECONDS < deadline)) || fail "no full cost image ($1) within 60 s"
    kill -0 "$APP_PID" 2>/dev/null || fail "$APP_NAME ended in the cost view"
    sleep 0.1
  done
  grep ': cost view: .*mean' "$APP_ERR" | tail -n 1
}

start_app "$MAZE_DIR" bspmaze
wait_title
wait_drawn "$WORK/normal.png"
normal_md5=$(view_md5 "$WORK/normal.png")
scale_stats "$WORK/normal.png"
note "scene: $CS_scale of $CS_total pixels on the colour scale"
((CS_scale * 20 < CS_total)) || fail "the scene already looks like the colour scale"

# k: the cost image from the camera on show, coarse to fine.
press k
line=$(wait_cost_line 1)
note "$line"
[[ "$line" =~ triangles\ tested\ per\ ray,\ mean\ ([0-9.]+),\ legend\ 0\ to\ ([0-9]+)$ ]] ||
  fail "cost view line: $line"
mean=${BASH_REMATCH[1]} top=${BASH_REMATCH[2]}
awk -v m="$mean" -v t="$top" 'BEGIN { exit !(m > 1 && m < t) }' || fail "mean $mean, legend 0 to $top"
wait_drawn "$WORK/cost.png"
keep "$WORK/cost.png" cost-view
scale_stats "$WORK/cost.png"
note "cost view: $CS_scale of $CS_total pixels on the scale, spread $CS_spread"
((CS_scale * 100 >= CS_total * 90)) || fail "the cost view is not the colour scale"
((CS_spread >= 50)) || fail "the cost view uses too little of the scale ($CS_spread)"
expect_eq "$(xdotool getwindowname "$WIN")" "$TITLE" "title in the cost view"

# k again: the very picture of the scene from the same camera.
press k
wait_drawn "$WORK/back.png"
expect_eq "$(view_md5 "$WORK/back.png")" "$normal_md5" "the scene after k, k"

# In the cost view, the camera moves: the image is worked out again for
# the new view; k then brings back the scene as it is drawn from there.
press k
wait_cost_line 2 >/dev/null
tilt_view
wait_cost_line 3 >/dev/null
wait_drawn "$WORK/tilted.png"
keep "$WORK/tilted.png" cost-view-tilted
[[ "$(view_md5 "$WORK/tilted.png")" != "$(view_md5 "$WORK/cost.png")" ]] ||
  fail "the cost view did not follow the camera"
scale_stats "$WORK/tilted.png"
((CS_scale * 100 >= CS_total * 90)) || fail "the tilted cost view is not the colour scale"
press k
wait_drawn "$WORK/scene-tilted.png"
[[ "$(view_md5 "$WORK/scene-tilted.png")" != "$normal_md5" ]] || fail "the camera did not move"
scale_stats "$WORK/scene-tilted.png"
((CS_scale * 20 < CS_total)) || fail "the scene did not come back after the tilt"
expect_eq "$(xdotool getwindowname "$WIN")" "$TITLE" "title after the cost view"

close_app
note "cost view: ok"
