# The tree views in one run of the reference program on the bundled maze:
# each key changes the picture as it should, the title never changes, the
# normal view comes back exactly, and closing still gives status 0.
source "$(dirname "$0")/lib.sh"

# explore_stats FILE [GEOMETRY]: sets EX_drawn, EX_hues, EX_mean, EX_white,
# EX_magenta for the 3D view (or the given crop).
explore_stats() {
  local crop=${2:-$(view_crop "$1")} key value
  while IFS='=' read -r key value; do
    printf -v "EX_$key" '%s' "$value"
  done < <("$CONVERT" "$1" -crop "$crop" +repage ppm:- | "$PYTHON" "$GUI_DIR/explore_pixels.py")
}
# The top-left corner of the window, where the panel goes.
panel_crop() {
  local w h
  read -r w h <<<"$("$CONVERT" "$1" -format '%w %h' info:)"
  echo "$((w / 2))x$((h * 45 / 100))+0+0"
}
# changed A B: pixels of the 3D view that differ clearly between two shots.
changed() {
  local crop
  crop=$(view_crop "$1")
  "$CONVERT" "$1" -crop "$crop" +repage "$WORK/a.ppm"
  "$CONVERT" "$2" -crop "$crop" +repage "$WORK/b.ppm"
  { /usr/bin/compare -metric AE -fuzz 8% "$WORK/a.ppm" "$WORK/b.ppm" null: 2>&1 || true; } | tr -dc 0-9
}
# text_rows BEFORE AFTER CROP: sets TR_added (white pixels in AFTER that
# are not white in BEFORE, both cut to CROP), TR_first and TR_last.
text_rows() {
  "$CONVERT" "$1" -crop "$3" +repage "$WORK/before.ppm"
  "$CONVERT" "$2" -crop "$3" +repage "$WORK/after.ppm"
  while IFS='=' read -r key value; do
    printf -v "TR_$key" '%s' "$value"
  done < <("$PYTHON" "$GUI_DIR/text_rows.py" "$WORK/before.ppm" "$WORK/after.ppm")
}
view_md5() { "$CONVERT" "$1" -crop "$(view_crop "$1")" +repage ppm:- | md5sum; }
title_same() {
  expect_eq "$(xdotool getwindowname "$WIN")" "$TITLE" "title after $1"
}
keep() { [[ -z "${BSPMAZE_SHOT_DIR:-}" ]] || cp "$1" "$BSPMAZE_SHOT_DIR/explore-$2.png"; }

start_app "$MAZE_DIR" bspmaze
wait_title
wait_drawn "$WORK/start.png"
tilt_view
wait_drawn "$WORK/normal.png"
explore_stats "$WORK/normal.png"
normal_hues=$EX_hues normal_drawn=$EX_drawn normal_mean=$EX_mean
normal_md5=$(view_md5 "$WORK/normal.png")
explore_stats "$WORK/normal.png" "$(panel_crop "$WORK/normal.png")"
normal_white=$EX_white
note "normal: $normal_drawn drawn, $normal_hues hues, mean $normal_mean, $normal_white white"

# Level 1: the whole maze in one tint.
press bracketright
wait_drawn "$WORK/level1.png"
explore_stats "$WORK/level1.png"
note "level 1: $EX_hues hues"
((EX_hues * 3 <= normal_hues)) || fail "level 1 shows $EX_hues hues, the normal view $normal_hues"
title_same "level 1"
press bracketright
wait_drawn "$WORK/level2.png"
explore_stats "$WORK/level2.png"
note "level 2: $EX_hues hues"
((EX_hues >= 2)) || fail "level 2 shows only $EX_hues hues"
keep "$WORK/level2.png" levels
press backslash
wait_drawn "$WORK/back1.png"
expect_eq "$(view_md5 "$WORK/back1.png")" "$normal_md5" "picture after leaving the level view"

