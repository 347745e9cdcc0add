#!/usr/bin/env bash
# The whole test run: installs what it needs, then builds and tests the
# native library, runs the benchmark once on a tiny set, the suite under
# AddressSanitizer and UBSan and under valgrind, each fuzz target for a
# bounded time, and Zarvo.dll with its tests under Wine.
set -euo pipefail
source "$(dirname "$0")/common.sh"
zarvo_install_native_tools
zarvo_install_python_tools
# The fuzzers (clang's fuzzer runtime), valgrind, and exiftool for the
# comparison with a reference reader.
zarvo_install_missing clang clang \
  /usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a libclang-rt-14-dev \
  valgrind valgrind exiftool libimage-exiftool-perl

echo "== native build and tests"
zarvo_build_native "$ZARVO_BUILD_ROOT/native" -DZARVO_PYTHON=ON
ctest --test-dir "$ZARVO_BUILD_ROOT/native" --output-on-failure

echo "== Python package: installed with pip into a temporary target, then its tests"
bash "$ZARVO_ROOT/scripts/python-tests.sh" "$ZARVO_BUILD_ROOT/python"

echo "== benchmark on a tiny set (shows that it runs; no time is checked)"
bash "$ZARVO_ROOT/scripts/bench.sh" --tiny --build-dir "$ZARVO_BUILD_ROOT/bench"

echo "== AddressSanitizer and UndefinedBehaviorSanitizer"
zarvo_build_native "$ZARVO_BUILD_ROOT/asan" -DZARVO_SANITIZE=ON -DZARVO_PYTHON=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$ZARVO_BUILD_ROOT/asan" --output-on-failure

echo "== valgrind"
bash "$ZARVO_ROOT/scripts/valgrind.sh" "$ZARVO_BUILD_ROOT/valgrind"

echo "== fuzzing, ${FUZZ_SECONDS:-60} s per target"
bash "$ZARVO_ROOT/scripts/fuzz.sh" "$ZARVO_BUILD_ROOT/fuzz"

if [ -f "$ZARVO_ROOT/scripts/windows-tests.sh" ]; then
  echo "== Zarvo.dll under Wine"
  bash "$ZARVO_ROOT/scripts/windows-tests.sh" "$ZARVO_BUILD_ROOT/windows"
fi
