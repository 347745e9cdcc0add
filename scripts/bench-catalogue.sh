#!/usr/bin/env bash
# zarvo-catalogue's benchmark: scan on a local Dask cluster of 1 and 4
# workers beside zarvo-dump -j 4 on the same generated small files, and the
# cost of a file and of a task (python/bench/catalogue_bench.py); then the
# database of 50,000 copies of the corpus's photos and songs, its bytes a
# file against load's before its typed tables, and the time of each query
# of docs/catalogue.md (python/bench/catalogue_size_bench.py). Markdown
# to the terminal and to BUILD_DIR/catalogue-results.md. scripts/bench.sh
# runs it after its own tables.
#
#   bash scripts/bench-catalogue.sh             100,000 files, 3 rounds; a database of 50,000
#   bash scripts/bench-catalogue.sh --tiny      200 files, 1 and 2 workers, one round, a database of 200:
#                                               shows that it runs
#   options: --count N, --rounds N, --data DIR (where the files are written once and reused;
#            default BUILD_DIR/data), --build-dir DIR (default build/bench-catalogue),
#            --site DIR (the Python package installed there already; else it is installed)
set -euo pipefail
source "$(dirname "$0")/common.sh"

build_dir=$ZARVO_BUILD_ROOT/bench-catalogue
data=
site=
bench_args=()
size_args=()  # of the database's measure: --tiny only
while [ $# -gt 0 ]; do
  case $1 in
    --tiny) bench_args+=(--tiny); size_args=(--tiny) ;;
    --count|--rounds) bench_args+=("$1" "${2:?$1 needs a number}"); shift ;;
    --data) data=${2:?--data needs a directory}; shift ;;
    --build-dir) build_dir=${2:?--build-dir needs a directory}; shift ;;
    --site) site=${2:?--site needs a directory}; shift ;;
    -h|--help) zarvo_usage 0 ;;
    *) zarvo_usage ;;
  esac
  shift
done
data=${data:-$build_dir/data}

zarvo_install_tools native python dask
echo "== building zarvo-dump in $build_dir/native" >&2
zarvo_configure_native "$build_dir/native" -DCMAKE_BUILD_TYPE=Release -DZARVO_BUILD_TESTS=OFF
zarvo_build "$build_dir/native" --target zarvo-dump
if [ -z "$site" ]; then
  site=$build_dir/python-site
  zarvo_install_python_package "$site" "$build_dir/python-build" >&2
fi

mkdir -p "$data"
{
  PYTHONPATH=$site "$ZARVO_PYTHON3" "$ZARVO_ROOT/python/bench/catalogue_bench.py" \
    --data "$data" --dump "$build_dir/native/tools/zarvo-dump" "${bench_args[@]}"
  PYTHONPATH=$site "$ZARVO_PYTHON3" "$ZARVO_ROOT/python/bench/catalogue_size_bench.py" \
    --corpus "$ZARVO_CORPUS_DIR" --data "$build_dir/size-data" "${size_args[@]}"
} | tee "$build_dir/catalogue-results.md"
