#!/usr/bin/env bash
# Builds the library and zarvo-dump, then dumps the files given, or the
# bundled samples.
set -euo pipefail
source "$(dirname "$0")/common.sh"
zarvo_install_native_tools
if [ ! -x "$ZARVO_BUILD_ROOT/native/tools/zarvo-dump" ]; then
  echo "Building the library, zarvo-dump and the tests into $ZARVO_BUILD_ROOT/native (the first run only)" >&2
fi
zarvo_build_native "$ZARVO_BUILD_ROOT/native"
if [ $# -eq 0 ]; then
  set -- "$ZARVO_ROOT"/samples/sample.mp3 "$ZARVO_ROOT"/samples/sample.jpg
fi
exec "$ZARVO_BUILD_ROOT/native/tools/zarvo-dump" "$@"
