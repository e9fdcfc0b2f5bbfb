#!/usr/bin/env bash
# What reading in the reader process costs against reading in the program
# itself: bspmaze-inspect on a generated maze, once with --read-in-process
# and once through its reader, in turns (the order swapped every turn), so
# that both meet the same swings of the machine. Reports the medians of
# the wall time and of the processor time (the inspector's and its
# reader's, user and system) and their ratios, reader over in-process,
# and holds both ways to the same tree.
#   bench/reader_handover.sh BIN_DIR WORK_DIR [TRIANGLES [TURNS]]
# With OTHER_BIN set (another build's bin folder, say one that hands the
# harvest down the pipe), its reading through the reader runs in the same
# turns as a third way.
set -euo pipefail
bin=$(cd "$1" && pwd) work=$2 triangles=${3:-1000000} turns=${4:-3}
other=${OTHER_BIN:-}
mkdir -p "$work"
cd "$work"
scene=maze$triangles.wrl
[[ -f $scene ]] || "$bin/mazegen" --triangles "$triangles" --out "$scene" >/dev/null 2>&1

# run NAME BIN [OPTIONS...]: one timed run; appends "wall cpu" to NAME.times
# and keeps the tree's figures in NAME.tree.
run() {
  local name=$1 program=$2/bspmaze-inspect
  shift 2
  local TIMEFORMAT='%R %U %S' timing
  timing=$( { time "$program" --json --seed 1 "$@" "$scene" >"$name.json" 2>"$name.err"; } 2>&1) ||
    { echo "$name failed: $(cat "$name.err")" >&2; exit 1; }
  # wall, processor, and the reading's own wall time (file, traversal and
  # handover; the rest of the run is the same either way)
  local read
  read=$(python3 -c 'import json, sys; j = json.load(open(sys.argv[1])); print((j["load_ms"] + j["harvest_ms"]) / 1000)' \
    "$name.json")
  awk -v read="$read" '{ printf "%.3f %.3f %.3f\n", $1, $2 + $3, read }' <<<"$timing" >>"$name.times"
  python3 -c 'import json, sys; j = json.load(open(sys.argv[1])); print(j["title"], j["nodes"])' \
    "$name.json" >"$name.tree"
}

rm -f ./*.times
ways=(in-process reader)
[[ -n "$other" ]] && ways+=(other-reader)
for ((turn = 0; turn < turns; turn++)); do
  order=("${ways[@]}")
  ((turn % 2 == 1)) && order=($(printf '%s\n' "${ways[@]}" | tac))
  for way in "${order[@]}"; do
    case $way in
      in-process) run in-process "$bin" --read-in-process ;;
      reader) run reader "$bin" ;;
      other-reader) run other-reader "$other" ;;
    esac
  done
done

median() {  # COLUMN FILE
  cut -d' ' -f"$1" "$2" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
echo "scene $scene, $turns turns, load $(cut -d' ' -f1-3 /proc/loadavg)"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
echo "| way | wall (s) | processor (s) | reading (s) | wall ratio | processor ratio | reading ratio | tree |"
echo "|---|---:|---:|---:|---:|---:|---:|---|"
base_wall=$(median 1 in-process.times) base_cpu=$(median 2 in-process.times)
base_read=$(median 3 in-process.times)
same=1
for way in "${ways[@]}"; do
  wall=$(median 1 "$way.times") cpu=$(median 2 "$way.times") read=$(median 3 "$way.times")
  echo "| $way | $wall | $cpu | $read | $(ratio "$wall" "$base_wall") | $(ratio "$cpu" "$base_cpu") |" \
    "$(ratio "$read" "$base_read") | $(cat "$way.tree") |"
  cmp -s "$way.tree" in-process.tree || same=0
done
echo
echo "same trees: $([[ $same == 1 ]] && echo yes || echo NO)"
[[ $same == 1 ]]
