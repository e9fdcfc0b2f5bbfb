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
log=$(mktemp "${TMPDIR:-/tmp}/bspmaze-fuzz-log.XXXXXX")
set +e
"$BUILD/fuzz_pipeline" "${mode[@]}" -detect_leaks=0 -timeout=30 -rss_limit_mb=2560 -max_len=65536 \
  -dict="$ROOT/fuzz/scene.dict" -artifact_prefix="$BUILD/artifacts/" -print_final_stats=1 \
  "$@" "${corpora[@]}" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
set -e

# A memory error, timeout or out-of-memory whose innermost frame of real
# code lies inside the scene-graph library (its reader, typically) or inside
# Assimp (the model readers) is the
# library's fault, which our code cannot prevent: say so loudly, keep the
# input, and do not fail the suite for it. Anything else fails, and so does
# every undefined-behaviour report (the library is not instrumented).
# The sanitizer's own consistency check ("AddressSanitizer: CHECK failed")
# is such an error too: it fires at a free when the uninstrumented library
# has damaged the heap.
report='ERROR: (AddressSanitizer|libFuzzer)(: [a-z-]+)?|AddressSanitizer: CHECK failed'
if ((status != 0)) && ! grep -q "runtime error" "$log" &&
  grep -q -E "$report" "$log"; then
  first=$(sed -n -E "/$report/,\$p" "$log" | grep -E '^ +#[0-9]+ ' |
    grep -E "libCoin|libassimp|$ROOT/[^ ()]*\.(cpp|h):[0-9]" | head -n 1)
  if [[ "$first" == *libCoin* || "$first" == *libassimp* ]]; then
    library=Coin
    [[ "$first" == *libassimp* ]] && library=Assimp
    artifact=$(grep -o "Test unit written to .*" "$log" | tail -n 1)
    echo "fuzz: $(grep -o -m1 -E "$report" "$log") inside the $library library itself, not in our code:" >&2
    echo "fuzz:   $first" >&2
    echo "fuzz:   ${artifact:-no input saved}; see fuzz/known-library-crashes/README.md" >&2
    status=0
  fi
fi
rm -f "$log"
exit $status
