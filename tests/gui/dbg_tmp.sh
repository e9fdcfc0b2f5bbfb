source "$(dirname "$0")/lib.sh"
for prog in bspmaze-planes-only bspmaze-unpartitioned; do
start_app "$MAZE_DIR" $prog
wait_title
wait_drawn "$WORK/start.png"
cp "$WORK/start.png" /tmp/ex10/$prog-0.png
xdotool windowactivate --sync "$WIN"; xdotool key --delay 150 bracketright bracketright h
wait_drawn "$WORK/a.png"; cp "$WORK/a.png" /tmp/ex10/$prog-1.png
xdotool key --delay 150 backslash p
wait_drawn "$WORK/b.png"; cp "$WORK/b.png" /tmp/ex10/$prog-2.png
xdotool key --delay 150 p
wait_drawn "$WORK/c.png"; cp "$WORK/c.png" /tmp/ex10/$prog-3.png
close_app
done
