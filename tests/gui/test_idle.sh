# A view that does not change is not drawn again: on a scene of 2,000 copies
# of one triangle, each its own shape (one leaf of 2,000 groups), the viewer
# draws, then rests; closing its window ends it at once.
source "$(dirname "$0")/lib.sh"

"$PYTHON" - "$WORK/copies.iv" <<'PY'
import sys
with open(sys.argv[1], "w") as f:
    f.write("#Inventor V2.1 ascii\nSeparator {\n")
    for i in range(2000):
        f.write("Separator { Material { diffuseColor %.2f 0.5 0.5 }"
                " Coordinate3 { point [ -1 -1 0, 1 -1 0, 0 1 0 ] }"
                " IndexedFaceSet { coordIndex [ 0, 1, 2, -1 ] } }\n" % ((i % 100) / 100))
    f.write("}\n")
PY

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$APP_PID/stat"; }

start_app "$WORK" bspmaze "$WORK/copies.iv"
wait_title
expect_eq "$TITLE" "Orig. poly: 2000, BSP poly: 2000" "title"
wait_drawn "$WORK/shot.png"
((PX_background < PX_total)) || fail "nothing drawn"
sleep 1
before=$(cpu_ticks)
sleep 5
after=$(cpu_ticks)
ticks=$((after - before))
note "processor time while idle: $ticks ticks in 5 s"
# Clock ticks are hundredths of a second here; a scene drawn again and
# again took over a second of every three.
((ticks <= 50)) || fail "the unchanged view keeps drawing: $ticks ticks of processor time in 5 s"
close_app 10
