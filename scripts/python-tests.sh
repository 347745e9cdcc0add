#!/usr/bin/env bash
# The Python package as a user installs it: pip builds it from this tree,
# offline and without build isolation, into a temporary target, for
# Debian's /usr/bin/python3; then its tests run against that copy, beside
# the zarvo-dump of a native build; the batch reader also under
# ThreadSanitizer.
#
#   bash scripts/python-tests.sh [BUILD_DIR]
#
# Exit status 0 when the tests pass, anything else on a failure (Debian's
# interpreter and packages are installed first, or the script fails).
set -euo pipefail
source "$(dirname "$0")/common.sh"
zarvo_operands_only "$@"
build_dir=${1:-$ZARVO_BUILD_ROOT/python}
python=$ZARVO_PYTHON3

zarvo_install_tools native python

# zarvo-dump, whose output the tests compare with.
zarvo_build_native "$build_dir/native" -DZARVO_BUILD_TESTS=OFF

target=$(mktemp -d)
trap 'rm -rf "$target"' EXIT
zarvo_install_python_package "$target/site" "$target/build"

cd "$target"
PYTHONPATH="$target/site" ZARVO_DUMP="$build_dir/native/tools/zarvo-dump" PYTHONDONTWRITEBYTECODE=1 \
  "$python" -m pytest -q -p no:cacheprovider "$ZARVO_ROOT/python/tests"

# The batch reader's threads and those that pack the catalogue's parts
# under ThreadSanitizer: the package built again with it, its run-time
# loaded first (with the C++ run-time, whose exceptions it intercepts),
# since the interpreter is not built with it.
CFLAGS="-fsanitize=thread -g -O1" LDFLAGS="-fsanitize=thread" \
  zarvo_install_python_package "$target/tsan-site" "$target/tsan-build"
LD_PRELOAD="$(g++ -print-file-name=libtsan.so) $(g++ -print-file-name=libstdc++.so.6)" \
  TSAN_OPTIONS="halt_on_error=1 report_signal_unsafe=0" ZARVO_SANITIZED=1 \
  PYTHONPATH="$target/tsan-site" ZARVO_DUMP="$build_dir/native/tools/zarvo-dump" PYTHONDONTWRITEBYTECODE=1 \
  "$python" -m pytest -q -p no:cacheprovider "$ZARVO_ROOT/python/tests/test_read_many.py" \
  "$ZARVO_ROOT/python/tests/test_memory.py" "$ZARVO_ROOT/python/tests/test_pack_part.py"
