#!/usr/bin/env bash
# Two builds of the program held to the same trees and compared for speed:
# every case runs once in each build for the tree signatures and counts,
# then the timed cases run in turns (old, new, old, new, ...) and their
# medians are compared, so that both meet the same swings of the machine.
#   bench/compare_builds.sh OLD_BIN_DIR NEW_BIN_DIR WORK_DIR [TURNS]
# WORK_DIR gets the scenes (made with the new build's generators) and
# the raw RESULT lines. Exits 1 when a signature differs.
set -euo pipefail
old=$1 new=$2 work=$3 turns=${4:-5}
mkdir -p "$work"
cd "$work"
[[ -f maze20k.wrl ]] || "$new/mazegen" --triangles 20000 --out maze20k.wrl >/dev/null
[[ -f maze100k.wrl ]] || "$new/mazegen" --triangles 100000 --out maze100k.wrl >/dev/null
[[ -f spheres40.iv ]] || "$new/spheregen" --spheres 40 --out spheres40.iv >/dev/null
[[ -f spheres200.iv ]] || "$new/spheregen" --spheres 200 --out spheres200.iv >/dev/null

field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<"$2"; }
run() {  # BIN FILE SELECTION SEED
  "$1/bspbench" --run-case "$2" --selection "$3" --seed "$4" | grep '^RESULT'
}

same=1
echo "| scene | selection | seed | triangles after | nodes | signature old | signature new |"
echo "|---|---|---:|---:|---:|---|---|"
for scene in maze20k.wrl maze100k.wrl spheres40.iv spheres200.iv; do
  for selection in random sampled exhaustive; do
    for seed in 1 7; do
      [[ $selection == exhaustive && $seed == 7 ]] && continue
      a=$(run "$old" "$scene" $selection $seed)
      b=$(run "$new" "$scene" $selection $seed)
      sa=$(field signature "$a") sb=$(field signature "$b")
      echo "| $scene | $selection | $seed | $(field bsp_triangles "$b") | $(field nodes "$b") | $sa | $sb |"
      [[ "$sa" == "$sb" && $(field bsp_triangles "$a") == $(field bsp_triangles "$b") ]] || same=0
    done
  done
done
echo
echo "same trees: $([[ $same == 1 ]] && echo yes || echo NO)"

median() { sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
echo
echo "| case | build s old (median of $turns) | build s new | new / old |"
echo "|---|---:|---:|---:|"
for c in "spheres200.iv exhaustive" "maze100k.wrl exhaustive" "maze100k.wrl sampled"; do
  set -- $c
  : >old.times; : >new.times
  for ((k = 0; k < turns; k++)); do
    field build_s "$(run "$old" "$1" "$2" 1)" >>old.times
    field build_s "$(run "$new" "$1" "$2" 1)" >>new.times
  done
  mo=$(median <old.times) mn=$(median <new.times)
  echo "| $1 $2 | $mo | $mn | $(awk -v a="$mo" -v b="$mn" 'BEGIN {printf "%.3f", b / a}') |"
done
[[ $same == 1 ]]
