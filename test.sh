#!/usr/bin/env bash
# The whole test suite, twice: an optimised build (build/) and a build with
# AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/). Installs
# missing packages first. Exits non-zero when anything fails.
#   ./test.sh            both passes
#   ./test.sh --no-asan  only the optimised build
# BSPMAZE_BUILD_DIR and BSPMAZE_ASAN_BUILD_DIR name other build directories.
set -uo pipefail
root=$(cd "$(dirname "$0")" && pwd)
cd "$root"

asan=1
[[ "${1:-}" == --no-asan ]] && asan=0

scripts/install-deps.sh || exit 1

failed=()
step() {  # NAME COMMAND...
  local name=$1
  shift
  echo "==> $name"
  "$@" || failed+=("$name")
}

# configure_and_build DIR [CMAKE ARGS...]
configure_and_build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null &&
    cmake --build "$dir" -j2
}

build=${BSPMAZE_BUILD_DIR:-build}
build_asan=${BSPMAZE_ASAN_BUILD_DIR:-build-asan}

started=$SECONDS
if configure_and_build "$build"; then
  step "tests ($build)" ctest --test-dir "$build" --output-on-failure -j2
else
  failed+=("build ($build)")
fi

# The libFuzzer target (clang, its own build-fuzz/), a fixed number of runs
# over the seed corpus; fuzz/README.md tells how to fuzz for longer.
step "fuzz (build-fuzz/, 5000 inputs)" fuzz/run.sh

if ((asan)); then
  # Only third-party leaks are suppressed (scripts/lsan.supp). The end-to-end
  # tests run here too, since they exercise the real entry, window and
  # shut-down: a little over two minutes with the sanitizers, and with
  # intercept_strndup off for them (tests/gui/lib.sh says why).
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
  export LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp:print_suppressions=0
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  # The sanitised programs start and draw several times slower.
  export BSPMAZE_TITLE_TIMEOUT=240
  if configure_and_build "$build_asan" -DBSPMAZE_SANITIZE=ON; then
    step "tests ($build_asan, sanitizers)" ctest --test-dir "$build_asan" --output-on-failure -j2
  else
    failed+=("build ($build_asan)")
  fi
fi

echo "==> finished in $((SECONDS - started)) s"
if ((${#failed[@]})); then
  printf 'FAILED: %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "all tests passed"
