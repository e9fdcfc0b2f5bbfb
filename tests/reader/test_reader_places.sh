#!/usr/bin/env bash
# bspmaze-inspect reading through its reader process where programs really
# run: as process 1 of a new pid namespace, with SIGCHLD ignored by its
# starter, without /proc; a refused allocation in the reader said as
# memory; files of the kernel refused as scenes and images. Needs root
# (namespaces, mounts). Environment from CTest:
#   BSPMAZE_BIN_DIR, BSPMAZE_SOURCE_DIR
source "$BSPMAZE_SOURCE_DIR/tests/gui/lib.sh"

if ! unshare --mount --pid --fork true 2>/dev/null; then
  note "no namespaces here (not root?): skipped"
  exit 77
fi

inspect=$BSPMAZE_BIN_DIR/bspmaze-inspect
maze=$BSPMAZE_SOURCE_DIR/scenes/bludiste.wrl
title() { "$PYTHON" -c 'import json, sys; print(json.load(sys.stdin)["title"])'; }
expected=$("$inspect" --quiet --json "$maze" | title)
[[ "$expected" =~ ^Orig\.\ poly:\ [1-9] ]] || fail "no title for the maze: $expected"

# expect_maze WHAT COMMAND...: COMMAND (the inspector on the maze) ends
# with status 0 and the title of a plain run.
expect_maze() {
  local what=$1 out status=0
  shift
  out=$("$@" 2>"$WORK/err") || status=$?
  [[ $status == 0 ]] || fail "$what: status $status: $(cat "$WORK/err")"
  expect_eq "$(title <<<"$out")" "$expected" "$what: the title"
}

# As process 1 of a pid namespace, as a container's entry process is.
expect_maze "as process 1" unshare --pid --fork --mount-proc \
  "$inspect" --quiet --json "$maze"
# Started with SIGCHLD ignored: the kernel would reap the reader itself.
expect_maze "with SIGCHLD ignored" env --ignore-signal=CHLD "$inspect" --quiet --json "$maze"

# (AddressSanitizer's run-time reads /proc/self/maps to start at all.)
if [[ ${BSPMAZE_SANITIZE:-0} == 1 ]]; then
  note "a sanitizer build: the runs without /proc are left out"
else
  # Without /proc, in a folder that holds a program of the reader's name:
  # it is never run; the inspector, started by its absolute path, finds its
  # own reader.
  mkdir "$WORK/trap"
  printf '#!/bin/sh\ntouch %q\nexit 0\n' "$WORK/trap-ran" >"$WORK/trap/bspmaze-reader"
  chmod +x "$WORK/trap/bspmaze-reader"
  # without_proc DIR COMMAND...: COMMAND in DIR, with an empty folder over
  # /proc; started by env, which passes a relative name on as it is (bash's
  # exec would make it absolute).
  without_proc() {
    unshare --mount bash -c 'mount -t tmpfs -o size=1m none /proc || exit 99
      cd "$1" && shift && exec env "$@"' _ "$@"
  }
  expect_maze "without /proc" without_proc "$WORK/trap" "$inspect" --quiet --json "$maze"
  [[ ! -e "$WORK/trap-ran" ]] || fail "without /proc the reader was taken from the working directory"
  # Started by a relative path, its folder is unknown without /proc: one line.
  status=0
  without_proc "$BSPMAZE_BIN_DIR" ./bspmaze-inspect --quiet "$maze" >/dev/null 2>"$WORK/err" ||
    status=$?
  expect_eq "$status" 1 "status without /proc, started by a relative path"
  expect_eq "$(cat "$WORK/err")" \
    "bspmaze-inspect: cannot read scene file \"$maze\": the reader program cannot be found: this program's own folder is unknown (no /proc, and it was not started by an absolute path)" \
    "the line without /proc, started by a relative path"
fi

# A texture whose pixels need more than the reader's memory: a 16000 x
# 16000 RGB image (768 MB decoded, under a megabyte as PNG). The image
# library writes into the buffer it was refused.
"$PYTHON" - "$WORK/big.png" <<'PY'
import struct, sys, zlib
w = h = 16000
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
z = zlib.compressobj(9)
rows = (b"\0" + b"\x80" * (3 * w)) * 100
idat = b"".join(z.compress(rows) for _ in range(h // 100)) + z.flush()
with open(sys.argv[1], "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", idat) + chunk(b"IEND", b""))
PY
textured='#Inventor V2.1 ascii
Separator {
  Texture2 { filename "%s" }
  Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0 ] }
  TextureCoordinate2 { point [ 0 0, 1 0, 0 1 ] }
  FaceSet { numVertices 3 }
}
'
printf "$textured" big.png >"$WORK/big.iv"
status=0
"$inspect" --quiet --read-memory-limit 512 "$WORK/big.iv" >/dev/null 2>"$WORK/err" || status=$?
expect_eq "$status" 1 "status for a texture beyond the reader's memory"
grep -qxF "bspmaze-inspect: cannot read scene file \"$WORK/big.iv\": the reader ran out of its 512 MiB" \
  "$WORK/err" || fail "a refused allocation not said as memory: $(cat "$WORK/err")"

# Files of the kernel: look regular, and may never end or take what they
# give from others (/proc/kmsg). Refused as the scene, inside a scene and
# as a texture, in time.
kernel_files=(/proc/version /sys/kernel/uevent_seqnum)
[[ -r /proc/kmsg ]] && kernel_files+=(/proc/kmsg)
for file in "${kernel_files[@]}"; do
  [[ -e "$file" ]] || continue
  status=0
  timeout 20 "$inspect" --quiet --read-time-limit 5 "$file" >/dev/null 2>"$WORK/err" || status=$?
  expect_eq "$status" 1 "status for $file as the scene"
  expect_eq "$(grep '^bspmaze-inspect: ' "$WORK/err")" \
    "bspmaze-inspect: cannot read scene file \"$file\": it is a file of the kernel (under /proc or /sys), not a scene" \
    "the line for $file as the scene"
done
printf '#Inventor V2.1 ascii\nSeparator { File { name "/proc/version" } }\n' >"$WORK/names-proc.iv"
printf "$textured" /sys/kernel/uevent_seqnum >"$WORK/texture-sys.iv"
for scene in names-proc.iv:/proc/version texture-sys.iv:/sys/kernel/uevent_seqnum; do
  file=$WORK/${scene%%:*} named=${scene#*:}
  status=0
  timeout 20 "$inspect" --quiet --read-time-limit 5 "$file" >/dev/null 2>"$WORK/err" || status=$?
  expect_eq "$status" 1 "status for a scene naming $named"
  grep -qF "bspmaze-inspect: cannot read scene file \"$file\": it names \"$named\", which is a file of the kernel (under /proc or /sys)" \
    "$WORK/err" || fail "a scene naming $named not refused: $(cat "$WORK/err")"
done
note "the reader works as process 1, with SIGCHLD ignored and without /proc; memory and kernel files said"
