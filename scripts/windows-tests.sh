#!/usr/bin/env bash
# Builds Zarvo.dll for 32-bit Windows with MinGW-w64 and runs the test suite
# under Wine.
#
#   scripts/windows-tests.sh [BUILD_DIR]      (default $ZARVO_BUILD_ROOT/windows, i.e. build/windows)
#
# Installs the cross compiler and Wine through scripts/install-tools.sh.
# Wine runs in a prefix inside the build directory, quietly and without a
# display. The build's output goes to BUILD_DIR/build.log, shown when the
# build fails. When Wine cannot run here the script prints
# "SKIPPED: Windows tests: <reason>" and exits 77; it never reports a pass it
# did not see. Any install, build, export-check or test failure exits 1.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
zarvo_operands_only "$@"

build_dir="${1:-$ZARVO_BUILD_ROOT/windows}"

skip() {
    echo "SKIPPED: Windows tests: $*"
    exit 77
}

zarvo_install_tools native windows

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
echo "Building Zarvo.dll and its tests in $build_dir (log: $build_dir/build.log) ..."
zarvo_configure_native "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$ZARVO_ROOT/cmake/mingw-i686.cmake" \
    -DZARVO_WINEPREFIX="$WINEPREFIX"
zarvo_build "$build_dir"

# ---- Checks ----
"$ZARVO_ROOT/scripts/check-dll-exports.sh" "$build_dir/Zarvo.dll"
ctest --test-dir "$build_dir" --output-on-failure -j "$ZARVO_JOBS"
echo "PASSED: Windows tests (Zarvo.dll under $(wine --version 2>/dev/null || echo Wine))"
