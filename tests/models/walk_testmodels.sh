#!/usr/bin/env bash
# Opens every file of Debian's assimp-testmodels (models/, invalid/ too) in
# bspmaze-inspect, two at a time, each under a time limit. A file must give
# triangles (status 0) or one clear "cannot read scene file" line (status 1);
# a crash, a hang, a sanitizer report or any other status fails, unless the
# file is listed in tests/models/known-assimp-faults.txt (faults inside
# Assimp itself, recorded there with what happens).
#   walk_testmodels.sh INSPECT [MODELS_DIR]
set -uo pipefail
inspect=$1
models=${2:-/usr/share/assimp/models}
here=$(cd "$(dirname "$0")" && pwd)
known="$here/known-assimp-faults.txt"
limit=${BSPMAZE_WALK_TIMEOUT:-120}
if [[ ! -d $models ]]; then
  echo "walk_testmodels: $models not found (assimp-testmodels not installed); skipped"
  exit 0
fi
out=$(mktemp -d "${TMPDIR:-/tmp}/bspmaze-walk.XXXXXX")
trap 'rm -rf "$out"' EXIT

# Listed files, without their comments.
listed() { [[ -f $known ]] && sed -E 's/[[:space:]]+#.*//; /^#/d; /^$/d' "$known"; }
listed >"$out/known"

# One file: its verdict on one line, "ok", "refused" or "FAIL reason".
# A listed file gets a short time limit: its fault is recorded already.
check_one() {
  local file=$1 log status limit=$limit
  local rel=${file#"$models"/}
  grep -q -F -x -- "$rel" "$out/known" && limit=10
  log=$(mktemp "$out/log.XXXXXX")
  # A shallow tree by the random selection at a fixed seed: what matters
  # here is the reading, not the build.
  timeout -k 10 "$limit" "$inspect" --quiet --seed 1 --strategy random --max-depth 6 "$file" >"$log.out" 2>"$log"
  status=$?
  if grep -q -E "ERROR: (Address|Leak)Sanitizer|runtime error" "$log"; then
    echo "FAIL sanitizer: $rel: $(grep -m1 -E 'ERROR|runtime error' "$log")"
  elif ((status == 0)) && grep -q "^Orig. poly" "$log.out"; then
    echo "ok $rel"
  elif ((status == 1)) && [[ $(grep -c "cannot read scene file \"$file\": " "$log") == 1 ]]; then
    echo "refused $rel"
  elif ((status == 124 || status == 137)); then
    echo "FAIL timeout after ${limit}s: $rel"
  else
    echo "FAIL status $status: $rel: $(tail -n 1 "$log")"
  fi
  rm -f "$log" "$log.out"
}
export -f check_one
export inspect models limit out

start=$(date +%s)
find "$models" -type f -print0 | sort -z |
  xargs -0 -P "${BSPMAZE_WALK_JOBS:-2}" -I{} bash -c 'check_one "$1"' _ {} >"$out/verdicts"
seconds=$(($(date +%s) - start))

failed=0
while IFS= read -r line; do
  [[ $line == FAIL* ]] || continue
  rel=$(sed -E 's/^FAIL [^:]*: ([^:]*).*/\1/' <<<"$line")
  if grep -q -F -x -- "$rel" "$out/known"; then
    echo "known Assimp fault: $line"
  else
    echo "$line"
    failed=1
  fi
done <"$out/verdicts"
echo "walk_testmodels: $(grep -c '^ok' "$out/verdicts") with triangles," \
  "$(grep -c '^refused' "$out/verdicts") refused, $(grep -c '^FAIL' "$out/verdicts") failing," \
  "${seconds}s"
exit $failed
