#!/usr/bin/env bash
# Takes the README's screenshots: each program named on the bundled maze in
# a virtual display, tilted to look down on it, as the end-to-end test sees
# it. Writes docs/screenshots/<program>.png.
#   scripts/screenshots.sh [BUILD_DIR] [CONFIG...]   (default: build, reference planes-only)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
[[ "$build" == /* ]] || build="$PWD/$build"
shift || true
configs=("$@")
((${#configs[@]})) || configs=(reference planes-only)

cmake --build "$build" --target bspmaze bspmaze-planes-only bspmaze-untextured \
  bspmaze-unpartitioned bspmaze-fixed-parameter bsp_title -j2 >/dev/null

export BSPMAZE_BIN_DIR=$build/bin BSPMAZE_TEST_BIN_DIR=$build/tests BSPMAZE_SOURCE_DIR=$root
export BSPMAZE_SHOT_DIR=$root/docs/screenshots
mkdir -p "$BSPMAZE_SHOT_DIR"
for config in "${configs[@]}"; do
  "$root/tests/gui/run_in_display.sh" "$root/tests/gui/test_maze.sh" "$config"
done
ls -l "$BSPMAZE_SHOT_DIR"
