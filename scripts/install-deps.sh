#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need,
# skipping everything that is already there. Quick when nothing is missing.
set -euo pipefail

# Build and run.
PACKAGES=(
  cmake g++
  libcoin-dev libsoqt520-dev
  libsimage-dev            # Coin loads libsimage.so for PNG/JPEG textures
  libx11-dev
  libassimp-dev            # OBJ, STL, PLY, glTF, COLLADA, 3DS, FBX, OFF and more
)
# Tests and benchmarks.
PACKAGES+=(
  googletest libgtest-dev libbenchmark-dev
  xvfb xauth               # a virtual X display for the end-to-end tests
  xdotool wmctrl x11-utils # find, read and close windows
  imagemagick              # screenshots and pixel checks
  openbox                  # a window manager, so the viewer gets its real size
  python3
  pybind11-dev python3-dev python3-numpy python3-pytest  # the Python module and its tests
  python3-matplotlib       # bspmaze-study's summary plot
  python3-distributed      # bspmaze-study --scheduler: a Dask cluster, and its test
)
# Fuzzing, pictures of trees and plots.
PACKAGES+=(
  clang libclang-rt-14-dev
  graphviz
  gnuplot-nox              # the inspector's comparison plots
  assimp-testmodels        # real files of many formats for the import tests
  assimp-utils             # the assimp command, to cross-check imports
)
# Installing and packaging: manual pages, the desktop files and their
# checks, the Debian package.
PACKAGES+=(
  help2man                 # the manual pages, from --help and --version
  man-db groff-base        # man -l renders them
  desktop-file-utils       # desktop-file-validate
  appstream                # appstreamcli validate
  shared-mime-info         # the MIME types the desktop entry names
  dpkg-dev                 # dpkg-shlibdeps, for the package's dependencies
)

# One dpkg-query for all of them; unknown packages simply do not show up.
installed=" $(dpkg-query -W -f='${Package}=${db:Status-Status} ' "${PACKAGES[@]}" 2>/dev/null || true) "
missing=()
for p in "${PACKAGES[@]}"; do
  [[ "$installed" == *" $p=installed "* ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "install-deps: installing ${missing[*]}" >&2
if [[ $(id -u) -eq 0 ]]; then
  SUDO=()
elif command -v sudo >/dev/null; then
  SUDO=(sudo)
else
  echo "install-deps: missing packages (${missing[*]}) and neither root nor sudo" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
install() { "${SUDO[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; }
# Refresh the package lists only when they are empty or the install fails.
if ! compgen -G "/var/lib/apt/lists/*_Packages" >/dev/null; then
  "${SUDO[@]}" apt-get update
fi
if ! install; then
  "${SUDO[@]}" apt-get update
  install
fi
