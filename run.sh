#!/usr/bin/env bash
# Builds the viewer and opens it on the bundled maze, or on the scene given.
#   ./run.sh                 scenes/bludiste.wrl
#   ./run.sh path/to/scene   any Open Inventor or VRML file
# BSPMAZE_BUILD_DIR names another build directory than build/.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
build=${BSPMAZE_BUILD_DIR:-$root/build}
[[ "$build" == /* ]] || build="$PWD/$build"

scene=
if [[ $# -ge 1 ]]; then
  scene=$1
  # The viewer is started in scenes/; keep a relative name pointing at the same file.
  [[ "$scene" == /* ]] || scene="$PWD/$scene"
fi

if [[ -z "${DISPLAY:-}" ]]; then
  echo "run.sh: DISPLAY is not set, so no window can be opened." >&2
  echo "        Run it on a desktop, or through ssh -X, or under xvfb-run." >&2
  exit 1
fi

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target bspmaze -j2

# Save dialogs propose the directory the user started from, not scenes/.
export BSPMAZE_START_DIR="$PWD"
cd "$root/scenes"
if [[ -n "$scene" ]]; then
  exec "$build/bin/bspmaze" "$scene"
else
  exec "$build/bin/bspmaze"
fi
