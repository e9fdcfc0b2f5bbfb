# Esc stops the first v on a maze whose portals take a second or more to
# find: the window stays live (the preparation runs beside it), the status
# line says it was stopped and nothing is hidden; v then starts again and
# finishes; the title never changes and closing gives status 0.
source "$(dirname "$0")/lib.sh"


"$BSPMAZE_BIN_DIR/mazegen" --size 100x100 --roof --no-openings --no-textures --quiet --out "$WORK/m100.wrl"
export BSPMAZE_REPORT_STATUS=1
start_app "$WORK" bspmaze --seed 1 --empty-leaves --eye -1,-1,1 --look 7,-1,1 m100.wrl
wait_title
wait_drawn "$WORK/all.png"

pressed=$SECONDS
press v Escape
wait_status 'stopped' 60
note "v, Esc: \"$(last_status)\" after $((SECONDS - pressed)) s"
wait_drawn "$WORK/stopped.png"
expect_eq "$(xdotool getwindowname "$WIN")" "$TITLE" "title after the stop"

press v
wait_status '^visible set: [0-9]+ leaves, [0-9]+ of [0-9]+ triangles drawn$' 60
note "v again: $(last_status)"
expect_eq "$(xdotool getwindowname "$WIN")" "$TITLE" "title with v on"
close_app
