#!/usr/bin/env bash
# The benchmark: Zarvo beside libexif, exiv2, TagLib and libid3tag, and the
# I/O floor, on the corpus's real files and on generated sets. Installs the
# peers' Debian packages when missing, writes the sets, builds zarvo-bench
# and runs it; then the Python package beside the C library and the Python
# peers on the same sets (python/bench/zarvo_python_bench.py), and
# zarvo-catalogue on Dask beside zarvo-dump -j (scripts/bench-catalogue.sh);
# with --tiny also read_many beside ZarvoReadBatch
# (python/bench/read_many_bench.py --tiny).
# The tables (Markdown) go to the terminal and to BUILD_DIR/results.md.
#
#   bash scripts/bench.sh                 full run: 2000 files a set, 7 rounds
#   bash scripts/bench.sh --tiny          20 files a set, one pass, no targets: shows that it works
#   bash scripts/bench.sh --cold          the page cache dropped before every timed pass
#   options: --count N (files a set), --rounds N, --build-dir DIR (default build/bench),
#            -- ARGS... (more options of `zarvo-bench run`, e.g. --workloads camera-jpeg,id3-cover)
set -euo pipefail
source "$(dirname "$0")/common.sh"

tiny=0
cold=0
count=2000
rounds=7
build_dir=$ZARVO_BUILD_ROOT/bench
run_args=()
command_line="bash scripts/bench.sh${*:+ $*}"
while [ $# -gt 0 ]; do
  case $1 in
    --tiny) tiny=1 ;;
    --cold) cold=1 ;;
    --count) count=${2:?--count needs a number}; shift ;;
    --rounds) rounds=${2:?--rounds needs a number}; shift ;;
    --build-dir) build_dir=${2:?--build-dir needs a directory}; shift ;;
    --) shift; run_args=("$@"); break ;;
    -h|--help) zarvo_usage 0 ;;
    *) zarvo_usage ;;
  esac
  shift
done

zarvo_install_tools native
# A peer whose package cannot be installed is left out of the comparison.
zarvo_install_tools bench || echo "Going on without them: the benchmark says which peers it leaves out."

if [ "$tiny" = 1 ]; then
  count=20
  data_dir=$build_dir/data-tiny
  # Targets are judged on a full run only.
  run_args=(--rounds 1 --min-visits 0 --strace-files 10 --probe-files 20 --max-threads 2 --no-targets
            "${run_args[@]}")
else
  data_dir=$build_dir/data
  # The collection's cold table drops the page cache before every pass (as
  # root; it says it skipped them otherwise).
  run_args=(--rounds "$rounds" --cold-table "${run_args[@]}")
fi

if [ "$cold" = 1 ]; then
  if ! { sync && echo 3 >/proc/sys/vm/drop_caches; } 2>/dev/null; then
    echo "Cannot drop the page cache on this machine (writing /proc/sys/vm/drop_caches needs root" \
         "outside a container): no cold-cache run. Run without --cold for the warm-cache one." >&2
    exit 1
  fi
  run_args=(--drop-caches "${run_args[@]}")
fi

echo "== building zarvo-bench in $build_dir/build" >&2
zarvo_logged "$build_dir/build/configure.log" \
  cmake -S "$ZARVO_ROOT/bench" -B "$build_dir/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZARVO_CORPUS_DIR="$ZARVO_CORPUS_DIR"
zarvo_build "$build_dir/build" --target zarvo-bench zarvo zarvo-bench-loop
bench=$build_dir/build/zarvo-bench

# About 5 MiB a camera JPEG and a cover MP3, under 1 MiB the other MP3s.
need_mib=$((count * 11))
mkdir -p "$data_dir"
free_mib=$(df -Pm "$data_dir" | awk 'NR == 2 { print $4 }')
written=$(cat "$data_dir"/*/COMPLETE 2>/dev/null | grep -c " count $count\$" || true)
if [ "$written" -lt 4 ] && [ "$free_mib" -lt "$need_mib" ]; then
  echo "The generated sets need about $need_mib MiB in $data_dir, $free_mib MiB are free: use --count." >&2
  exit 1
fi
"$bench" generate --data "$data_dir" --count "$count" >&2

echo "== running (the tables follow)" >&2
results=$build_dir/results.md
if [ "$tiny" = 1 ]; then results=$build_dir/results-tiny.md; fi
{
  echo "Produced by \`$command_line\`:"
  echo
  "$bench" run --corpus "$ZARVO_CORPUS_DIR" --data "$data_dir" "${run_args[@]}"
} | tee "$results"

echo "== the Python package beside the C library (the tables follow)" >&2
zarvo_install_tools python
zarvo_install_tools python-bench ||
  echo "Going on without them: the Python benchmark says which peers it leaves out." >&2
site=$build_dir/python-site
zarvo_install_python_package "$site" "$build_dir/python-build" >&2
python_args=(--data "$data_dir" --count "$count" --rounds "$rounds" --libzarvo "$build_dir/build/zarvo/libzarvo.so"
             --library-loop "$build_dir/build/libzarvo-bench-loop.so")
if [ "$tiny" = 1 ]; then python_args+=(--tiny); fi
PYTHONPATH="$site" "$ZARVO_PYTHON3" "$ZARVO_ROOT/python/bench/zarvo_python_bench.py" "${python_args[@]}" |
  tee -a "$results"

# read_many beside ZarvoReadBatch over the collection that zarvo-bench run
# wrote; only a smoke run here: the full one is
# python/bench/read_many_bench.py, run on its own.
if [ "$tiny" = 1 ]; then
  echo "== read_many beside ZarvoReadBatch (the tables follow)" >&2
  PYTHONPATH="$site" "$ZARVO_PYTHON3" "$ZARVO_ROOT/python/bench/read_many_bench.py" --tiny \
    --data "$data_dir/collection" --library-loop "$build_dir/build/libzarvo-bench-loop.so" | tee -a "$results"
fi

echo "== zarvo-catalogue on Dask beside zarvo-dump -j (the tables follow)" >&2
catalogue_args=(--build-dir "$build_dir/catalogue" --site "$site")
if [ "$tiny" = 1 ]; then catalogue_args+=(--tiny); fi
bash "$ZARVO_ROOT/scripts/bench-catalogue.sh" "${catalogue_args[@]}" | tee -a "$results"
echo "== tables written to $results" >&2
