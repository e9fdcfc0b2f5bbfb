#!/usr/bin/env bash
# Takes the README's screenshots: each program named on the bundled maze in
# a virtual display, tilted to look down on it, as the end-to-end test sees
# it. Writes docs/screenshots/<program>.png; "explore" runs the tree views'
# test and writes docs/screenshots/explore-<view>.png.
#   scripts/screenshots.sh [BUILD_DIR] [CONFIG...]   (default: build, reference planes-only explore)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
[[ "$build" == /* ]] || build="$PWD/$build"
shift || true
configs=("$@")
((${#configs[@]})) || configs=(reference planes-only explore)

cmake --build "$build" --target bspmaze bspmaze-planes-only bspmaze-untextured \
  bspmaze-unpartitioned bspmaze-fixed-parameter bsp_title -j2 >/dev/null

export BSPMAZE_BIN_DIR=$build/bin BSPMAZE_TEST_BIN_DIR=$build/tests BSPMAZE_SOURCE_DIR=$root
export BSPMAZE_SHOT_DIR=$root/docs/screenshots
mkdir -p "$BSPMAZE_SHOT_DIR"
for config in "${configs[@]}"; do
  if [[ $config == explore ]]; then
    "$root/tests/gui/run_in_display.sh" "$root/tests/gui/test_explore.sh"
  else
    "$root/tests/gui/run_in_display.sh" "$root/tests/gui/test_maze.sh" "$config"
  fi
done
ls -l "$BSPMAZE_SHOT_DIR"
