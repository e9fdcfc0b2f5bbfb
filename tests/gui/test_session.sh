# The viewer as a tool to experiment with, in one program run: a seeded
# sampled build shows the title bspmaze-inspect gives for the same seed;
# Ctrl+S saves a picture of the view; r rebuilds with a new seed; r works
# with the file gone from disk (it builds what the harvest kept) and F5
# then says why it cannot read it; F5 reads the file again after it
# changed on disk; q closes.
source "$(dirname "$0")/lib.sh"

program=bspmaze

# Without an argument and without bludiste.wrl: the empty scene as always,
# and a line saying where the maze that comes with the program is.
mkdir "$WORK/empty"
start_app "$WORK/empty" "$program"
wait_title
expect_eq "$TITLE" "Orig. poly: 0, BSP poly: 0" "title without a scene"
grep -qF "no bludiste.wrl in the current directory" "$APP_ERR" &&
  grep -qF "scenes/bludiste.wrl" "$APP_ERR" ||
  fail "no line about the missing default scene: $(cat "$APP_ERR")"
close_app

scene=$WORK/scene.wrl
cp "$MAZE_DIR/bludiste.wrl" "$MAZE_DIR/wall.png" "$MAZE_DIR/floor.png" "$WORK/"
mv "$WORK/bludiste.wrl" "$scene"

expected=$("$BSPMAZE_BIN_DIR/bspmaze-inspect" --quiet --json --strategy sampled --seed 7 "$scene" |
  sed -n 's/^ *"title": "\(.*\)",$/\1/p')
[[ -n "$expected" ]] || fail "bspmaze-inspect gave no title"

start_app "$WORK" "$program" --strategy sampled --seed 7 "$scene"
wait_title
expect_eq "$TITLE" "$expected" "title of a seeded sampled build"
wait_drawn "$WORK/start.png"

# wait_title_change OLD WHAT: waits until the title is another scene title.
wait_title_change() {
  local old=$1 deadline=$((SECONDS + TITLE_TIMEOUT))
  while :; do
    TITLE=$(xdotool getwindowname "$WIN" 2>/dev/null || true)
    [[ "$TITLE" != "$old" && "$TITLE" =~ $TITLE_PATTERN ]] && return 0
    kill -0 "$APP_PID" 2>/dev/null || fail "$program ended during $2"
    ((SECONDS < deadline)) || fail "$2: the title stayed \"$old\""
    sleep 0.2
  done
}

# wait_window PATTERN: prints the id of a visible window whose name matches,
# waiting up to 20 s for it; fails quietly when none comes.
wait_window() {
  local id
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)
    [[ -n "$id" ]] && { echo "$id"; return 0; }
    sleep 0.2
  done
  return 1
}

# Ctrl+S asks for a file name, offering one in the current directory.
picture=$WORK/view.png
xdotool windowactivate --sync "$WIN" key ctrl+s
dialog=$(wait_window '^Save the view') || fail "Ctrl+S opened no dialog"
sleep 0.5
xdotool windowactivate --sync "$dialog"
xdotool key ctrl+a
xdotool type "$picture"
xdotool key Return
for _ in $(seq 100); do
  [[ -s "$picture" ]] && break
  sleep 0.2
done
[[ -s "$picture" ]] || fail "Ctrl+S wrote no picture"
pixel_stats "$picture"
note "picture: $PX_total pixels, $PX_background background, $PX_black black"
# The maze fills much of the view: far from all grey background, not black.
((PX_background * 10 < PX_total * 9)) || fail "the saved picture shows only background"
((PX_black * 2 < PX_total)) || fail "the saved picture is black"

# A tree view on show (level 1, the panel) while the scene is replaced:
# the views follow every rebuild and reload below.
xdotool windowactivate --sync "$WIN" key bracketright h

# r: a new seed gives another partition (another seed can give the same
# count by chance; three tries make that unlikely).
for try in 1 2 3; do
  before=$TITLE
  xdotool windowactivate --sync "$WIN" key r
  wait_title_change "$before" "the rebuild after r"
  note "after r: \"$TITLE\""
  [[ "$TITLE" != "$expected" ]] && break
done
[[ "$TITLE" != "$expected" ]] || fail "r never changed the partition"
# The rebuild names its seed; the inspector gives the same partition with
# it, so the progress shown during the rebuild changed nothing.
seed=$(sed -n 's/^bspmaze: built with --seed \([0-9]*\);.*$/\1/p' "$APP_ERR" | tail -n 1)
[[ -n "$seed" ]] || fail "the rebuild did not name its seed"
expect_eq "$TITLE" "$("$BSPMAZE_BIN_DIR/bspmaze-inspect" --quiet --json --strategy sampled \
  --seed "$seed" "$scene" | sed -n 's/^ *"title": "\(.*\)",$/\1/p')" "title after r, seed $seed"
# The line also gives the whole command that builds the tree again: its
# settings, given to the inspector, give the same title.
again=$(sed -n 's/^bspmaze: built with --seed [0-9]*; again with: bspmaze \(.*\)$/\1/p' "$APP_ERR" | tail -n 1)
[[ "$again" == *"--strategy sampled"*"--seed $seed -- "* ]] || fail "no command line to build again: \"$again\""
expect_eq "$TITLE" "$(eval "\"$BSPMAZE_BIN_DIR/bspmaze-inspect\" --quiet --json $again" |
  sed -n 's/^ *"title": "\(.*\)",$/\1/p')" "title of the command line given after r"

