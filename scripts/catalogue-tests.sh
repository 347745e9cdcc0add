#!/usr/bin/env bash
# zarvo-catalogue's tests: the Python package installed with pip (and its
# console script) into BUILD_DIR/site, then python/catalogue_tests with
# Debian's interpreter, which starts local Dask clusters of two worker
# processes and stops them, and headless Chromium, which looks at the
# report (its screenshots go to BUILD_DIR/report-screenshots). The run is
# bounded in time.
#
#   bash scripts/catalogue-tests.sh [BUILD_DIR] [-- PYTEST ARGS...]
#
# Exit status 0 when the tests pass, anything else on a failure (Debian's
# interpreter and packages are installed first, or the script fails).
set -euo pipefail
source "$(dirname "$0")/common.sh"
zarvo_operands_only "$@"
build_dir=$ZARVO_BUILD_ROOT/catalogue
if [ $# -gt 0 ] && [ "$1" != -- ]; then build_dir=$1; shift; fi
[ "${1:-}" = -- ] && shift

zarvo_install_tools native python dask report
echo "== the Python package into $build_dir/site"
zarvo_install_python_package "$build_dir/site" "$build_dir/python-build"

echo "== zarvo-catalogue tests"
cd "$ZARVO_ROOT"
rm -rf "$build_dir/report-screenshots"
PATH=$build_dir/site/bin:$PATH PYTHONPATH=$build_dir/site PYTHONDONTWRITEBYTECODE=1 \
  ZARVO_REPORT_SHOTS=$build_dir/report-screenshots \
  timeout --kill-after=30 1200 "$ZARVO_PYTHON3" -m pytest -q -p no:cacheprovider python/catalogue_tests "$@"
