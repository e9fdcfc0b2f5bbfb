#!/usr/bin/env bash
# Portals and visible sets of roofed mazes: each maze is run through the
# inspector twice, once with the empty-leaf tree alone (the reference: load,
# build and emit) and once with its portals and visible sets, so that the
# visibility's share is measured against work of the same run on the same
# machine; the two runs take turns (TURNS times, default 3) and their
# median times are compared. Prints a Markdown table.
#   bench/visibility_speed.sh BIN_DIR WORK_DIR [--big] [TURNS]
# --big adds the roofed and the open-topped 100k mazes (about 2 GB and
# 15 s each). WORK_DIR gets the scenes.
set -euo pipefail
bin=$(cd "$1" && pwd) work=$2 big=${3:-} turns=${4:-3}
[[ $big =~ ^[0-9]+$ ]] && turns=$big big=
mkdir -p "$work"
cd "$work"
scenes=()
for n in 6 10 24; do
  [[ -f roofed$n.wrl ]] || "$bin/mazegen" --seed 2024 --size $n --roof --no-textures --quiet --out roofed$n.wrl
  scenes+=(roofed$n.wrl)
done
[[ -f open24.wrl ]] || "$bin/mazegen" --seed 2024 --size 24 --no-textures --quiet --out open24.wrl
scenes+=(open24.wrl)
if [[ $big == --big ]]; then
  [[ -f roofed100k.wrl ]] || "$bin/mazegen" --triangles 100000 --roof --no-textures --quiet --out roofed100k.wrl
  [[ -f open100k.wrl ]] || "$bin/mazegen" --triangles 100000 --no-textures --quiet --out open100k.wrl
  scenes+=(roofed100k.wrl open100k.wrl)
fi

key() { sed -n "s/.*\"$1\": \([^,}]*\).*/\1/p" "$2" | head -1; }
# Seconds and peak megabytes of one inspector run; its JSON in run.json.
timed() {
  /usr/bin/time -f "%e %M" -o time.txt "$bin/bspmaze-inspect" --quiet --json --seed 1 --empty-leaves "$@" >run.json
  read -r seconds kb <time.txt
  echo "$seconds $((kb / 1024))"
}

echo "| scene | empty leaves | portals | build alone s (median) | with portals and sets s (median) | ratio | portals ms | sets ms | mean leaves | largest | triangles drawn | peak MB alone | peak MB |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
median() { tr ' ' '\n' | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
for scene in "${scenes[@]}"; do
  alones="" wholes=""
  for ((turn = 0; turn < turns; turn++)); do
    read -r s alonePeak < <(timed "$scene")
    alones+=" $s"
    read -r s peak < <(timed --pvs --inside 1,1,1 "$scene")
    wholes+=" $s"
  done
  alone=$(median <<<"${alones# }") whole=$(median <<<"${wholes# }")
  ratio=$(awk -v a="$alone" -v w="$whole" 'BEGIN { printf "%.2f", (a > 0 ? w / a : 0) }')
  share=$(awk -v f="$(key pvs_triangle_fraction run.json)" 'BEGIN { printf "%.3f %%", 100 * f }')
  echo "| $scene | $(key leaves_empty run.json) | $(key portals run.json) | $alone | $whole | $ratio |" \
       "$(key portals_ms run.json) | $(key pvs_ms run.json) | $(key pvs_mean_leaves run.json) |" \
       "$(key pvs_max_leaves run.json) | $share | $alonePeak | $peak |"
done
