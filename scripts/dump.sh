#!/usr/bin/env bash
# Builds zarvo-dump (and the library it uses), then dumps the files given, or the
# bundled samples.
set -euo pipefail
source "$(dirname "$0")/common.sh"
# Only the dump goes to standard output.
zarvo_install_tools native >&2
dump=$ZARVO_BUILD_ROOT/native/tools/zarvo-dump
if [ ! -x "$dump" ]; then
  echo "Building zarvo-dump in $ZARVO_BUILD_ROOT/native (first run, a few seconds) ..." >&2
fi
zarvo_configure_native "$ZARVO_BUILD_ROOT/native"
zarvo_build "$ZARVO_BUILD_ROOT/native" --target zarvo-dump
if [ $# -eq 0 ]; then
  set -- "$ZARVO_ROOT"/samples/sample.mp3 "$ZARVO_ROOT"/samples/sample.jpg
fi
exec "$dump" "$@"
