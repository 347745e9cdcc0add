#!/usr/bin/env bash
# Runs each libFuzzer target (fuzz/fuzz_exif.cpp, fuzz/fuzz_id3.cpp and
# fuzz/fuzz_reader.cpp, the bounded reader against a model) for a bounded time, FUZZ_SECONDS each (default 60), when clang and its fuzzer
# runtime are present; says so and succeeds when they are not. A crash, a
# leak, a timeout or a broken host promise fails the run and leaves the
# input in <build>/artifacts/<target>/.
#
#   scripts/fuzz.sh [build-dir]     (default: $ZARVO_BUILD_ROOT/fuzz)
set -euo pipefail
source "$(dirname "$0")/common.sh"
FUZZ_SECONDS=${FUZZ_SECONDS:-60}
BUILD=${1:-$ZARVO_BUILD_ROOT/fuzz}

status=0
bash "$ZARVO_ROOT/fuzz/build.sh" "$BUILD" || status=$?
if [ "$status" -eq 3 ]; then
  echo "== fuzzing skipped: clang's fuzzer runtime is not present (see above)"
  exit 0
elif [ "$status" -ne 0 ]; then
  exit "$status"
fi

for target in exif id3 reader; do
  echo "== fuzz_$target for $FUZZ_SECONDS s"
  mkdir -p "$BUILD/corpus/$target" "$BUILD/artifacts/$target"
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$BUILD/fuzz_$target" -max_total_time="$FUZZ_SECONDS" -max_len=65536 -timeout=10 \
    -rss_limit_mb=2048 -malloc_limit_mb=128 -print_final_stats=1 \
    $([ -f "$ZARVO_ROOT/fuzz/$target.dict" ] && echo "-dict=$ZARVO_ROOT/fuzz/$target.dict") -artifact_prefix="$BUILD/artifacts/$target/" \
    "$BUILD/corpus/$target" "$BUILD/seeds/$target" 2>"$BUILD/fuzz_$target.log" || {
      tail -n 60 "$BUILD/fuzz_$target.log"
      echo "fuzz_$target failed; the input is in $BUILD/artifacts/$target/" >&2
      exit 1
    }
  grep -E '^#[0-9]+' "$BUILD/fuzz_$target.log" | tail -n 1; grep -E '^stat::(number_of_executed_units|average_exec_per_sec)' "$BUILD/fuzz_$target.log" || true
done
