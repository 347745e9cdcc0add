#!/usr/bin/env bash
# The whole test run: installs what it needs, then builds and tests the
# native library, the same under AddressSanitizer and UBSan, and Zarvo.dll
# under Wine.
set -euo pipefail
source "$(dirname "$0")/common.sh"
zarvo_install_native_tools

echo "== native build and tests"
zarvo_build_native "$ZARVO_BUILD_ROOT/native"
ctest --test-dir "$ZARVO_BUILD_ROOT/native" --output-on-failure

echo "== benchmark on a tiny set (shows that it runs; no time is checked)"
bash "$ZARVO_ROOT/scripts/bench.sh" --tiny --build-dir "$ZARVO_BUILD_ROOT/bench"

echo "== AddressSanitizer and UndefinedBehaviorSanitizer"
zarvo_build_native "$ZARVO_BUILD_ROOT/asan" -DZARVO_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$ZARVO_BUILD_ROOT/asan" --output-on-failure

if [ -f "$ZARVO_ROOT/scripts/windows-tests.sh" ]; then
  echo "== Zarvo.dll under Wine"
  bash "$ZARVO_ROOT/scripts/windows-tests.sh" "$ZARVO_BUILD_ROOT/windows"
fi
