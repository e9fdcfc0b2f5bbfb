#!/usr/bin/env bash
# The laboratory's speed goals, measured: the sah selection's build time
# against the exhaustive selection's on the 192,000-triangle sphere scene
# and the 1,000,000-triangle maze (runs in turns, exhaustive then sah,
# medians compared, so that both meet the same swings of the machine), the
# figures of the 1M maze's tree (cells, ray cost, point location, shape)
# and 100,000 measured rays through it.
#   bench/lab_bench.sh BIN_DIR WORK_DIR [TURNS]
set -euo pipefail
bin=$(cd "$1" && pwd) work=$2 turns=${3:-3}
mkdir -p "$work"
cd "$work"
[[ -f s192.iv ]] || "$bin/spheregen" --triangles 192000 --out s192.iv >/dev/null
[[ -f maze1m.wrl ]] || "$bin/mazegen" --triangles 1000000 --out maze1m.wrl >/dev/null

field() { sed -n "s/.*\"$1\": *\"\{0,1\}\([^,\"]*\).*/\1/p" <<<"$2" | head -1; }
median() { sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
build_ms() {  # FILE STRATEGY
  field build_ms "$("$bin/bspmaze-inspect" --quiet --json --strategy "$2" --seed 1 "$1")"
}

echo "| scene | exhaustive build ms (median of $turns) | sah build ms | sah / exhaustive |"
echo "|---|---:|---:|---:|"
for scene in s192.iv maze1m.wrl; do
  : >exhaustive.times; : >sah.times
  for ((k = 0; k < turns; k++)); do
    build_ms "$scene" exhaustive >>exhaustive.times
    build_ms "$scene" sah >>sah.times
  done
  me=$(median <exhaustive.times) ms=$(median <sah.times)
  echo "| $scene | $me | $ms | $(awk -v a="$me" -v b="$ms" 'BEGIN {printf "%.2f", b / a}') |"
done

echo
echo "figures and 100,000 rays on the 1M maze's trees:"
for strategy in exhaustive sah; do
  "$bin/bspbench-worth" maze1m.wrl --strategy $strategy --seed 1 --rays 100000
done
