#!/usr/bin/env bash
# Builds the fuzz target if needed and runs it over the seed corpus.
#   fuzz/run.sh [RUNS]
#       A fixed number of inputs (default 5000) from a fixed seed over the
#       corpus in the repository, as the test suite runs it; new inputs are
#       discarded afterwards.
#   fuzz/run.sh -max_total_time=1800 [more libFuzzer options]
#       A longer session: it starts from, and adds to, build-fuzz/corpus.
# Crashing inputs are written to build-fuzz/artifacts/. Exit status 0 when
# no input crashed or broke an invariant.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build-fuzz
"$ROOT/fuzz/build.sh"
mkdir -p "$BUILD/corpus" "$BUILD/artifacts" "$BUILD/work"

if [[ $# -eq 0 || $1 =~ ^[0-9]+$ ]]; then
  runs=${1:-5000}
  (($# > 0)) && shift
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/bspmaze-fuzz.XXXXXX")
  trap 'rm -rf "$scratch"' EXIT
  mode=(-runs="$runs" -seed=1)
  corpora=("$scratch" "$ROOT/fuzz/corpus")
else
  mode=()
  corpora=("$BUILD/corpus" "$ROOT/fuzz/corpus")
fi

# The library's reader loses nodes on some parse errors
# (known-library-crashes/README.md): leaks are left to the test suite.
export ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Scenes name other files relative to the current directory: an empty one.
cd "$BUILD/work"
status=0
"$BUILD/fuzz_pipeline" "${mode[@]}" -detect_leaks=0 -timeout=30 -rss_limit_mb=2560 -max_len=65536 \
  -dict="$ROOT/fuzz/scene.dict" -artifact_prefix="$BUILD/artifacts/" -print_final_stats=1 \
  "$@" "${corpora[@]}" || status=$?
exit $status
