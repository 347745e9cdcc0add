#!/usr/bin/env bash
# Builds zarvo-dump (and the library it uses) in build/native, then dumps the
# files given, or the bundled samples when no argument is given.
#
#   bash scripts/dump.sh [OPTION]... [PATH]...
#
# The options are zarvo-dump's (docs/zarvo-dump.md, or zarvo-dump --help once
# it is built); --help as the first argument shows this instead.
set -euo pipefail
source "$(dirname "$0")/common.sh"
case ${1:-} in -h|--help) zarvo_usage 0 ;; esac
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
