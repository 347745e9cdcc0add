"""The catalogue of a large collection: COUNT files made of the corpus's
photos and songs (hard links, or symbolic links where a hard link cannot be
made, 1000 a folder), scanned by zarvo-catalogue and loaded into SQLite.
It reports the database's bytes a file beside those of the database that
load wrote before its typed tables, and the time of load and of each query
of docs/catalogue.md on the database.

    /usr/bin/python3 catalogue_size_bench.py --corpus DIR --data DIR [--count N] [--workers N] [--tiny]

The earlier database is written by load as it stood at BEFORE_COMMIT (one
items table, every value as text, the (name, text) index over all of them),
taken from the clone's history and run on the same scan's parts, so the two
differ by what load stores and nothing else. Without the history (not a git
clone) that column is left out. The links are made once in DIR and reused;
the scan's parts and the databases go to a temporary folder in DIR, removed
at the end. Markdown goes to standard output."""
import argparse
import contextlib
import hashlib
import importlib
import json
import os
import platform
import re
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time
import types

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
PER_FOLDER = 1000
# load before it wrote photos and songs and stored long byte lists as BLOBs:
# the last commit before that change, once ZarvoRead had landed.
BEFORE_COMMIT = "d2523b8688a45d92265747f3b3390a05a362cde9"
# The queries the targets are judged on, by their heading in docs/catalogue.md.
TARGET_QUERIES = ("Photos by camera model", "Photos within a box of latitude and longitude", "Photos per year",
                  "Songs by artist, with album and track", "Songs without an artist")
QUERY_SECONDS = 1.0  # the most a query may take
SIZE_RATIO = 0.5  # the most bytes a file, against the earlier database
QUERY_ROUNDS = 3


def photos_and_songs(corpus):
    """The corpus's files that a reader reads (photos and MP3s), sorted."""
    import zarvo

    paths = sorted(os.path.join(top, name) for top, _, names in os.walk(corpus) for name in names)
    kept = []
    for path, tags in zip(paths, zarvo.read_many(paths)):
        tags = tags.tags if isinstance(tags, zarvo.Error) else tags
        if tags is not None and tags.reader is not None:
            kept.append(path)
    return kept


def link(source, target):
    try:
        os.link(source, target)
    except OSError:
        os.symlink(os.path.abspath(source), target)


