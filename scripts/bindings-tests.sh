#!/usr/bin/env bash
# The bindings of bindings/ (Pascal, C#, Python ctypes) against a native
# libzarvo.so: each example host must print what zarvo-dump reports for the
# samples and the corpus, and each binding's declarations are checked on
# their own. The Pascal unit is also built for 32-bit Windows and run under
# Wine against the Zarvo.dll of the Windows build, when there is one.
#
#   bash scripts/bindings-tests.sh [BUILD_DIR]      (default build/bindings)
#
# Installs Free Pascal (with its sources, for the Windows target) and Mono.
# A binding whose tools cannot be had is skipped with its reason. Exit
# status 0 when every test that ran passed, 77 (last line "SKIPPED: ...")
# when none could run, anything else on a failure.
set -euo pipefail
source "$(dirname "$0")/common.sh"
zarvo_operands_only "$@"
build_dir=${1:-$ZARVO_BUILD_ROOT/bindings}

zarvo_install_tools native bindings ||
  echo "Not every tool of the bindings could be installed; their tests say what they lack."

zarvo_build_native "$build_dir/native" -DZARVO_BUILD_TESTS=OFF

ZARVO_LIBRARY_DIR="$build_dir/native" ZARVO_DUMP="$build_dir/native/tools/zarvo-dump" \
  ZARVO_WINDOWS_DIR="$ZARVO_BUILD_ROOT/windows" ZARVO_FPC_WIN32_DIR="$build_dir/fpc-i386-win32" \
  PYTHONDONTWRITEBYTECODE=1 \
  "$ZARVO_PYTHON3" "$ZARVO_ROOT/tests/bindings/test_bindings.py"
