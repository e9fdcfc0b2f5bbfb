# One program on the fixture scenes: the title, and a clean exit when the
# window is closed.   test_titles.sh CONFIG
source "$(dirname "$0")/lib.sh"
config=$1
program=bspmaze
[[ $config == reference ]] || program=bspmaze-$config

# Fewer than seven triangles never get partitioned, in any configuration.
# (A second scene argument is refused: the command-line test covers it.)
start_app "$FIXTURES" "$program" four_triangles.iv
wait_title
expect_eq "$TITLE" "Orig. poly: 4, BSP poly: 4" "title of four triangles"
wait_drawn "$WORK/four.png"
if [[ $config == planes-only ]]; then
  # A single leaf has no splitting plane, and the geometry is not attached.
  expect_eq "$PX_background" "$PX_total" "background pixels of four triangles, planes only"
else
  ((PX_background < PX_total)) || fail "nothing drawn for four triangles"
fi
close_app

# A scene that is partitioned and split, compared with a build without a window.
start_app "$FIXTURES" "$program" blocks.iv
wait_title
headless=$(headless_title "$config" "$FIXTURES/blocks.iv")
read -r orig bsp <<<"$(title_numbers "$TITLE")"
read -r headless_orig headless_bsp <<<"$(title_numbers "$headless")"
[[ -n "$orig" && -n "$bsp" ]] || fail "title \"$TITLE\" is not of the expected form"
expect_eq "$orig" "$headless_orig" "triangles harvested from blocks.iv"
case $config in
  reference)
    # The exhaustive selection has no randomness: the very same partition.
    expect_eq "$TITLE" "$headless" "title of blocks.iv"
    ((bsp > orig)) || fail "blocks.iv was not split: $TITLE" ;;
  unpartitioned)
    expect_eq "$bsp" "$orig" "triangles after partitioning blocks.iv" ;;
esac
wait_drawn "$WORK/blocks.png"
close_app