# F2: the settings panel, seed 7 again, Rebuild (the default button): the
# first partition comes back.
before=$TITLE
xdotool windowactivate --sync "$WIN" key F2
panel=$(wait_window "^$program settings\$") || fail "F2 opened no settings panel"
sleep 1
xdotool windowactivate --sync "$panel"
# Strategy, maximum depth, minimum split vertices, candidates, seed.
xdotool key --clearmodifiers Tab Tab Tab Tab ctrl+a
xdotool type --clearmodifiers 7
sleep 0.3
xdotool key --clearmodifiers Return
wait_title_change "$before" "the rebuild from the settings panel"
expect_eq "$TITLE" "$expected" "title after a rebuild with seed 7 from the panel"
xdotool key Escape
# The panel's switch for empty leaves (Alt+E in the panel): the tree
# the command line it prints gives, with --empty-leaves in it; switched off
# again, the first partition.
toggle_empty_leaves() {  # WHAT
  local panel before=$TITLE
  xdotool windowactivate --sync "$WIN" key F2
  panel=$(wait_window "^$program settings\$") || fail "F2 opened no settings panel"
  sleep 1
  xdotool windowactivate --sync "$panel"
  xdotool key --clearmodifiers alt+e  # the switch's own key
  sleep 0.3
  xdotool key --clearmodifiers Return
  wait_title_change "$before" "$1"
  xdotool key Escape
}
toggle_empty_leaves "the rebuild with empty leaves from the settings panel"
again=$(sed -n 's/^bspmaze: built with --seed [0-9]*; again with: bspmaze \(.*\)$/\1/p' "$APP_ERR" | tail -n 1)
[[ "$again" == *"--empty-leaves"*"--seed 7 -- "* ]] || fail "the empty-leaf rebuild's command line: \"$again\""
expect_eq "$TITLE" "$(eval "\"$BSPMAZE_BIN_DIR/bspmaze-inspect\" --quiet --json $again" |
  sed -n 's/^ *"title": "\(.*\)",$/\1/p')" "title of the empty-leaf rebuild"
toggle_empty_leaves "the rebuild without empty leaves"
expect_eq "$TITLE" "$expected" "title after switching empty leaves off again"

# r builds from what the harvest kept, not from the file: with the file
# gone from disk, the same triangles with a new seed (the inspector's tree
# for that seed, read from the file put aside).
mv "$scene" "$WORK/aside.wrl"
# (Another seed may give the same title: the rebuild's end is its line.)
builds=$(grep -c "built with --seed" "$APP_ERR")
xdotool windowactivate --sync "$WIN" key r
for _ in $(seq 300); do
  (($(grep -c "built with --seed" "$APP_ERR") > builds)) && break
  sleep 0.2
done
(($(grep -c "built with --seed" "$APP_ERR") > builds)) || fail "r with the file gone built nothing"
TITLE=$(xdotool getwindowname "$WIN")
note "r with the file gone: \"$TITLE\""
seed=$(sed -n 's/^bspmaze: built with --seed \([0-9]*\);.*$/\1/p' "$APP_ERR" | tail -n 1)
expect_eq "$TITLE" "$(cd "$WORK" && "$BSPMAZE_BIN_DIR/bspmaze-inspect" --quiet --json --strategy sampled \
  --seed "$seed" aside.wrl | sed -n 's/^ *"title": "\(.*\)",$/\1/p')" "title after r without the file, seed $seed"
# F5 reads the file: gone, a message box says why, and the scene stays.
before=$TITLE
xdotool windowactivate --sync "$WIN" key F5
box=$(wait_window "^$program: cannot show the file") || fail "no message box for F5 without the file"
grep -qF "the scene on show stays" "$APP_ERR" || fail "no word that the scene stays"
expect_eq "$(xdotool getwindowname "$WIN")" "$before" "title with the message box up"
xdotool windowactivate --sync "$box" key Return
sleep 0.5
expect_eq "$(xdotool getwindowname "$WIN")" "$before" "title after F5 without the file"

# F5 after the file changed on disk: four triangles now, one leaf.
cp "$FIXTURES/four_triangles.iv" "$scene"
before=$TITLE
xdotool windowactivate --sync "$WIN" key F5
wait_title_change "$before" "the reload after F5"
expect_eq "$TITLE" "Orig. poly: 4, BSP poly: 4" "title after F5"
# The views work on the reloaded tree.
xdotool windowactivate --sync "$WIN" key bracketright p e h
sleep 1
kill -0 "$APP_PID" 2>/dev/null || fail "$program ended after tree views on the reloaded scene"
expect_eq "$(xdotool getwindowname "$WIN")" "$TITLE" "title after tree views on the reloaded scene"

xdotool windowactivate --sync "$WIN" key q
deadline=$((SECONDS + 30))
while kill -0 "$APP_PID" 2>/dev/null; do
  ((SECONDS < deadline)) || fail "$program still runs 30 s after q"
  sleep 0.1
done
status=0
wait "$APP_PID" || status=$?
APP_PID=
expect_eq "$(app_status "$status")" 0 "exit status after q"
