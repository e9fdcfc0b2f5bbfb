#!/usr/bin/env bash
# The installation as a user gets it: cmake --install into a scratch prefix,
# then everything used from there, with a clean environment whose PATH
# leads to the prefix and nowhere into the build or source tree. Runs in a
# virtual display (tests/gui/run_in_display.sh) for the viewer's start
# without a scene. Environment from CTest:
#   BSPMAZE_BUILD_DIR, BSPMAZE_BIN_DIR, BSPMAZE_SOURCE_DIR, BSPMAZE_VERSION
source "$BSPMAZE_SOURCE_DIR/tests/gui/lib.sh"
source "$BSPMAZE_SOURCE_DIR/tests/install/lib.sh"

# A space in the prefix, as any folder a user picks may have.
prefix="$WORK/inst dir"
cmake --install "$BSPMAZE_BUILD_DIR" --prefix "$prefix" >"$WORK/install.log" 2>&1 ||
  fail "cmake --install failed: $(tail -n 5 "$WORK/install.log")"

# Exactly these files, in the standard places.
expected=(
  "${PROGRAMS[@]/#/bin/}"
  "$READER"
  share/bspmaze/scenes/bludiste.wrl share/bspmaze/scenes/wall.png share/bspmaze/scenes/floor.png
  "${PROGRAMS[@]/#/share/bash-completion/completions/}"
  share/applications/org.bspmaze.bspmaze.desktop
  share/icons/hicolor/scalable/apps/bspmaze.svg
  share/metainfo/org.bspmaze.bspmaze.metainfo.xml
  share/mime/packages/bspmaze.xml
)
for p in "${PROGRAMS[@]}"; do expected+=("share/man/man1/$p.1"); done
# The Python module, where Debian's python3 looks, and the study program,
# when they are built.
[[ -n "${BSPMAZE_PYTHON_MODULE:-}" ]] &&
  expected+=("$BSPMAZE_PYTHON_MODULE" "$(dirname "$BSPMAZE_PYTHON_MODULE")/bspmaze_study.py" bin/bspmaze-study)
diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$prefix" && find . -type f | sed 's|^\./||' | sort) ||
  fail "the installed files differ from those expected (< expected, > installed)"

clean_env "$prefix/bin"
mkdir "$WORK/elsewhere"
# in_clean COMMAND...: runs in an unrelated folder with the clean environment.
in_clean() { (cd "$WORK/elsewhere" && "${CLEAN[@]}" "$@"); }

[[ "$(in_clean bash -c 'command -v bspmaze')" == "$prefix/bin/bspmaze" ]] ||
  fail "PATH does not lead to the installed bspmaze"
# in_hidden COMMAND...: as in_clean, with the build and source trees out
# of sight: the programs find their reader where it is installed.
in_hidden() { (cd "$WORK/elsewhere" && out_of_sight "${CLEAN[@]}" "$@"); }
check_out_of_sight in_hidden "$prefix"
check_programs in_hidden
check_installed_maze in_hidden "$prefix/share/bspmaze/scenes/bludiste.wrl"
if [[ -n "${BSPMAZE_PYTHON_MODULE:-}" ]]; then
  check_python_module in_hidden "$prefix/$(dirname "$BSPMAZE_PYTHON_MODULE")" \
    "$prefix/share/bspmaze/scenes/bludiste.wrl"
fi

# Manual pages: rendered by man, naming the program and the version, with
# every option of the program's --help; the viewers' also their keys and
# files. Groff's own complaints would show on standard error.
for p in "${PROGRAMS[@]}"; do
  page=$prefix/share/man/man1/$p.1
  text=$(in_clean env MANPAGER=cat MANWIDTH=80 man -l "$page" 2>"$WORK/man.err") ||
    fail "man -l $p.1 failed: $(cat "$WORK/man.err")"
  ! [[ -s "$WORK/man.err" ]] || fail "man -l $p.1 complained: $(cat "$WORK/man.err")"
  grep -q "^NAME" <<<"$text" && grep -qE "^ *$p +- " <<<"$text" ||
    fail "the page of $p has no NAME line naming it: $(head -n 8 <<<"$text")"
  grep -qF "$p $BSPMAZE_VERSION" <<<"$text" || fail "the page of $p does not show version $BSPMAZE_VERSION"
  for option in $(in_clean "$p" --help | help_options); do
    grep -qe "$option" <<<"$text" || fail "the page of $p lacks $option, which --help lists"
  done
  if [[ $p == bspmaze* && $p != bspmaze-inspect ]]; then
    grep -q "^KEYS" <<<"$text" && grep -q "^FILES" <<<"$text" && grep -q "bspmaze/scenes/bludiste.wrl" <<<"$text" ||
      fail "the page of $p lacks its keys or files"
    check_viewer_page "$page" "$prefix" in_clean
  fi
