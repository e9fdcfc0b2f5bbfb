# One program on the bundled maze, started in scenes/ without arguments so
# that it opens "bludiste.wrl" there: the title, what the view shows, and a
# clean exit when the window is closed.   test_maze.sh CONFIG
source "$(dirname "$0")/lib.sh"
config=$1
program=bspmaze
[[ $config == reference ]] || program=bspmaze-$config

start_app "$MAZE_DIR" "$program"
wait_title
headless=$(headless_title "$config" "$MAZE_DIR/bludiste.wrl")
read -r orig bsp <<<"$(title_numbers "$TITLE")"
read -r headless_orig headless_bsp <<<"$(title_numbers "$headless")"
expect_eq "$orig" "$headless_orig" "triangles harvested from the maze"
((orig > 1000)) || fail "the maze has only $orig triangles"
case $config in
  reference) expect_eq "$TITLE" "$headless" "title of the maze" ;;
  unpartitioned) expect_eq "$bsp" "$orig" "triangles after partitioning the maze" ;;
  *) ((bsp >= orig)) || fail "fewer triangles after partitioning: $TITLE" ;;
esac

# The maze is a flat, wide scene; the start view shows it from the side.
wait_drawn "$WORK/maze.png"
tilt_view
wait_drawn "$WORK/maze.png"
if [[ -n "${BSPMAZE_SHOT_DIR:-}" ]]; then
  cp "$WORK/maze.png" "$BSPMAZE_SHOT_DIR/$program.png"
fi
drawn=$((PX_total - PX_background))
note "view: $PX_total pixels, $drawn drawn, $PX_tints tints, $PX_colours colours," \
  "$PX_green green, $PX_overlay overlay, $PX_red red, $PX_other other"
((PX_background > 0)) || fail "no background around the maze"
case $config in
  planes-only)
    # Translucent green rectangles on the background and nothing else. Most
    # of them are clearly green; planes seen almost edge-on are lit dimly and
    # come out grey-green, and where many overlap they lighten. Rectangles lit
    # in the frames-per-second counter's yellow have no clearly green pixel.
    ((PX_green * 100 >= PX_total)) || fail "hardly any green rectangles: $PX_green pixels"
    ((PX_green * 3 >= drawn * 2)) || fail "rectangles not green: $PX_green of $drawn drawn pixels"
    ((PX_other * 1000 <= PX_total)) || fail "$PX_other pixels neither background nor overlay" ;;
  unpartitioned)
    # The still view draws the wireframe overlay (pure red lines) on the shading.
    ((PX_red >= 100)) || fail "no wireframe overlay: $PX_red red pixels"
    ((drawn * 100 >= PX_total)) || fail "hardly anything drawn: $drawn pixels" ;;
  *)
    # The partitioned maze, leaf by leaf in its own tints.
    ((drawn * 100 >= PX_total)) || fail "hardly anything drawn: $drawn pixels"
    ((PX_tints >= 30)) || fail "only $PX_tints distinct tints"
    ((PX_red < 20)) || fail "$PX_red pure red pixels: a wireframe overlay where none belongs" ;;
esac
close_app
