#!/usr/bin/env bash
# Builds Zarvo.dll for 32-bit Windows with MinGW-w64 and runs the test suite
# under Wine.
#
#   scripts/windows-tests.sh [BUILD_DIR]      (default /work/build-win)
#
# Installs the cross compiler and Wine with apt-get when they are missing.
# Wine runs in a prefix inside the build directory, quietly and without a
# display. When the tools cannot be installed the script prints
# "SKIPPED: Windows tests: <reason>" and exits 0; it never reports a pass it
# did not see. Any build, export-check or test failure exits non-zero.
set -euo pipefail

build_dir="${1:-/work/build-win}"
jobs="${ZARVO_JOBS:-8}"
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source_dir=$ZARVO_ROOT

skip() {
    echo "SKIPPED: Windows tests: $*"
    exit 0
}

have_tools() {
    command -v i686-w64-mingw32-g++-posix >/dev/null 2>&1 &&
        command -v i686-w64-mingw32-objdump >/dev/null 2>&1 &&
        command -v wine >/dev/null 2>&1 &&
        command -v wineboot >/dev/null 2>&1 &&
        dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q 'install ok installed'
}

# ---- Tools ----
if ! have_tools; then
    if ! command -v apt-get >/dev/null 2>&1; then
        skip "the MinGW-w64 cross compiler or Wine is missing and apt-get is not available"
    fi
    sudo=()
    if [[ "$(id -u)" != 0 ]]; then
        if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
            sudo=(sudo -n)
        else
            skip "the MinGW-w64 cross compiler or Wine is missing and there are no rights to install packages"
        fi
    fi
    echo "Installing the MinGW-w64 cross compiler and Wine (32-bit) ..."
    export DEBIAN_FRONTEND=noninteractive
    if ! { "${sudo[@]}" dpkg --add-architecture i386 &&
           "${sudo[@]}" apt-get update -q &&
           "${sudo[@]}" apt-get install -y -q g++-mingw-w64-i686 wine wine32; }; then
        skip "apt-get could not install g++-mingw-w64-i686, wine and wine32"
    fi
    have_tools || skip "the installed packages do not provide i686-w64-mingw32-g++-posix, objdump, wine and wine32"
fi

# ---- Wine prefix ----
# Quiet, no display, no offer to install Mono or Gecko; a UTF-8 locale so
# that Wine can map non-ASCII file names (the tests run under the same).
unset DISPLAY WAYLAND_DISPLAY
export LC_ALL=C.UTF-8
export WINEPREFIX="$build_dir/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$build_dir"
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
    echo "Preparing the Wine prefix $WINEPREFIX ..."
    if ! wineboot -i >"$build_dir/wineboot.log" 2>&1; then
        skip "wineboot cannot prepare a Wine prefix (see $build_dir/wineboot.log)"
    fi
    wineserver -w || true
fi
if ! wine cmd /c exit >/dev/null 2>&1; then
    skip "Wine cannot run Windows programs here"
fi

# ---- Build ----
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
if [[ -f "$build_dir/CMakeCache.txt" ]]; then generator=(); fi
cmake "${generator[@]}" -S "$source_dir" -B "$build_dir" \
    -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-i686.cmake" \
    -DZARVO_WINEPREFIX="$WINEPREFIX" -DZARVO_CORPUS_DIR="$ZARVO_CORPUS_DIR"
cmake --build "$build_dir" -j "$jobs"

# ---- Checks ----
"$source_dir/scripts/check-dll-exports.sh" "$build_dir/Zarvo.dll"
ctest --test-dir "$build_dir" --output-on-failure -j "$jobs"
echo "PASSED: Windows tests (Zarvo.dll under $(wine --version 2>/dev/null || echo Wine))"
