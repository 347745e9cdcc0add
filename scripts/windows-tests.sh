#!/usr/bin/env bash
# Builds Zarvo.dll for 32-bit and for 64-bit Windows with MinGW-w64 and runs
# the test suite on each under Wine (the 64-bit one in a 64-bit prefix of
# its own).
#
#   scripts/windows-tests.sh [BUILD_DIR]      (default $ZARVO_BUILD_ROOT/windows, i.e. build/windows)
#
# The 32-bit build goes to BUILD_DIR, the 64-bit one to BUILD_DIR64. Then it
# makes the release archive of both, BUILD_DIR/Zarvo-<version>-windows.zip
# (cmake/WindowsRelease.cmake), and checks it with
# tests/windows/kit/test_archive.py.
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

# ---- The release archive of both widths ----
cache_value() {  # build dir, cache variable; empty when not found
    sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt" | sed 's/.*-NOTFOUND$//'
}

# The tools test_archive.py builds and runs a width's hosts with.
width_tools() {  # build dir
    local dir="$1" prefix
    prefix="$(cache_value "$dir" ZARVO_MINGW_PREFIX)"
    echo "$(cache_value "$dir" CMAKE_C_COMPILER)" "$prefix-objdump" "/usr/$prefix/lib" \
         "$(cache_value "$dir" ZARVO_WINE)" "$(cache_value "$dir" ZARVO_WINEPREFIX)"
}

# Puts both builds' stages into Zarvo-<version>-windows.zip in the 32-bit
# build directory, then unpacks it alone and builds and runs the examples
# of both widths from it.
make_and_check_release_archive() {  # 32-bit build dir, 64-bit build dir
    if [[ ! -d "$1/windows-stage" || ! -d "$2/windows-stage" ]]; then
        echo "SKIPPED: the release archive: a build staged nothing (needs llvm-dlltool, Debian package llvm)"
        return 0
    fi
    cmake -DZARVO_X86_BUILD="$1" -DZARVO_X64_BUILD="$2" -DZARVO_ARCHIVE_DIR="$1" \
          -P "$ZARVO_ROOT/cmake/WindowsRelease.cmake"
    local archive
    archive="$(ls "$1"/Zarvo-*-windows.zip)"
    # shellcheck disable=SC2046 # width_tools gives five words, none with spaces
    python3 "$ZARVO_ROOT/tests/windows/kit/test_archive.py" "$archive" "$ZARVO_ROOT/samples" \
        "$ZARVO_ROOT/tests/windows/kit/import_host.c" "$(cache_value "$1" ZARVO_KIT_HOST_FLAGS | tr ';' ' ')" \
        "$(cache_value "$1" ZARVO_LLD_LINK)" --x86 $(width_tools "$1") --x64 $(width_tools "$2")
}

run_width "$build_dir" mingw-i686.cmake ""
run_width "${build_dir}64" mingw-x86_64.cmake win64
make_and_check_release_archive "$build_dir" "${build_dir}64"
echo "PASSED: Windows tests (the 32-bit and 64-bit Zarvo.dll under $(wine --version 2>/dev/null || echo Wine))"
