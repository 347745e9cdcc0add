#!/usr/bin/env bash
# Builds Zarvo.dll for 32-bit and for 64-bit Windows with MinGW-w64 and runs
# the test suite on each under Wine (the 64-bit one in a 64-bit prefix of
# its own).
#
#   scripts/windows-tests.sh [BUILD_DIR]      (default $ZARVO_BUILD_ROOT/windows, i.e. build/windows)
#
# The 32-bit build goes to BUILD_DIR, the 64-bit one to BUILD_DIR64.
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

unset DISPLAY WAYLAND_DISPLAY
export LC_ALL=C.UTF-8
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

# ---- Wine prefix ----
# Quiet, no display, no offer to install Mono or Gecko; a UTF-8 locale so
# that Wine can map non-ASCII file names (the tests run under the same).
prepare_prefix() {  # build dir, WINEARCH (empty: Wine's default)
    local dir="$1"
    export WINEPREFIX="$dir/wineprefix"
    if [[ -n "$2" ]]; then export WINEARCH="$2"; else unset WINEARCH; fi
    mkdir -p "$dir"
    if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
        echo "Preparing the ${2:-default} Wine prefix $WINEPREFIX ..."
        if ! wineboot -i >"$dir/wineboot.log" 2>&1; then
            skip "wineboot cannot prepare a Wine prefix (see $dir/wineboot.log)"
        fi
        wineserver -w || true
    fi
    if ! wine cmd /c exit >/dev/null 2>&1; then
        skip "Wine cannot run Windows programs here (${2:-default prefix})"
    fi
}

# ---- Build and checks, for each width ----
run_width() {  # build dir, toolchain file, WINEARCH
    local dir="$1"
    prepare_prefix "$dir" "$3"
    echo "Building Zarvo.dll (${3:-32-bit}) and its tests in $dir (log: $dir/build.log) ..."
    zarvo_configure_native "$dir" -DCMAKE_TOOLCHAIN_FILE="$ZARVO_ROOT/cmake/$2" -DZARVO_WINEPREFIX="$WINEPREFIX"
    zarvo_build "$dir"
    "$ZARVO_ROOT/scripts/check-dll-exports.sh" "$dir/Zarvo.dll"
    ctest --test-dir "$dir" --output-on-failure -j "$ZARVO_JOBS"
}

run_width "$build_dir" mingw-i686.cmake ""
run_width "${build_dir}64" mingw-x86_64.cmake win64
echo "PASSED: Windows tests (the 32-bit and 64-bit Zarvo.dll under $(wine --version 2>/dev/null || echo Wine))"
