# Without a reachable X display every program ends with status 1 and one
# line on stderr, instead of being aborted inside Qt.
source "$(dirname "$0")/lib.sh"

for program in bspmaze bspmaze-untextured bspmaze-unpartitioned bspmaze-planes-only \
  bspmaze-fixed-parameter; do
  # DISPLAY unset, then naming a display that no server serves.
  for display in unset :64999; do
    status=0
    if [[ $display == unset ]]; then
      env -u DISPLAY "$BSPMAZE_BIN_DIR/$program" "$FIXTURES/four_triangles.iv" \
        >"$WORK/out" 2>"$WORK/err" || status=$?
    else
      DISPLAY=$display "$BSPMAZE_BIN_DIR/$program" "$FIXTURES/four_triangles.iv" \
        >"$WORK/out" 2>"$WORK/err" || status=$?
    fi
    expect_eq "$status" 1 "$program with DISPLAY $display: exit status"
    expect_eq "$(wc -l <"$WORK/err")" 1 "$program with DISPLAY $display: lines on stderr"
    expect_eq "$(wc -c <"$WORK/out")" 0 "$program with DISPLAY $display: bytes on stdout"
    grep -q "^$program: .*DISPLAY\|^$program: .*display" "$WORK/err" ||
      fail "$program: the message does not say what is wrong: $(cat "$WORK/err")"
    note "$program, DISPLAY $display: $(cat "$WORK/err")"
  done
done