# Planes: translucent rectangles, also over the background.
press p
wait_drawn "$WORK/planes.png"
planes_changed=$(changed "$WORK/normal.png" "$WORK/planes.png")
note "planes: $planes_changed pixels changed"
((planes_changed * 10 >= normal_drawn)) || fail "p drew hardly any planes: $planes_changed pixels changed"
title_same "p"
keep "$WORK/planes.png" planes
press p

# The panel, with the key list.
press h
wait_drawn "$WORK/panel.png"
explore_stats "$WORK/panel.png" "$(panel_crop "$WORK/panel.png")"
note "panel: $EX_white white pixels, $normal_white before"
((EX_white >= normal_white + 300)) || fail "h showed no panel: $EX_white white pixels"
keep "$WORK/panel.png" panel
press question
wait_drawn "$WORK/help.png"
explore_stats "$WORK/help.png" "$(panel_crop "$WORK/help.png")"
((EX_white > normal_white + 300)) || fail "? showed no key list"
keep "$WORK/help.png" keys
press question h

# The eye's cell. From the start view the eye is above the maze, outside
# every cell: nothing dims, and the status line says so.
press e
wait_drawn "$WORK/eye-outside.png"
explore_stats "$WORK/eye-outside.png"
note "eye outside: mean $EX_mean, normal $normal_mean"
((EX_mean * 100 >= normal_mean * 97)) || fail "e dimmed the maze from outside: mean $EX_mean, normal $normal_mean"
read -r w h <<<"$("$CONVERT" "$WORK/normal.png" -format '%w %h' info:)"
text_rows "$WORK/normal.png" "$WORK/eye-outside.png" "${w}x$((h / 4))+0+$((h * 3 / 4))"
((TR_added >= 100)) || fail "e from outside wrote no status line"
keep "$WORK/eye-outside.png" eye
press e

# Painting order: stepping shows one leaf, then two; playing ends with all.
press n
wait_drawn "$WORK/step1.png"
explore_stats "$WORK/step1.png"
step1=$EX_drawn
((step1 < normal_drawn)) || fail "n: the first step shows as much as the whole maze"
press n n n n n n n n n n n n n n n n n n n
wait_drawn "$WORK/step20.png"
explore_stats "$WORK/step20.png"
note "painting order: $step1 pixels after one step, $EX_drawn after twenty, $normal_drawn in all"
((EX_drawn > step1)) || fail "n: twenty steps show no more than one"
keep "$WORK/step20.png" order
press backslash o
sleep 1
shot "$WORK/playing.png"
sleep 4
wait_drawn "$WORK/played.png"
expect_eq "$(view_md5 "$WORK/played.png")" "$normal_md5" "picture after the painting order has played"
title_same "o"

# Pick mode (Esc), a click on the maze: its leaf stays lit, the rest dims.
press Escape
eval "$(xdotool getwindowgeometry --shell "$WIN")"
xdotool mousemove --window "$WIN" $((WIDTH / 2)) $((HEIGHT * 45 / 100)) click 1
wait_drawn "$WORK/pick.png"
explore_stats "$WORK/pick.png"
note "pick: mean $EX_mean, normal $normal_mean"
((EX_mean * 4 <= normal_mean * 3)) || fail "a pick did not dim the rest: mean $EX_mean"
press h
wait_drawn "$WORK/pick.png"
keep "$WORK/pick.png" pick
title_same "a pick"

# The picked leaf's cell (c): a translucent polyhedron drawn over the view.
press c
wait_drawn "$WORK/cell.png"
[[ "$(view_md5 "$WORK/cell.png")" != "$(view_md5 "$WORK/pick.png")" ]] || fail "c drew no cell"
keep "$WORK/cell.png" cell
title_same "c"
press Escape backslash
wait_drawn "$WORK/back2.png"
expect_eq "$(view_md5 "$WORK/back2.png")" "$normal_md5" "picture after leaving every view"
title_same "the views"