done

# bash completion, as bash-completion loads it for the command's name.
completions=$prefix/share/bash-completion/completions
mkdir "$WORK/scenes" "$WORK/scenes/sub"
touch "$WORK/scenes/"{a.wrl,b.IV,c.obj,d.stl,e.ply,f.gltf,g.glb,h.dae,i.zae,j.3ds,k.fbx,l.off,m.iv.gz} \
  "$WORK/scenes/"{notes.txt,view.png,tree.dot,runs.csv,a.wrl.bak}
# complete_in DIR PROGRAM WORDS...: what completing the last word offers,
# one per line, sorted.
complete_in() {
  local dir=$1
  shift
  (cd "$dir" && "${CLEAN[@]}" bash --norc --noprofile -c '
    file=$1
    shift
    source "$file" || exit 1
    function=$(complete -p "$1" 2>/dev/null | sed -n "s/.*-F \([^ ]*\) .*/\1/p")
    [[ -n "$function" ]] || { echo "no completion registered for $1" >&2; exit 1; }
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    "$function"
    printf "%s\n" "${COMPREPLY[@]}"' _ "$completions/$1" "$@") | sed '/^$/d' | sort
}
# expect_completion DIR WANTED WORDS...: WANTED is the space-separated set offered.
expect_completion() {
  local dir=$1 wanted=$2
  shift 2
  local got
  got=$(complete_in "$dir" "$@" | tr '\n' ' ')
  [[ "${got% }" == "$(tr ' ' '\n' <<<"$wanted" | sed '/^$/d' | sort | tr '\n' ' ' | sed 's/ $//')" ]] ||
    fail "completing \"$*\": got \"${got% }\", expected \"$wanted\""
}
scenes_listed="a.wrl b.IV c.obj d.stl e.ply f.gltf g.glb h.dae i.zae j.3ds k.fbx l.off m.iv.gz sub"
expect_completion "$WORK" "random sampled exhaustive axial sah" bspmaze --strategy ""
expect_completion "$WORK" "sampled sah" bspmaze-planes-only --strategy = s
expect_completion "$WORK" "sampled sah" bspmaze-fixed-parameter --strategy=s
expect_completion "$WORK/scenes" "$scenes_listed" bspmaze-untextured ""
expect_completion "$WORK/scenes" "$scenes_listed" bspmaze-inspect --json ""
expect_completion "$WORK" "reference untextured unpartitioned planes-only fixed-parameter" \
  bspmaze-inspect --config ""
expect_completion "$WORK" "random,sampled random,exhaustive random,axial random,sah" \
  bspmaze-inspect --compare = random,
expect_completion "$WORK/scenes" "view.png sub" bspmaze-inspect --snapshot ""
expect_completion "$WORK/scenes" "tree.dot view.png sub" bspmaze-inspect --tree ""
expect_completion "$WORK/scenes" "a.wrl sub" mazegen --out ""
# The files --export offers are those it writes: the program's own list,
# from its message refusing another extension.
refusal=$(in_clean bspmaze-inspect --export x.unknown 2>&1) && fail "--export x.unknown was taken"
written=$(head -n 1 <<<"$refusal" | grep -o '\.[a-z0-9]*' | grep -vx '\.unknown' | sort -u)
[[ -n "$written" ]] || fail "bspmaze-inspect names no export formats"
mkdir "$WORK/exports"
for ext in $written .dae .off .txt; do touch "$WORK/exports/x$ext"; done
expect_completion "$WORK/exports" "$(sed 's/^/x/' <<<"$written")" bspmaze-inspect --export ""
# Every program offers exactly the long options its --help lists.
for p in "${PROGRAMS[@]}"; do
  expect_completion "$WORK" "$(in_clean "$p" --help | help_options)" "$p" --
done

# The desktop's files: valid, and agreeing with each other and with the
# shared MIME database once the package's types are added to it.
desktop=$prefix/share/applications/org.bspmaze.bspmaze.desktop
metainfo=$prefix/share/metainfo/org.bspmaze.bspmaze.metainfo.xml
in_clean desktop-file-validate "$desktop" || fail "desktop-file-validate failed"
in_clean appstreamcli validate --no-net "$metainfo" >"$WORK/appstream.log" 2>&1 ||
  fail "appstreamcli validate failed: $(cat "$WORK/appstream.log")"
grep -qx 'Exec=bspmaze --bundled-maze %f' "$desktop" ||
  fail "the desktop entry does not open a file (or else the maze) in bspmaze"
grep -qx 'Icon=bspmaze' "$desktop" || fail "the desktop entry names another icon"
"$PYTHON" -c 'import sys, xml.etree.ElementTree as E; E.parse(sys.argv[1])' \
  "$prefix/share/icons/hicolor/scalable/apps/bspmaze.svg" || fail "the icon is not well-formed SVG"
grep -qF "<release version=\"$BSPMAZE_VERSION\"" "$metainfo" || fail "the metainfo names another version"
desktop_types=$(sed -n 's/^MimeType=//p' "$desktop" | tr ';' '\n' | sed '/^$/d' | sort)
metainfo_types=$(sed -n 's|.*<mediatype>\(.*\)</mediatype>.*|\1|p' "$metainfo" | sort)
[[ "$desktop_types" == "$metainfo_types" ]] ||
  fail "the desktop entry and the metainfo list other types: $desktop_types / $metainfo_types"
mkdir -p "$WORK/mime/packages"
cp /usr/share/mime/packages/*.xml "$prefix/share/mime/packages/bspmaze.xml" "$WORK/mime/packages/"
in_clean update-mime-database "$WORK/mime" || fail "update-mime-database refused the types"
for type in $desktop_types; do
  grep -qx "$type" "$WORK/mime/types" || fail "the MIME database knows no $type"
done
# Every extension read maps to a type the entry opens.
for ext in iv wrl vrml obj stl ply gltf glb dae 3ds fbx off; do
  types=$(sed -n "s/^[0-9]*:\([^:]*\):\*\.$ext\$/\1/p" "$WORK/mime/globs2")
  grep -qxF -f <(echo "$types") <<<"$desktop_types" ||
    fail "no type the desktop entry opens has *.$ext (the database has: ${types:-none})"
done

# The viewer started without a scene outside a folder with bludiste.wrl:
# the empty scene as ever, and the line names the installed maze.
mkdir "$WORK/empty"
APP_RUNS=$((APP_RUNS + 1))
APP_OUT=$WORK/viewer.out
APP_ERR=$WORK/viewer.err
APP_NAME=bspmaze
(cd "$WORK/empty" && exec "${CLEAN[@]}" DISPLAY="$DISPLAY" XAUTHORITY="${XAUTHORITY:-}" bspmaze) \
  >"$APP_OUT" 2>"$APP_ERR" &
APP_PID=$!
APP_START=$(date +%s.%N)
wait_title
expect_eq "$TITLE" "Orig. poly: 0, BSP poly: 0" "title of the installed viewer without a scene"
# (The program knows its folder with symbolic links resolved.)
grep -qF "the maze that comes with bspmaze is $(cd "$prefix" && pwd -P)/share/bspmaze/scenes/bludiste.wrl)" \
  "$APP_ERR" ||
  fail "the line does not name the installed maze: $(cat "$APP_ERR")"
close_app

# Started as the desktop entry starts it, without a file: the installed maze.
APP_RUNS=$((APP_RUNS + 1))
APP_ERR=$WORK/viewer-desktop.err
(cd "$WORK/empty" && exec "${CLEAN[@]}" DISPLAY="$DISPLAY" XAUTHORITY="${XAUTHORITY:-}" \
  $(sed -n 's/^Exec=\(.*\) %f$/\1/p' "$desktop")) >"$APP_OUT" 2>"$APP_ERR" &
APP_PID=$!
APP_START=$(date +%s.%N)
wait_title
maze_title=$("$BSPMAZE_BIN_DIR/bspmaze-inspect" --quiet --json "$BSPMAZE_SOURCE_DIR/scenes/bludiste.wrl" |
  "$PYTHON" -c 'import json, sys; print(json.load(sys.stdin)["title"])')
expect_eq "$TITLE" "$maze_title" "title of the desktop entry's start without a file"
close_app
note "installed into $prefix: all checks passed"
