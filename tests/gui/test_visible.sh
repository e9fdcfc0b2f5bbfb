# The eye leaf's visible set in the window (v) and the walk (w), in one run
# of the reference program on a small closed roofed maze built with empty
# leaves, started at a point in a corridor (--eye, --look): the status line
# counts the triangles drawn, the picture is the one drawn with everything
# (up to lone pixels on the seams between leaves), it follows the eye as it
# walks, the title never changes, and closing gives status 0.
source "$(dirname "$0")/lib.sh"

# same_picture ALL SEEN WHAT: the two views are equal but for lone pixels.
same_picture() {
  local crop key value
  crop=$(view_crop "$1")
  "$CONVERT" "$1" -crop "$crop" +repage "$WORK/all.ppm"
  "$CONVERT" "$2" -crop "$crop" +repage "$WORK/seen.ppm"
  while IFS='=' read -r key value; do
    printf -v "SP_$key" '%s' "$value"
  done < <("$PYTHON" "$GUI_DIR/seen_pixels.py" "$WORK/all.ppm" "$WORK/seen.ppm")
  note "$3: $SP_differ pixels differ ($SP_touching touching), $SP_outline of the portal outline"
  ((SP_differ <= 12)) || fail "$3: $SP_differ pixels differ from the picture with everything"
  ((SP_touching == 0)) || fail "$3: $SP_touching differing pixels touch another: a leaf is missing"
}

"$BSPMAZE_BIN_DIR/mazegen" --size 8x8 --roof --no-openings --no-textures --quiet --out "$WORK/m8.wrl"
export BSPMAZE_REPORT_STATUS=1
# Cell (3, 3) of the maze, looking east along its row at half the walls' height.
start_app "$WORK" bspmaze --seed 1 --empty-leaves --eye -1,-1,1 --look 7,-1,1 m8.wrl
wait_title
read -r _ bsp_triangles <<<"$(title_numbers "$TITLE")"
wait_drawn "$WORK/all.png"

press v
wait_status '^visible set: ([0-9]+) leaves, ([0-9]+) of ([0-9]+) triangles drawn$'
leaves=${BASH_REMATCH[1]} drawn=${BASH_REMATCH[2]} total=${BASH_REMATCH[3]}
note "v: $leaves leaves, $drawn of $total triangles drawn"
expect_eq "$total" "$bsp_triangles" "triangles in the status line against the title's"
((drawn > 0 && drawn * 5 < total)) || fail "v draws $drawn of $total triangles"
wait_drawn "$WORK/seen.png"
expect_eq "$(xdotool getwindowname "$WIN")" "$TITLE" "title with v on"
same_picture "$WORK/all.png" "$WORK/seen.png" "from the start"
outlined=$SP_outline

# Walk: a turn to the left and steps forward; the set follows the eye.
press w Left Left Left Left Up Up
wait_drawn "$WORK/walked.png"
[[ "$(last_status)" =~ ^visible\ set:\ [0-9]+\ leaves,\ ([0-9]+)\ of ]] || fail "status after the walk: $(last_status)"
note "after the walk: $(last_status)"
press v
wait_status 'the rest dimmed'
press v
wait_status '^$'
wait_drawn "$WORK/walked-all.png"
same_picture "$WORK/walked-all.png" "$WORK/walked.png" "after the walk"
((outlined + SP_outline > 0)) || fail "no portal of the eye's leaf outlined"
[[ "$(md5sum <"$WORK/walked-all.png")" != "$(md5sum <"$WORK/all.png")" ]] || fail "the walk did not move the camera"
expect_eq "$(xdotool getwindowname "$WIN")" "$TITLE" "title after the walk"
close_app
