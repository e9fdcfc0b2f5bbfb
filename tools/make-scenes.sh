#!/bin/sh
# Regenerates the bundled maze scene: scenes/bludiste.wrl with its textures
# scenes/wall.png and scenes/floor.png. The exact command is
#
#   mazegen --seed 2024 --size 24x24 --texture-size 256 --out scenes/bludiste.wrl
#
# (24 x 24 cells, 2,878 triangles, 256 x 256 RGB textures). The scene text is
# the same on every machine; tests/mazegen_test.cpp checks that the committed
# file is exactly this output, so change the test together with this line.
#
# Usage: tools/make-scenes.sh [BUILD_DIR]   (default: build-scenes in the tree)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-scenes}
case "$build" in /*) ;; *) build="$PWD/$build" ;; esac

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" --target mazegen -j2

cd "$root"
"$build/bin/mazegen" --seed 2024 --size 24x24 --texture-size 256 --out scenes/bludiste.wrl