# A ray (Shift+click in pick mode, the panel on): the cells it entered and
# its magenta marks show, and the panel gets its lines; turned aside (the
# RotY wheel, still in pick mode) the ray shows as a line; leaving pick
# mode takes it away. First the camera is tilted lower (the RotX wheel),
# so that the ray runs aslant through a few cells.
# The wheels sit at fixed places from the window's left and bottom edges.
wheel() {  # X Y DX DY: drags a thumb wheel of the viewer by (DX, DY) in two steps
  xdotool mousemove --window "$WIN" "$1" "$2" mousedown 1 \
    mousemove --window "$WIN" $(($1 + $3 / 2)) $(($2 + $4 / 2)) sleep 0.2 \
    mousemove --window "$WIN" $(($1 + $3)) $(($2 + $4)) sleep 0.3 mouseup 1
}
press Escape h
wheel 14 $((HEIGHT - 95)) 0 20
wait_drawn "$WORK/before-ray.png"
explore_stats "$WORK/before-ray.png"
before_magenta=$EX_magenta
xdotool mousemove --window "$WIN" $((WIDTH / 2)) $((HEIGHT * 40 / 100)) keydown shift click 1 keyup shift
wait_drawn "$WORK/ray.png"
explore_stats "$WORK/ray.png"
ray_magenta=$EX_magenta
text_rows "$WORK/before-ray.png" "$WORK/ray.png" "$(panel_crop "$WORK/ray.png")"
note "ray: $ray_magenta magenta pixels ($before_magenta before), $TR_added white pixels of new panel text"
((ray_magenta >= before_magenta + 40)) || fail "Shift+click drew no ray marks: $ray_magenta magenta pixels"
((TR_added >= 300)) || fail "the panel did not tell of the ray: $TR_added new white pixels"
title_same "a ray"
wheel 140 $((HEIGHT - 15)) 25 0
wait_drawn "$WORK/ray-aside.png"
explore_stats "$WORK/ray-aside.png"
note "ray seen aside: $EX_magenta magenta pixels"
((EX_magenta > ray_magenta + 50)) || fail "the ray is not drawn as a line: $EX_magenta magenta pixels seen aside"
keep "$WORK/ray-aside.png" ray
press Escape
wait_drawn "$WORK/ray-gone.png"
explore_stats "$WORK/ray-gone.png"
text_rows "$WORK/ray-gone.png" "$WORK/ray-aside.png" "$(panel_crop "$WORK/ray.png")"
note "out of pick mode: $EX_magenta magenta pixels, $TR_added white pixels of the ray's panel lines gone"
((EX_magenta <= before_magenta)) || fail "leaving pick mode left the ray: $EX_magenta magenta pixels"
((TR_added >= 300)) || fail "leaving pick mode left the ray's panel lines"
title_same "leaving pick mode"

# Zoomed in far (the wheel moves the eye towards the maze's middle, into
# the box of its cells), the eye is in a leaf: the status line says
# another thing than outside. (Close to a wall, the picture is mostly the
# eye's own leaf; the dimming is the unit tests'.)
eval "$(xdotool getwindowgeometry --shell "$WIN")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
for _ in $(seq 60); do
  xdotool click 5
  sleep 0.05
done
wait_drawn "$WORK/inside.png"
press e
wait_drawn "$WORK/eye-inside.png"
read -r w h <<<"$("$CONVERT" "$WORK/inside.png" -format '%w %h' info:)"
status_strip="${w}x$((h / 4))+0+$((h * 3 / 4))"
text_rows "$WORK/inside.png" "$WORK/eye-inside.png" "$status_strip"
inside_text=$TR_added
text_rows "$WORK/eye-outside.png" "$WORK/eye-inside.png" "$status_strip"
note "eye inside: $inside_text pixels of status line, $TR_added of them not in the outside line"
((inside_text >= 100)) || fail "e inside wrote no status line"
((TR_added >= 50)) || fail "e inside says what it says outside"
title_same "e"
press e
close_app
note "explore: every view checked"
