#!/usr/bin/python3
"""zarvo.read_many over a collection, beside the library's own batch entry
point on the same paths, and beside the read_many of another version of the
package.

    /usr/bin/python3 read_many_bench.py --library-loop PATH [--data DIR]
                     [--before-site DIR] [--rounds N] [--passes N]
                     [--threads N] [--cold] [--tiny]

DIR is zarvo-bench's collection (default build/bench/data/collection, where
scripts/bench.sh has zarvo-bench write it): photo/
and mp3-1mib/, in folders of 100. A warm pass reads every file of a set
--passes times over (default 10: 20,000 reads of 2,000 files); the page
cache is warmed by one untimed pass of every reader first.

Readers, on --threads threads (default: one a processor this process may
run on, read_many's own default):
- read_many counting: the results taken and counted, nothing touched;
- read_many touching: every value of every Tags made a Python object
  (`for name, value in tags.pairs()`);
- both again with batch=True;
- ZarvoReadBatch called from C++ (ZarvoBenchBatchLoop of
  libzarvo-bench-loop.so, through ctypes, without the interpreter's lock):
  its items counted on the caller's thread;
- with --before-site, the read_many readers of the package found in that
  folder (two zarvo packages cannot share one interpreter).

Each package's readers run in a child interpreter of their own, which this
one drives pass by pass, so that the passes of all interleave and no
reader shares its process with another's threads and memory.

Rounds interleave every reader, their order rotating; files/s is the median
of a reader's passes, each ratio the median of the ratios of the passes of
one round. --cold drops the page cache (`sync; echo 3 >
/proc/sys/vm/drop_caches`, root only; said skipped otherwise) before every
pass, and a cold pass reads each file of a set once. --tiny reads 20 files
a set once, in one round: it shows that the script works.
"""

import argparse
import ctypes
import glob
import json
import os
import platform
import statistics
import subprocess
import sys
import time

DEFAULT_DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "build", "bench", "data", "collection")
SETS = [("photo", "real phone JPEG, 1.9 MB"), ("mp3-1mib", "real MP3 of 1 MiB")]
TINY_FILES = 20


# ---- The read_many readers: run here, or in the child for --before-site ----


def counting(zarvo, paths, threads, batch):
    options = {"batch": True} if batch else {}
    return sum(1 for result in zarvo.read_many(paths, threads=threads, **options) if type(result) is zarvo.Tags)


def touching(zarvo, paths, threads, batch):
    options = {"batch": True} if batch else {}
    # zarvo 0.1's Tags gives its (name, value) pairs when iterated; later
    # ones through pairs(), iterating giving Items.
    pairs = (lambda tags: tags.pairs()) if hasattr(zarvo.Tags, "pairs") else (lambda tags: tags)
    good = 0
    total = 0
    for result in zarvo.read_many(paths, threads=threads, **options):
        if type(result) is zarvo.Tags:
            for _name, value in pairs(result):
                total += len(value or b"")
            good += 1
    return good


PYTHON_READERS = {
    "counting": (counting, False),
    "touching": (touching, False),
    "counting, batch=True": (counting, True),
    "touching, batch=True": (touching, True),
}


def has_batch(zarvo):
    """Whether this version's read_many takes batch=."""
    try:
        for _ in zarvo.read_many([], batch=True):
            pass
        return True
    except TypeError:
        return False


def timed_python(zarvo, name, paths, threads):
    run, batch = PYTHON_READERS[name]
    start = time.perf_counter()
    good = run(zarvo, paths, threads, batch)
    return time.perf_counter() - start, good


def serve():
    """The child of --before-site: reads one JSON request a line on stdin
    ({"set": ..., "reader": ...}, or {"paths": {set: [...]}} first) and
    answers [seconds, files read well] a line."""
    import zarvo

    paths = {}
    print(json.dumps({"version": zarvo.__version__, "batch": has_batch(zarvo)}), flush=True)
    for line in sys.stdin:
        request = json.loads(line)
        if "paths" in request:
            paths = {name: [os.fsencode(p) for p in given] for name, given in request["paths"].items()}
            print(json.dumps(True), flush=True)
            continue
        seconds, good = timed_python(zarvo, request["reader"], paths[request["set"]], request["threads"])
        print(json.dumps([seconds, good]), flush=True)
    return 0


