# Scene files that cannot be read, or only partly, and names of any length:
# the program never hangs or crashes, shows what could be read (nothing:
# "Orig. poly: 0, BSP poly: 0") and ends with status 0 when closed.
source "$(dirname "$0")/lib.sh"

mkdir "$WORK/a-directory.wrl"
mkfifo "$WORK/a-fifo.wrl"
: >"$WORK/empty.wrl"
printf '#VRML V2.0 utf8\nWorldInfo { title "nothing to see" }\n' >"$WORK/no-shapes.wrl"
printf '#VRML V2.0 utf8\nShape { geometry Box { size 1 1 1 } }\nShape { geometry Box { ' \
  >"$WORK/truncated.wrl"
printf 'This is not a scene file.\n' >"$WORK/text.wrl"
# A name of more than 1023 characters for the four-triangle fixture.
long=$FIXTURES/$(printf './%.0s' $(seq 600))four_triangles.iv

# name | expected title ("headless": as the build without a window says) | stderr must contain
cases=(
  "$WORK/no-such-scene.wrl|Orig. poly: 0, BSP poly: 0|no-such-scene.wrl\": No such file"
  "$WORK/a-directory.wrl|Orig. poly: 0, BSP poly: 0|a-directory.wrl\": it is a directory"
  "$WORK/a-fifo.wrl|Orig. poly: 0, BSP poly: 0|not a regular file"
  "$WORK/empty.wrl|Orig. poly: 0, BSP poly: 0|empty.wrl\": it is empty"
  "$WORK/no-shapes.wrl|Orig. poly: 0, BSP poly: 0|no-shapes.wrl\" holds no triangles"
  "$WORK/text.wrl|Orig. poly: 0, BSP poly: 0|text.wrl\": it is not a"
  "$WORK/truncated.wrl|headless|"
  "$long|Orig. poly: 4, BSP poly: 4|"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r scene expected message <<<"$entry"
  [[ $expected == headless ]] && expected=$(headless_title reference "$scene")
  start_app "$WORK" bspmaze "$scene"
  wait_title
  expect_eq "$TITLE" "$expected" "title for ${scene:0:80}"
  if [[ -n $message ]]; then
    grep -qF -- "$message" "$APP_ERR" || fail "no message naming \"$message\" on stderr"
  fi
  wait_drawn "$WORK/shot.png"
  close_app
done