def make_collection(data, sources, count):
    """count links to the sources in turn under data/files, unless a run with
    the same sources and count made them; the collection's root."""
    root = os.path.join(data, "files")
    marker = os.path.join(data, "COMPLETE")
    digest = hashlib.sha256("\n".join(sources).encode("utf-8", "surrogateescape")).hexdigest()
    wanted = "count %d sources %s" % (count, digest)
    with contextlib.suppress(OSError):
        with open(marker) as existing:
            if existing.read().strip() == wanted:
                return root
    shutil.rmtree(root, ignore_errors=True)
    with contextlib.suppress(FileNotFoundError):
        os.remove(marker)
    for number in range(count):
        folder = os.path.join(root, "f%04d" % (number // PER_FOLDER))
        if number % PER_FOLDER == 0:
            os.makedirs(folder)
        source = sources[number % len(sources)]
        link(source, os.path.join(folder, "%07d%s" % (number, os.path.splitext(source)[1].lower())))
    with open(marker, "w") as out:
        out.write(wanted + "\n")
    return root


def scan(root, out, workers):
    """Runs zarvo-catalogue scan; its seconds and the manifest's counts."""
    started = time.monotonic()
    subprocess.run([sys.executable, "-m", "zarvo.catalogue", "scan", root, "--out", out, "--workers", str(workers)],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=7200)
    seconds = time.monotonic() - started
    with open(os.path.join(out, "_manifest.json")) as source:
        return seconds, json.load(source)["counts"]


def earlier_load_module():
    """load as it stood at BEFORE_COMMIT, as a module of the installed
    package (so its relative imports find today's helpers), or None without
    the clone's history."""
    try:
        source = subprocess.run(["git", "-C", REPO, "show", BEFORE_COMMIT + ":python/zarvo/catalogue/load.py"],
                                check=True, capture_output=True, timeout=60).stdout
    except (OSError, subprocess.SubprocessError):
        return None
    module = types.ModuleType("zarvo.catalogue.load_before")
    module.__package__ = "zarvo.catalogue"
    exec(compile(source, "load.py at " + BEFORE_COMMIT, "exec"), module.__dict__)
    return module


def timed_load(module, out, database):
    """Loads the scan at out into database with module's load; its seconds."""
    started = time.monotonic()
    with contextlib.redirect_stderr(open(os.devnull, "w")):
        module.load(argparse.Namespace(dir=out, sqlite=database))
    return time.monotonic() - started


def table_bytes(database):
    """{table or index: bytes} from SQLite's dbstat, or {} where SQLite is
    built without it."""
    with contextlib.closing(sqlite3.connect(database)) as connection:
        try:
            rows = connection.execute("SELECT name, sum(pgsize) FROM dbstat GROUP BY name").fetchall()
        except sqlite3.Error:
            return {}
    return dict(rows)


def documented_queries(text):
    """The SQL blocks of a catalogue page, by the heading of their first line
    ("-- Photos by camera model")."""
    queries = {}
    for block in re.findall(r"```sql\n(.*?)```", text, re.S):
        first, _, _ = block.partition("\n")
        if first.startswith("-- "):
            queries[first[3:].strip()] = block
    return queries


def earlier_queries():
    """The queries of docs/catalogue.md at BEFORE_COMMIT, or {}."""
    try:
        text = subprocess.run(["git", "-C", REPO, "show", BEFORE_COMMIT + ":docs/catalogue.md"], check=True,
                              capture_output=True, timeout=60).stdout.decode("utf-8")
    except (OSError, subprocess.SubprocessError, UnicodeDecodeError):
        return {}
    return documented_queries(text)


def query_times(database, sql):
    """Seconds of each round of sql on a fresh connection, and its rows."""
    times = []
    for _ in range(QUERY_ROUNDS):
        with contextlib.closing(sqlite3.connect(database)) as connection:
            started = time.monotonic()
            rows = connection.execute(sql).fetchall()
            times.append(time.monotonic() - started)
    return times, len(rows)


def mib(size):
    return size / (1 << 20)


def print_sizes(files, now, before, now_parts, before_parts, tiny):
    print("| database | bytes | MiB | bytes a file | of the earlier |")
    print("|---|---:|---:|---:|---:|")
    if before is not None:
        print("| earlier load (%s) | %d | %.1f | %.0f | 1.00 |" % (BEFORE_COMMIT[:8], before, mib(before), before / files))
    ratio = "%.2f" % (now / before) if before else ""
    goal = "" if tiny or before is None else " (target ≤ %.2f)" % SIZE_RATIO
    print("| load now | %d | %.1f | %.0f | %s%s |" % (now, mib(now), now / files, ratio, goal))
    print()
    if now_parts:
        print("Where the bytes are (SQLite's dbstat, MiB):\n")
        print("| table or index | earlier | now |")
        print("|---|---:|---:|")
        for name in sorted(set(now_parts) | set(before_parts), key=lambda n: -max(now_parts.get(n, 0),
                                                                                   before_parts.get(n, 0))):
            shown = ["%.1f" % mib(parts[name]) if name in parts else "" for parts in (before_parts, now_parts)]
            print("| %s | %s | %s |" % (name, *shown))
        print()


def print_queries(database, queries, earlier_database, earlier, tiny):
    print("| query | rows | median s | slowest s | earlier database, its query: median s |")
    print("|---|---:|---:|---:|---:|")
    slowest = 0.0
    for name, sql in queries.items():
        times, rows = query_times(database, sql)
        then = ""
        if earlier_database is not None and name in earlier:
            then = "%.3f" % statistics.median(query_times(earlier_database, earlier[name])[0])
        if name in TARGET_QUERIES:
            slowest = max(slowest, max(times))
        print("| %s | %d | %.3f | %.3f | %s |" % (name, rows, statistics.median(times), max(times), then))
    print()
    goal = "" if tiny else " (target < %.1f s)" % QUERY_SECONDS
    print("The slowest of the queries judged (%s): %.3f s%s.\n" % (", ".join(TARGET_QUERIES), slowest, goal))


def main():
    options = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    options.add_argument("--corpus", required=True, help="the sample corpus (ZARVO_CORPUS_DIR)")
    options.add_argument("--data", required=True, help="where the links are made and the catalogue written")
    options.add_argument("--count", type=int, default=50000)
    options.add_argument("--workers", type=int, default=4, help="the scan's workers (default 4)")
    options.add_argument("--tiny", action="store_true", help="200 files on 2 workers: shows that it runs")
    args = options.parse_args()
    count, workers = (200, 2) if args.tiny else (args.count, args.workers)
    if not os.path.isdir(args.corpus):
        print("The catalogue's size: skipped, no corpus at %s (set ZARVO_CORPUS_DIR).\n" % args.corpus)
        return
    sources = photos_and_songs(args.corpus)
    os.makedirs(args.data, exist_ok=True)
    root = make_collection(args.data, sources, count)
    now_load = importlib.import_module("zarvo.catalogue.load")
    before_load = earlier_load_module()

    work = tempfile.mkdtemp(prefix="catalogue-size-", dir=args.data)
    try:
        out = os.path.join(work, "out")
        scan_seconds, counts = scan(root, out, workers)
        assert counts["files"] == count, "the scan read %d files of %d" % (counts["files"], count)
        now_db, before_db = os.path.join(work, "now.db"), os.path.join(work, "before.db")
        now_seconds = timed_load(now_load, out, now_db)
        before_seconds = timed_load(before_load, out, before_db) if before_load is not None else None
        before_db = before_db if before_load is not None else None

        photos = sum(1 for path in sources if not path.lower().endswith(".mp3"))
        print("#### zarvo-catalogue's database: %d files (the corpus's %d photos and %d songs in turn, %d a folder)\n"
              % (count, photos, len(sources) - photos, PER_FOLDER))
        print("Run %s on %s, %d processors; load average at the start %.2f; %d items. Scan on %d workers: %.1f s; "
              "load: %.1f s now%s.\n" %
              (time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()), platform.machine(), os.cpu_count(),
               os.getloadavg()[0], counts["items"], workers, scan_seconds, now_seconds,
               "" if before_seconds is None else ", %.1f s the earlier load" % before_seconds))
        if before_load is None:
            print("The earlier load is left out: no git history at %s.\n" % REPO)
        print_sizes(count, os.path.getsize(now_db), os.path.getsize(before_db) if before_db else None,
                    table_bytes(now_db), table_bytes(before_db) if before_db else {}, args.tiny)
        with open(os.path.join(REPO, "docs", "catalogue.md"), encoding="utf-8") as page:
            queries = documented_queries(page.read())
        missing = [name for name in TARGET_QUERIES if name not in queries]
        assert not missing, "docs/catalogue.md lacks the queries %s" % missing
        print_queries(now_db, queries, before_db, earlier_queries() if before_db else {}, args.tiny)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
