#!/usr/bin/env bash
# The cost image's speed goal, measured: a 640x480 cost image of the
# 1,000,000-triangle maze (307,200 camera rays through the default
# exhaustive tree) in under 3 s on two cores. Each turn runs the
# inspector once per measure; the image's time (cost_ms: the rays and the
# packing of the leaves) is given beside the tree's build time of the same
# run (build_ms), as a reference for how fast the machine was at the time.
#   bench/cost_image_bench.sh BIN_DIR WORK_DIR [TURNS]
set -euo pipefail
bin=$(cd "$1" && pwd) work=$2 turns=${3:-3}
mkdir -p "$work"
cd "$work"
[[ -f maze1m.wrl ]] || "$bin/mazegen" --triangles 1000000 --out maze1m.wrl >/dev/null

field() { sed -n "s/.*\"$1\": *\"\{0,1\}\([^,\"]*\).*/\1/p" <<<"$2" | head -1; }
median() { sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

echo "| measure | cost image ms (median of $turns) | build ms | image / build | goal < 3000 ms |"
echo "|---|---:|---:|---:|---|"
for measure in tests visits; do
  : >cost.times; : >build.times
  for ((k = 0; k < turns; k++)); do
    json=$("$bin/bspmaze-inspect" --quiet --json --seed 1 --cost-image cost-$measure.png \
      --cost-measure $measure maze1m.wrl)
    field cost_ms "$json" >>cost.times
    field build_ms "$json" >>build.times
  done
  c=$(median <cost.times) b=$(median <build.times)
  met=$(awk -v c="$c" 'BEGIN {print (c < 3000) ? "met" : "missed"}')
  echo "| $measure | $c | $b | $(awk -v a="$c" -v b="$b" 'BEGIN {printf "%.2f", a / b}') | $met |"
done
