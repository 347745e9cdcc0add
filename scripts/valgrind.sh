#!/usr/bin/env bash
# Runs the test suite once under valgrind's memcheck: every test program of
# the native build (the GoogleTest suites and the C header program), and the
# library host of the exiftool comparison. Any invalid access, any use of
# uninitialised memory and any leak (definite, indirect or possible) fails
# the run.
#
#   scripts/valgrind.sh [build-dir]     (default: $ZARVO_BUILD_ROOT/valgrind)
set -euo pipefail
source "$(dirname "$0")/common.sh"
zarvo_operands_only "$@"
BUILD=${1:-$ZARVO_BUILD_ROOT/valgrind}

zarvo_install_tools native test
zarvo_build_native "$BUILD"

# The resource tests replace operator new in their own program to count
# allocations; valgrind must leave that replacement in place.
VALGRIND=(valgrind --tool=memcheck --error-exitcode=99 --leak-check=full
          --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible
          --soname-synonyms=somalloc=nouserintercepts --track-origins=yes --quiet)

# The tests of ctest whose command is a program of the build (not a script,
# nor an interpreter such as python3 running one).
build_real=$(cd "$BUILD" && pwd -P)
mapfile -t programs < <(ctest --test-dir "$BUILD" --show-only=json-v1 | "$ZARVO_PYTHON3" -c '
import json, os, sys
build = sys.argv[1] + os.sep
for test in json.load(sys.stdin)["tests"]:
    command = test.get("command") or []
    if (command and os.path.realpath(command[0]).startswith(build)
            and open(command[0], "rb").read(4) == b"\x7fELF"):
        print(test["name"] + "\t" + "\t".join(command))
' "$build_real")
[ ${#programs[@]} -gt 0 ] || { echo "no test programs found in $BUILD" >&2; exit 1; }

failed=0
for line in "${programs[@]}"; do
  IFS=$'\t' read -r -a fields <<<"$line"
  name=${fields[0]}
  echo "== valgrind: $name"
  if ! (cd "$BUILD" && "${VALGRIND[@]}" "${fields[@]:1}" >"$BUILD/valgrind-$name.log" 2>&1); then
    tail -n 60 "$BUILD/valgrind-$name.log"
    echo "valgrind: $name failed (log: $BUILD/valgrind-$name.log)" >&2
    failed=1
  fi
done

# The comparison with exiftool, with the library's host under valgrind.
if [ -x "$BUILD/tests/reference/zarvo_reference_dump" ]; then
  echo "== valgrind: zarvo_reference_exiftool"
  status=0
  ZARVO_TEST_WRAPPER="${VALGRIND[*]}" "$ZARVO_PYTHON3" "$ZARVO_ROOT/tests/reference/compare_with_exiftool.py" \
    --dump "$BUILD/tests/reference/zarvo_reference_dump" --corpus "$ZARVO_CORPUS_DIR" \
    >"$BUILD/valgrind-reference.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
    tail -n 40 "$BUILD/valgrind-reference.log"
    failed=1
  fi
  grep "files compared" "$BUILD/valgrind-reference.log" || true
fi

[ "$failed" -eq 0 ] && echo "== valgrind: no invalid access, no leak"
exit "$failed"