class Child:
    """The read_many of a package, in a child interpreter: the package
    this interpreter imports (site None), or the one in another folder.
    Both run in children alike, so that neither shares its process with
    the other readers' memory and threads."""

    def __init__(self, site, paths_by_set):
        environment = dict(os.environ, PYTHONDONTWRITEBYTECODE="1")
        if site is not None:
            environment["PYTHONPATH"] = site
        self.child = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--serve"], stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE, text=True, env=environment)
        hello = self.ask(None)
        self.version, self.batch = hello["version"], hello["batch"]
        self.ask({"paths": {name: [os.fsdecode(p) for p in paths] for name, paths in paths_by_set.items()}})

    def ask(self, request):
        if request is not None:
            self.child.stdin.write(json.dumps(request) + "\n")
            self.child.stdin.flush()
        line = self.child.stdout.readline()
        if not line:
            raise RuntimeError("the child interpreter of --before-site ended")
        return json.loads(line)

    def reader(self, set_name, name, threads):
        def run():
            seconds, good = self.ask({"set": set_name, "reader": name, "threads": threads})
            return seconds, good

        return run

    def close(self):
        self.child.stdin.close()
        self.child.wait()


# ---- The batch entry point from C++ ----


class BatchLoop:
    def __init__(self, path):
        self.lib = ctypes.CDLL(path)
        self.lib.ZarvoBenchBatchLoop.restype = ctypes.c_int32
        self.lib.ZarvoBenchBatchLoop.argtypes = [
            ctypes.POINTER(ctypes.c_char_p), ctypes.c_size_t, ctypes.c_uint, ctypes.POINTER(ctypes.c_double),
            ctypes.POINTER(ctypes.c_uint64), ctypes.POINTER(ctypes.c_size_t)]

    def reader(self, paths, threads):
        array = (ctypes.c_char_p * len(paths))(*paths)

        def run():
            seconds, items, good = ctypes.c_double(), ctypes.c_uint64(), ctypes.c_size_t()
            result = self.lib.ZarvoBenchBatchLoop(array, len(paths), threads, ctypes.byref(seconds),
                                                  ctypes.byref(items), ctypes.byref(good))
            if result != 0:
                raise RuntimeError(f"ZarvoReadBatch gave {result}")
            return seconds.value, good.value

        return run


# ---- Measuring ----


def drop_page_cache():
    """True when the page cache was dropped."""
    try:
        os.sync()
        with open("/proc/sys/vm/drop_caches", "w") as control:
            control.write("3\n")
        return True
    except OSError:
        return False


def measure(readers, rounds, before_pass):
    """{name: [seconds of each round]}, {name: files read well}."""
    seconds = {name: [] for name, _ in readers}
    good = {}
    for round_index in range(rounds):
        shift = round_index % len(readers)
        for name, run in readers[shift:] + readers[:shift]:
            before_pass()
            elapsed, good[name] = run()
            seconds[name].append(elapsed)
    return seconds, good


def median_ratio(numerator, denominator):
    return statistics.median(a / b for a, b in zip(numerator, denominator))


def shown(value):
    return f"{value:.0f}" if value >= 100 else f"{value:.3g}"


def files_of(data, set_name, limit):
    paths = sorted(glob.glob(os.path.join(data, set_name, "*", "*")))
    return [os.fsencode(p) for p in paths[:limit] if os.path.isfile(p)]


def report(set_name, description, reads, files, seconds, good, comparisons):
    print(f"#### {set_name}: {files} copies of a {description}, {reads} reads a pass\n")
    print("| reader | files/s | µs a file | files read well |")
    print("|---|---:|---:|---:|")
    for name, passes in seconds.items():
        files_per_second = reads / statistics.median(passes)
        print(f"| {name} | {shown(files_per_second)} | {1e6 / files_per_second:.2f} | {good[name]} / {reads} |")
    print()
    shown_any = False
    for label, faster, slower in comparisons:
        if faster in seconds and slower in seconds:
            if not shown_any:
                print("| ratio (files/s of the first ÷ the second, median of rounds) | × |")
                print("|---|---:|")
                shown_any = True
            print(f"| {label} | {median_ratio(seconds[slower], seconds[faster]):.2f} |")
    if shown_any:
        print()


