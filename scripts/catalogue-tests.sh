#!/usr/bin/env bash
# zarvo-catalogue's tests: installs Dask, pytest and the build tools from
# Debian when missing, the Python package (with its console script) into a
# scratch folder, and runs python/catalogue_tests with Debian's python3.
# The tests start local clusters of two worker processes and stop them;
# the run is bounded in time.
#
#   bash scripts/catalogue-tests.sh [PYTEST ARGS...]
set -euo pipefail
source "$(dirname "$0")/common.sh"
zarvo_install_catalogue_tools
target=$ZARVO_BUILD_ROOT/catalogue/site
echo "== the Python package into $target"
zarvo_install_python_package "$target" "$ZARVO_BUILD_ROOT/catalogue/build"

echo "== zarvo-catalogue tests"
cd "$ZARVO_ROOT"
PATH=$target/bin:$PATH PYTHONPATH=$target PYTHONDONTWRITEBYTECODE=1 \
  timeout --kill-after=30 1200 /usr/bin/python3 -m pytest -q -p no:cacheprovider python/catalogue_tests "$@"
