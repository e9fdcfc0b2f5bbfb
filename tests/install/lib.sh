# Steps shared by the tests of the installation and of the Debian package;
# sourced after tests/gui/lib.sh (fail, note, WORK, PYTHON).

PROGRAMS=(bspmaze bspmaze-untextured bspmaze-unpartitioned bspmaze-planes-only
  bspmaze-fixed-parameter bspmaze-inspect mazegen spheregen)
VIEWERS=(bspmaze bspmaze-untextured bspmaze-unpartitioned bspmaze-planes-only
  bspmaze-fixed-parameter)
# The reader process's program, out of PATH, relative to the prefix.
READER=libexec/bspmaze/bspmaze-reader

# out_of_sight COMMAND...: runs COMMAND with the build and source trees
# out of sight, as on a machine that has only the installation: in a
# private mount namespace, an empty folder over each (needs root).
out_of_sight() {
  unshare --mount bash -c '
    for tree in "$1" "$2"; do
      mount -t tmpfs -o size=1m,mode=0755 out-of-sight "$tree" || exit 99
    done
    shift 2
    exec "$@"' _ "$BSPMAZE_BUILD_DIR" "$BSPMAZE_SOURCE_DIR" "$@"
}

# check_out_of_sight RUNNER PREFIX: RUNNER sees no build or source tree,
# but the installation under PREFIX.
check_out_of_sight() {
  local run=$1 prefix=$2
  case "$prefix/" in
    "$BSPMAZE_BUILD_DIR"/* | "$BSPMAZE_SOURCE_DIR"/*) fail "the prefix $prefix lies in a tree to be hidden" ;;
  esac
  ! "$run" test -e "$BSPMAZE_BIN_DIR/bspmaze-reader" ||
    fail "the build's reader is still in sight"
  ! "$run" test -e "$BSPMAZE_SOURCE_DIR/scenes/bludiste.wrl" || fail "the source tree is still in sight"
  "$run" test -x "$prefix/$READER" || fail "the installed reader $prefix/$READER is not in sight"
}

# clean_env BINDIR: sets CLEAN to an env command that clears the
# environment but for PATH (BINDIR first, then the system's) and a HOME of
# the test's own; a sanitizer build's options pass through.
clean_env() {
  mkdir -p "$WORK/home"
  CLEAN=(env -i "PATH=$1:/usr/bin:/bin" "HOME=$WORK/home")
  local v value supp
  for v in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS; do
    value=${!v:-}
    # A suppressions file of the source tree, copied: the tree may be out
    # of sight where the programs run.
    if [[ $value =~ suppressions=([^:]*) ]]; then
      supp=$WORK/$v.supp
      cp "${BASH_REMATCH[1]}" "$supp"
      value=${value/suppressions=${BASH_REMATCH[1]}/suppressions=$supp}
    fi
    [[ -n "$value" ]] && CLEAN+=("$v=$value")
  done
  return 0
}

# help_options: the long options a --help text on standard input lists,
# one per line, sorted.
help_options() {
  grep -oE '^ +(-[a-zA-Z], )?--[a-z][a-z-]*' | grep -oE -- '--[a-z][a-z-]*$' | sort -u
}

# check_programs RUNNER: every program answers --version with the project's
# version and --help with its usage, through RUNNER (a command prefix).
check_programs() {
  local run=$1 p out
  for p in "${PROGRAMS[@]}"; do
    out=$("$run" "$p" --version 2>&1) || fail "$p --version failed: $out"
    [[ "$out" == "$p $BSPMAZE_VERSION" ]] || fail "$p --version: \"$out\", expected \"$p $BSPMAZE_VERSION\""
    out=$("$run" "$p" --help 2>&1) || fail "$p --help failed: $out"
    grep -qi "^usage: $p " <<<"$out" || fail "$p --help shows no usage: $(head -n 3 <<<"$out")"
    [[ -n "$(help_options <<<"$out")" ]] || fail "$p --help lists no options"
  done
}

# check_installed_maze RUNNER MAZE: bspmaze-inspect, run through RUNNER,
# reads MAZE with its textures (no complaint about them) in its reader
# process, and gives the tree the build tree's program gives for the
# source tree's maze.
check_installed_maze() {
  local run=$1 maze=$2 json expected
  [[ -f "$maze" ]] || fail "no maze at $maze"
  json=$("$run" bspmaze-inspect --quiet --json "$maze" 2>"$WORK/inspect.err") ||
    fail "bspmaze-inspect on the installed maze failed: $(cat "$WORK/inspect.err")"
  # A missing texture gives Coin's complaint (a sanitizer build may add its
  # own report of suppressed leaks, which is no complaint).
  ! grep -qiE "coin|error|warning|couldn't|cannot" "$WORK/inspect.err" ||
    fail "bspmaze-inspect complained on the installed maze: $(cat "$WORK/inspect.err")"
  expected=$("$BSPMAZE_BIN_DIR/bspmaze-inspect" --quiet --json "$BSPMAZE_SOURCE_DIR/scenes/bludiste.wrl")
  local key
  for key in title texture_records texture_groups; do
    [[ "$(json_value "$json" "$key")" == "$(json_value "$expected" "$key")" ]] ||
      fail "$key of the installed maze: $(json_value "$json" "$key"), expected $(json_value "$expected" "$key")"
  done
  [[ "$(json_value "$json" title)" =~ ^\"Orig\.\ poly:\ [1-9] ]] || fail "the installed maze gives no triangles"
}

# json_value JSON KEY: the value of a top-level key, as JSON text.
json_value() {
  "$PYTHON" -c 'import json, sys; print(json.dumps(json.loads(sys.argv[1])[sys.argv[2]]))' "$1" "$2"
}

# check_python_module RUNNER SITE MAZE: Debian's python3, run through
# RUNNER with only SITE added to its path, imports the installed module
# from SITE, and its tree of MAZE has the title bspmaze-inspect gives.
check_python_module() {
  local run=$1 site=$2 maze=$3 out expected
  out=$("$run" env "PYTHONPATH=$site" /usr/bin/python3 -c '
import sys, bspmaze
print(bspmaze.__file__)
print(bspmaze.build(bspmaze.read(sys.argv[1]), seed=1).title)' "$maze" 2>&1) ||
    fail "the installed Python module failed: $out"
  [[ "$(head -n 1 <<<"$out")" == "$site"/bspmaze.* ]] ||
    fail "python3 did not import the module from $site: $(head -n 1 <<<"$out")"
  expected=$("$BSPMAZE_BIN_DIR/bspmaze-inspect" --quiet --json --seed 1 "$maze")
  [[ "\"$(tail -n 1 <<<"$out")\"" == "$(json_value "$expected" title)" ]] ||
    fail "the installed module's maze: $(tail -n 1 <<<"$out"), expected $(json_value "$expected" title)"
  # The study program finds the modules beside its own folder.
  out=$("$run" bspmaze-study "$maze" --strategies axial --seeds 1 --quiet --out "$WORK/study.csv" 2>&1) ||
    fail "the installed bspmaze-study failed: $out"
  grep -q ",axial,1,ok,," "$WORK/study.csv" || fail "the installed bspmaze-study made no row: $(cat "$WORK/study.csv")"
  rm -f "$WORK"/study*
}

# check_viewer_page PAGE PREFIX RUNNER: a viewer's manual page, installed
# under PREFIX, names the files under that prefix (not the build's
# default), and renders its key list once, each key an entry of its own.
check_viewer_page() {
  local page=$1 prefix=$2 run=$3 text
  for file in "$prefix/share/bspmaze/scenes/bludiste.wrl" "$prefix/$READER"; do
    grep -qF "$file" "$page" || fail "$(basename "$page") does not name $file: $(grep -A2 '^\.TP' "$page" | grep -F bspmaze/ | head -n 3)"
  done
  ! grep -qE '@BSPMAZE_|/usr/local/' "$page" || [[ $prefix == /usr/local ]] ||
    fail "$(basename "$page") names another prefix: $(grep -E '@BSPMAZE_|/usr/local/' "$page" | head -n 2)"
  text=$("$run" env MANPAGER=cat MANWIDTH=80 man -l "$page" 2>/dev/null)
  # (man justifies the lines: the words may stand apart.)
  local lists
  lists=$(grep -ciE "keys +in +the +window" <<<"$text")
  [[ $lists == 1 ]] || fail "$(basename "$page"): the key list appears $lists times"
  # An entry is the key at the section's indent, its text after it or on
  # the next line; every key once.
  local key count
  for key in 'q, Ctrl+Q' r F2 Esc Ctrl+O F5 Ctrl+S Ctrl+E '], [' '\' p e c Shift+click 'o, n' h '?, F1'; do
    count=$(sed -n '/^KEYS/,/^[A-Z]/p' <<<"$text" | KEY=$key awk '
      substr($0, 1, 7) == "       " && substr($0, 8, 1) != " " {
        rest = substr($0, 8)
        if (rest == ENVIRON["KEY"] || index(rest, ENVIRON["KEY"] " ") == 1) n++
      }
      END { print n + 0 }')
    [[ $count == 1 ]] || fail "$(basename "$page"): the key \"$key\" has $count entries in KEYS"
  done
  ! grep -qE 'h +the panel; +\?' <<<"$text" || fail "$(basename "$page"): the key list runs together"
}
