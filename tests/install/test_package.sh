#!/usr/bin/env bash
# The Debian package: cpack -G DEB from the build tree, its contents and
# control fields, then the package unpacked into a scratch root and its
# programs run from there with a clean environment, the build and source
# trees out of sight (a private mount namespace: needs root).
# Environment from CTest:
#   BSPMAZE_BUILD_DIR, BSPMAZE_BIN_DIR, BSPMAZE_SOURCE_DIR, BSPMAZE_VERSION
source "$BSPMAZE_SOURCE_DIR/tests/gui/lib.sh"
source "$BSPMAZE_SOURCE_DIR/tests/install/lib.sh"

started=$SECONDS
cpack -G DEB --config "$BSPMAZE_BUILD_DIR/CPackConfig.cmake" -B "$WORK/package" \
  >"$WORK/cpack.log" 2>&1 || fail "cpack failed: $(tail -n 20 "$WORK/cpack.log")"
debs=("$WORK/package"/*.deb)
[[ ${#debs[@]} -eq 1 && -f "${debs[0]}" ]] || fail "cpack made no single .deb: $(ls "$WORK/package")"
deb=${debs[0]}
note "$(basename "$deb"): $(du -k "$deb" | cut -f1) KiB in $((SECONDS - started)) s"

# The contents, listed; the files of every part of the installation.
dpkg-deb -c "$deb" >"$WORK/contents" || fail "dpkg-deb -c failed"
cat "$WORK/contents"
for path in "${PROGRAMS[@]/#/usr/bin/}" "${PROGRAMS[@]/#/usr/share/man/man1/}" "usr/$READER" \
  usr/share/bspmaze/scenes/bludiste.wrl usr/share/bspmaze/scenes/wall.png \
  usr/share/bspmaze/scenes/floor.png usr/share/bash-completion/completions/bspmaze \
  usr/share/applications/org.bspmaze.bspmaze.desktop usr/share/mime/packages/bspmaze.xml \
  usr/share/metainfo/org.bspmaze.bspmaze.metainfo.xml \
  usr/share/icons/hicolor/scalable/apps/bspmaze.svg; do
  [[ $path == usr/share/man/* ]] && path=$path.1
  grep -qE " \./$path\$" "$WORK/contents" || fail "the package lacks /$path"
done

# The control fields.
field() { dpkg-deb -f "$deb" "$1"; }
expect_eq "$(field Package)" bspmaze "package name"
expect_eq "$(field Version)" "$BSPMAZE_VERSION" "package version"
expect_eq "$(field Section)" graphics "section"
[[ "$(field Maintainer)" =~ ^.+\ \<.+@.+\>$ ]] || fail "no maintainer: \"$(field Maintainer)\""
[[ -n "$(field Description)" ]] || fail "no description"
depends=$(field Depends)
note "Depends: $depends"
# The packages of the Coin, SoQt, Qt and Assimp libraries the programs are
# linked with, as this system names them.
for library in libCoin libSoQt libQt5Core libQt5Widgets libassimp; do
  file=$(ldd "$BSPMAZE_BIN_DIR/bspmaze" "$BSPMAZE_BIN_DIR/bspmaze-inspect" |
    sed -n "s/^[[:space:]]*$library\.so[^ ]* => \([^ ]*\) .*/\1/p" | head -n 1)
  [[ -n "$file" ]] || fail "the programs are not linked with $library"
  package=$(dpkg -S "$(readlink -f "$file")" 2>/dev/null | head -n 1 | cut -d: -f1)
  [[ -n "$package" ]] || fail "no package holds $file"
  grep -qE "(^|, )$package( |,|$)" <<<"$depends" || fail "Depends does not name $package ($library)"
done

# Unpacked into a scratch root, run from there.
root=$WORK/root
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x failed"
clean_env "$root/usr/bin"
mkdir "$WORK/elsewhere"
in_clean() { (cd "$WORK/elsewhere" && "${CLEAN[@]}" "$@"); }
# With the build and source trees out of sight, as on a machine that has
# only the package.
in_hidden() { (cd "$WORK/elsewhere" && out_of_sight "${CLEAN[@]}" "$@"); }
check_out_of_sight in_hidden "$root/usr"
check_programs in_hidden
check_installed_maze in_hidden "$root/usr/share/bspmaze/scenes/bludiste.wrl"
# The manual pages name where the package puts its files.
for p in "${VIEWERS[@]}"; do
  check_viewer_page "$root/usr/share/man/man1/$p.1" /usr in_clean
done
if [[ -n "${BSPMAZE_PYTHON_MODULE:-}" ]]; then
  grep -qE " \./usr/$BSPMAZE_PYTHON_MODULE\$" "$WORK/contents" || fail "the package lacks /usr/$BSPMAZE_PYTHON_MODULE"
  check_python_module in_hidden "$root/usr/$(dirname "$BSPMAZE_PYTHON_MODULE")" \
    "$root/usr/share/bspmaze/scenes/bludiste.wrl"
fi
note "the package's programs run from $root"