def comparisons_of(before_version):
    rows = [("read_many counting ÷ ZarvoReadBatch from C++", "read_many counting", "ZarvoReadBatch from C++"),
            ("read_many batch=True counting ÷ ZarvoReadBatch from C++", "read_many counting, batch=True",
             "ZarvoReadBatch from C++"),
            ("read_many batch=True ÷ default, counting", "read_many counting, batch=True", "read_many counting"),
            ("read_many batch=True ÷ default, touching", "read_many touching, batch=True", "read_many touching")]
    if before_version is not None:
        for name in PYTHON_READERS:
            rows.append((f"read_many {name} ÷ before's", f"read_many {name}",
                         f"before (zarvo {before_version}): read_many {name}"))
        rows.append((f"read_many counting, batch=True ÷ before's default",
                     "read_many counting, batch=True", f"before (zarvo {before_version}): read_many counting"))
        rows.append((f"read_many touching, batch=True ÷ before's default",
                     "read_many touching, batch=True", f"before (zarvo {before_version}): read_many touching"))
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--data", default=DEFAULT_DATA, help=f"zarvo-bench's collection (default {DEFAULT_DATA})")
    parser.add_argument("--library-loop", help="libzarvo-bench-loop.so (zarvo-bench's build), for ZarvoReadBatch")
    parser.add_argument("--before-site", help="a folder holding another zarvo package, to compare with")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--passes", type=int, default=10, help="reads of every file in a warm pass (default 10)")
    parser.add_argument("--threads", type=int, default=0, help="threads (default: one a processor)")
    parser.add_argument("--cold", action="store_true", help="the page cache dropped before every pass (root)")
    parser.add_argument("--tiny", action="store_true", help=f"{TINY_FILES} files a set, one pass, one round")
    parser.add_argument("--serve", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.serve:
        return serve()

    import zarvo

    threads = args.threads or len(os.sched_getaffinity(0))
    limit = TINY_FILES if args.tiny else None
    passes = 1 if args.tiny or args.cold else args.passes
    rounds = 1 if args.tiny else args.rounds
    before_pass = lambda: None  # noqa: E731
    cold_note = ""
    if args.cold:
        if drop_page_cache():
            before_pass = drop_page_cache
            cold_note = "cold: the page cache dropped before every pass"
        else:
            cold_note = ("cold asked, but the page cache could not be dropped (root needed): skipped, "
                         "these passes are warm")
            print(f"({cold_note})\n", file=sys.stderr)

    files_by_set = {}
    for set_name, _description in SETS:
        files = files_of(args.data, set_name, limit)
        if files:
            files_by_set[set_name] = files
        else:
            print(f"(no files in {os.path.join(args.data, set_name)}: {set_name} left out; "
                  "zarvo-bench collection writes the sets)\n")
    if not files_by_set:
        return 0
    paths_by_set = {name: files * passes for name, files in files_by_set.items()}

    now = Child(None, paths_by_set)
    before = Child(args.before_site, paths_by_set) if args.before_site else None
    loop = BatchLoop(args.library_loop) if args.library_loop and os.path.exists(args.library_loop) else None
    if args.library_loop and loop is None:
        print(f"({args.library_loop} is missing: ZarvoReadBatch from C++ left out)\n")

    print("### read_many over the collection, beside ZarvoReadBatch from C++\n")
    print(f"- Run {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}, {os.cpu_count()} processors, "
          f"{threads} threads; load average at the start {os.getloadavg()[0]:.2f}; Python "
          f"{platform.python_version()}, zarvo {zarvo.__version__}"
          f"{f', and zarvo {before.version} from {args.before_site}' if before else ''}.")
    print(f"- {rounds} rounds, the readers interleaved, their order rotating; files/s from the median pass, "
          f"each ratio the median of the ratios of one round's passes; {cold_note or 'warm'}.")
    print("- Counting: each result taken and counted; touching: every value of a Tags made a Python object "
          "(`tags.pairs()`); ZarvoReadBatch from C++: every item counted on the caller's thread.\n")

    descriptions = dict(SETS)
    try:
        for set_name, paths in paths_by_set.items():
            readers = [(f"read_many {name}", now.reader(set_name, name, threads)) for name in PYTHON_READERS]
            if loop is not None:
                readers.append(("ZarvoReadBatch from C++", loop.reader(paths, threads)))
            if before is not None:
                for name, (_run, batch) in PYTHON_READERS.items():
                    if batch and not before.batch:
                        continue
                    readers.append((f"before (zarvo {before.version}): read_many {name}",
                                    before.reader(set_name, name, threads)))
            if not args.cold:
                for _name, run in readers:  # untimed: the files in the page cache, the code warm
                    run()
            seconds, good = measure(readers, rounds, before_pass)
            report(set_name, descriptions[set_name], len(paths), len(files_by_set[set_name]), seconds, good,
                   comparisons_of(before.version if before else None))
    finally:
        now.close()
        if before is not None:
            before.close()
    print(f"- Load average at the end {os.getloadavg()[0]:.2f}.\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
