# The lines the window writes over its view: why an empty scene is empty,
# the status line of the tree views (and none in the normal view), and the
# key list within a 640x480 window, clear of the frames counter.
source "$(dirname "$0")/lib.sh"

# text_rows BEFORE AFTER: sets TR_added, TR_first, TR_last, TR_counter.
# With CROP, both are cut to it first.
text_rows() {
  local crop=${3:-}
  "$CONVERT" "$1" ${crop:+-crop "$crop" +repage} "$WORK/before.ppm"
  "$CONVERT" "$2" ${crop:+-crop "$crop" +repage} "$WORK/after.ppm"
  while IFS='=' read -r key value; do
    printf -v "TR_$key" '%s' "$value"
  done < <("$PYTHON" "$GUI_DIR/text_rows.py" "$WORK/before.ppm" "$WORK/after.ppm")
}

# A missing scene: the plain empty title, the reason on the terminal and in
# the view, where an empty view shows nothing else.
start_app "$WORK" bspmaze missing.wrl
wait_title
expect_eq "$TITLE" "Orig. poly: 0, BSP poly: 0" "title of a missing scene"
wait_drawn "$WORK/empty.png"
"$CONVERT" -size "$("$CONVERT" "$WORK/empty.png" -format '%wx%h' info:)" xc:'rgb(51,51,51)' "$WORK/grey.png"
text_rows "$WORK/grey.png" "$WORK/empty.png" "$(view_crop "$WORK/empty.png")"
note "empty view: $TR_added white pixels in rows $TR_first..$TR_last"
((TR_added >= 150 && TR_last - TR_first < 60)) ||
  fail "the empty view does not say why in a line or two: $TR_added white pixels in rows $TR_first..$TR_last"
grep -q 'missing.wrl' "$APP_ERR" || fail "no reason on standard error"
close_app

# Started without a file away from any maze: the reason names the maze
# that comes with the program, in lines that fit the view.
start_app "$WORK" bspmaze
wait_title
wait_drawn "$WORK/nofile.png"
crop=$(view_crop "$WORK/nofile.png")
text_rows "$WORK/grey.png" "$WORK/nofile.png" "$crop"
note "no file: text in rows $TR_first..$TR_last, columns up to $TR_right of $TR_width"
((TR_added >= 300)) || fail "the empty view says nothing ($TR_added pixels)"
((TR_right < TR_width - 8)) || fail "the line runs off the view (column $TR_right of $TR_width)"
grep -q 'bludiste.wrl' "$APP_ERR" || fail "no reason on standard error"
close_app

# The desktop entry's start: without a file, the maze that comes with it.
start_app "$WORK" bspmaze --bundled-maze
wait_title
expect_eq "$TITLE" "$(headless_title reference "$MAZE_DIR/bludiste.wrl")" "title of --bundled-maze"
close_app

# The maze in the window's start size, 640x480.
start_app "$MAZE_DIR" bspmaze --seed 3
wait_title
wait_drawn "$WORK/normal.png"
press bracketright
wait_drawn "$WORK/level.png"
text_rows "$WORK/normal.png" "$WORK/level.png"
note "level view: text in rows $TR_first..$TR_last of $TR_height, frames counter from row $TR_counter"
((TR_added >= 100 && TR_first > TR_height * 3 / 4)) ||
  fail "no status line at the bottom in the level view ($TR_added pixels, rows $TR_first..$TR_last)"
((TR_counter < 0 || TR_last < TR_counter)) || fail "the status line runs into the frames counter"
press backslash
wait_drawn "$WORK/back.png"
text_rows "$WORK/normal.png" "$WORK/back.png"
((TR_added < 20)) || fail "the status line stays in the normal view ($TR_added pixels)"

press question
wait_drawn "$WORK/keys.png"
text_rows "$WORK/normal.png" "$WORK/keys.png"
note "key list: rows $TR_first..$TR_last of $TR_height, frames counter from row $TR_counter"
((TR_added >= 1000)) || fail "? showed no key list"
((TR_counter > 0)) || fail "no frames counter found"
((TR_last < TR_counter)) || fail "the key list runs into the frames counter (down to row $TR_last, counter from $TR_counter)"
close_app
note "window lines: checked"
