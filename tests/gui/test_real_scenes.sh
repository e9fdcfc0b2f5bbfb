# Every third-party scene of the shared set in one program: it opens, its
# title agrees with bspmaze-inspect on the same scene, nothing is reported
# by a sanitizer, and it ends with status 0 when its window is closed. The
# folder is walked, so scenes added to it later are covered too.
#   test_real_scenes.sh CONFIG
source "$(dirname "$0")/lib.sh"
config=$1
program=bspmaze
[[ $config == reference ]] || program=bspmaze-$config
SCENES=${BSPMAZE_SHARED_SCENES:-$BSPMAZE_SOURCE_DIR/../shared/scenes}
[[ -d $SCENES ]] || fail "no scene folder at $SCENES"

json_field() {  # JSON FIELD
  "$PYTHON" -c 'import json, sys; print(json.loads(sys.argv[1])[sys.argv[2]])' "$1" "$2"
}

mapfile -t scenes < <(find "$SCENES" -type f \( -name '*.iv' -o -name '*.wrl' -o -name '*.wrl.gz' \
  -o -name '*.iv.gz' \) | sort)
((${#scenes[@]} > 0)) || fail "no scenes found below $SCENES"

for scene in "${scenes[@]}"; do
  name=${scene#"$SCENES"/}
  report=$("$BSPMAZE_BIN_DIR/bspmaze-inspect" --json --quiet --config "$config" "$scene" \
    2>"$WORK/inspect.err") || fail "bspmaze-inspect failed on $name: $(head -n 5 "$WORK/inspect.err")"
  want=$(json_field "$report" title)
  want_orig=$(json_field "$report" orig_poly)
  ((want_orig > 0)) || fail "bspmaze-inspect found no triangles in $name"

  # Started elsewhere than beside the scene: textures resolve from the
  # scene's own folder.
  start_app "$WORK" "$program" "$scene"
  wait_title
  read -r orig bsp <<<"$(title_numbers "$TITLE")"
  [[ -n "$orig" && -n "$bsp" ]] || fail "$name: title \"$TITLE\" is not of the expected form"
  case $config in
    reference | unpartitioned)
      # No randomness in the partition: the very same numbers.
      expect_eq "$TITLE" "$want" "title of $name" ;;
    *)
      # The sampled selection differs from run to run; the harvest does not.
      expect_eq "$orig" "$want_orig" "triangles harvested from $name"
      ((bsp >= orig / 2)) || fail "$name: implausible title \"$TITLE\"" ;;
  esac
  # A tree that is one leaf draws each of its groups once per group on
  # every frame; with hundreds of shapes (the CAD part) a frame takes half a
  # minute in a software renderer, so the picture is not waited for, and
  # the program gets more time to finish its frame when closed.
  groups=$(json_field "$report" texture_groups)
  inner=$(json_field "$report" inner_nodes)
  slow=0
  ((inner == 0 && groups * want_orig > 2000000)) && slow=1
  if ((slow)); then
    note "$name: $groups groups in one leaf, not waiting for the picture"
  else
    wait_drawn "$WORK/shot.png"
    if [[ $config != planes-only ]]; then
      ((PX_background < PX_total)) || fail "$name: nothing drawn"
    fi
  fi
  if grep -qE 'AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|runtime error:' "$APP_ERR"; then
    fail "$name: sanitizer report"
  fi
  if ((slow)); then close_app 180; else close_app; fi
done
note "$program: ${#scenes[@]} scenes"
