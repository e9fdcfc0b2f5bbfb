#!/usr/bin/env bash
# The include check must catch a forbidden include: plant one in a copy of
# the rooms (the tree build reaching into the pipeline) and expect the check
# to fail naming that line, while the untouched copy passes.
#   check_includes_planted.sh SOURCE_DIR
set -euo pipefail
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for room in bsp harvest scene io offscreen explore pipeline app tools bench fuzz tests; do
  cp -r "$src/$room" "$work/"
done
python3 "$src/scripts/check_includes.py" "$work" || { echo "the untouched copy fails"; exit 1; }
echo '#include "pipeline/pipeline.h"' >>"$work/bsp/build.cpp"
if out=$(python3 "$src/scripts/check_includes.py" "$work"); then
  echo "a planted forbidden include passed the check"
  exit 1
fi
grep -q 'bsp/build.cpp:.*bsp may not include pipeline/pipeline.h' <<<"$out" || {
  echo "the check failed without naming the planted include:"
  echo "$out"
  exit 1
}
echo "caught: $out" | head -1
