#!/usr/bin/env bash
# Builds the libFuzzer target with clang into build-fuzz/ (apart from the
# main gcc build). Quick when nothing changed.
#   fuzz/build.sh
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build-fuzz
CLANGXX=$(command -v clang++ || command -v clang++-14 || true)
[[ -n $CLANGXX ]] || { echo "fuzz/build.sh: clang++ not found (apt-get install clang libclang-rt-14-dev)" >&2; exit 1; }
if [[ ! -f $BUILD/CMakeCache.txt ]]; then
  CXX=$CLANGXX cmake -S "$ROOT/fuzz" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$BUILD" -j"${BSPMAZE_JOBS:-2}" >&2
