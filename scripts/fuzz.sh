#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/fuzz_exif.cpp, fuzz/fuzz_id3.cpp,
# fuzz/fuzz_reader.cpp, the bounded reader against a model,
# fuzz/fuzz_read.cpp, ZarvoRead with both readers and varied options, and
# fuzz_containers, the same over the containers of Exif besides JPEG) and
# their seeds through CMake (-DZARVO_FUZZ=ON, clang), then runs each for a
# bounded time, FUZZ_SECONDS each (default 45, under four minutes in all). It
# installs clang and its fuzzer runtime with the other test tools; when they
# still cannot build a fuzzer it ends
# with "SKIPPED: <reason>" and exit status 77. A crash, a leak, a timeout or
# a broken host promise fails the run and leaves the input in
# <build>/artifacts/<target>/.
#
#   scripts/fuzz.sh [build-dir]     (default: $ZARVO_BUILD_ROOT/fuzz)
set -euo pipefail
source "$(dirname "$0")/common.sh"
zarvo_operands_only "$@"
zarvo_install_tools native test
FUZZ_SECONDS=${FUZZ_SECONDS:-45}
BUILD=${1:-$ZARVO_BUILD_ROOT/fuzz}
CXX=${ZARVO_FUZZ_CXX:-clang++}

skip() {
  echo "SKIPPED: $*"
  exit 77
}
command -v "$CXX" >/dev/null 2>&1 || skip "$CXX is not installed, so the fuzz targets cannot be built"
mkdir -p "$BUILD/probe"
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' >"$BUILD/probe/probe.cpp"
"$CXX" -fsanitize=fuzzer,address,undefined "$BUILD/probe/probe.cpp" -o "$BUILD/probe/probe" >/dev/null 2>&1 ||
  skip "clang's fuzzer runtime (libclang_rt.fuzzer, Debian package libclang-rt-dev) is not present"

zarvo_configure_native "$BUILD" -DCMAKE_CXX_COMPILER="$CXX" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DZARVO_BUILD_TESTS=OFF -DZARVO_FUZZ=ON
zarvo_build "$BUILD" --target fuzz_exif fuzz_id3 fuzz_reader fuzz_read fuzz_containers fuzz_seeds
SEEDS=$BUILD/fuzz/seeds
echo "fuzz: built $BUILD/fuzz/fuzz_exif, fuzz_id3, fuzz_reader, fuzz_read and fuzz_containers;" \
  "seeds: $(ls "$SEEDS/exif" | wc -l) Exif, $(ls "$SEEDS/id3" | wc -l) ID3, $(ls "$SEEDS/read" | wc -l) ZarvoRead," \
  "$(ls "$SEEDS/containers" | wc -l) containers"

# fuzz_read reads both kinds of file: both dictionaries.
cat "$ZARVO_ROOT/fuzz/exif.dict" "$ZARVO_ROOT/fuzz/id3.dict" >"$BUILD/read.dict"
dictionary() {  # target
  if [ "$1" = read ]; then
    echo "-dict=$BUILD/read.dict"
  elif [ -f "$ZARVO_ROOT/fuzz/$1.dict" ]; then
    echo "-dict=$ZARVO_ROOT/fuzz/$1.dict"
  fi
}

for target in exif id3 reader read containers; do
  echo "== fuzz_$target for $FUZZ_SECONDS s"
  mkdir -p "$BUILD/corpus/$target" "$BUILD/artifacts/$target"
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$BUILD/fuzz/fuzz_$target" -max_total_time="$FUZZ_SECONDS" -max_len=65536 -timeout=10 \
    -rss_limit_mb=2048 -malloc_limit_mb=128 -print_final_stats=1 \
    $(dictionary "$target") -artifact_prefix="$BUILD/artifacts/$target/" \
    "$BUILD/corpus/$target" "$SEEDS/$target" 2>"$BUILD/fuzz_$target.log" || {
      tail -n 60 "$BUILD/fuzz_$target.log"
      echo "fuzz_$target failed; the input is in $BUILD/artifacts/$target/" >&2
      exit 1
    }
  grep -E '^#[0-9]+' "$BUILD/fuzz_$target.log" | tail -n 1; grep -E '^stat::(number_of_executed_units|average_exec_per_sec)' "$BUILD/fuzz_$target.log" || true
done
