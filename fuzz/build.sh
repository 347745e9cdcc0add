#!/usr/bin/env bash
# Builds the libFuzzer targets fuzz_exif, fuzz_id3 and fuzz_reader with
# clang, apart from the CMake build, and writes their seed corpora:
#
#   fuzz/build.sh [build-dir]      (default: $ZARVO_BUILD_ROOT/fuzz)
#
# Leaves the three programs in <build-dir> and the seeds in
# <build-dir>/seeds/{exif,id3,reader}. Exits 3, with a message, when clang or
# its fuzzer runtime is missing.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${1:-${ZARVO_BUILD_ROOT:-$ROOT/build}/fuzz}
CXX=${ZARVO_FUZZ_CXX:-clang++}
CORPUS=${ZARVO_CORPUS_DIR:-$ROOT/../shared/corpus}

if ! command -v "$CXX" >/dev/null 2>&1; then
  echo "fuzz: $CXX is not installed, so the fuzz targets cannot be built" >&2
  exit 3
fi
mkdir -p "$BUILD/obj"
probe="$BUILD/obj/probe"
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' >"$probe.cpp"
if ! "$CXX" -fsanitize=fuzzer,address,undefined "$probe.cpp" -o "$probe" >/dev/null 2>&1; then
  echo "fuzz: clang's fuzzer runtime (libclang_rt.fuzzer, Debian package libclang-rt-dev) is not present" >&2
  exit 3
fi

SANITIZE=(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
FLAGS=(-std=c++17 -O1 -g -Wall -Wextra -DZARVO_BUILDING
       -I"$ROOT/include" -I"$ROOT/src" -I"$ROOT/platform")
SOURCES=(src/Zarvo.cpp src/Global.cpp src/EncodeTransform.cpp src/Mp3Id3.cpp src/Exif.cpp
         src/ExifFormat.cpp src/FileReader.cpp src/Values.cpp
         platform/Posix.cpp platform/OleAutomation.cpp platform/Ansi1252.cpp)

# The library with coverage instrumentation, compiled in parallel.
objects=()
pids=()
for source in "${SOURCES[@]}"; do
  object="$BUILD/obj/$(basename "${source%.cpp}").o"
  objects+=("$object")
  "$CXX" "${FLAGS[@]}" "${SANITIZE[@]}" -fsanitize=fuzzer-no-link -c "$ROOT/$source" -o "$object" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done

pids=()
for target in fuzz_exif fuzz_id3 fuzz_reader; do
  "$CXX" "${FLAGS[@]}" "${SANITIZE[@]}" -fsanitize=fuzzer "$ROOT/fuzz/$target.cpp" "${objects[@]}" \
    -o "$BUILD/$target" &
  pids+=($!)
done
"$CXX" -std=c++17 -O1 -I"$ROOT/include" -I"$ROOT/tests/support" "$ROOT/fuzz/make_seeds.cpp" \
  -o "$BUILD/make_seeds"
for pid in "${pids[@]}"; do wait "$pid"; done

rm -rf "$BUILD/seeds"
"$BUILD/make_seeds" "$BUILD/seeds/exif" "$BUILD/seeds/id3" "$CORPUS" "$ROOT/tests/regressions"
mkdir -p "$BUILD/seeds/reader"  # the reader's inputs are operations; it starts from nothing
echo "fuzz: built $BUILD/fuzz_exif, $BUILD/fuzz_id3 and $BUILD/fuzz_reader;" \
  "seeds: $(ls "$BUILD/seeds/exif" | wc -l) Exif, $(ls "$BUILD/seeds/id3" | wc -l) ID3"
