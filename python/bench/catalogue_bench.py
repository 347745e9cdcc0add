"""zarvo-catalogue's benchmark: scan on a local cluster of 1 and 4 workers
beside zarvo-dump -j 4 on the same generated files, and the cost of a file
and of a task, from which the time of a larger collection follows; then a
one-worker scan of the photo set (copies of a real phone photo of the
corpus, 100 a folder) and the cost of one of its records in a task.

    /usr/bin/python3 catalogue_bench.py --data DIR --dump ZARVO_DUMP [--count N] [--rounds N] [--tiny]

The files (copies of the sample JPEG and MP3 in turn, 1000 a folder) are
written once to DIR and reused. Markdown goes to standard output."""
import argparse
import contextlib
import json
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
PER_FOLDER = 1000
CORPUS = os.environ.get("ZARVO_CORPUS_DIR") or os.path.join(REPO, "..", "shared", "corpus")
PHOTO = os.path.join("jpeg", "exif-samples", "jpg", "hdr", "iphone_hdr_NO.jpg")
PHOTOS_PER_FOLDER = 100


def made_once(data, name, count, make):
    """data/name, made by make(root, count) unless a run with that count
    made it."""
    marker = os.path.join(data, name.upper() + "-COMPLETE")
    root = os.path.join(data, name)
    with contextlib.suppress(OSError):
        with open(marker) as source:
            if source.read().strip() == "count %d" % count:
                return root
    shutil.rmtree(root, ignore_errors=True)
    make(root, count)
    with open(marker, "w") as out:
        out.write("count %d\n" % count)
    return root


def generate(data, count):
    """count files under data/files: the sample JPEG and MP3 in turn."""
    samples = [open(os.path.join(REPO, "samples", name), "rb").read() for name in ("sample.jpg", "sample.mp3")]

    def make(root, count):
        for number in range(count):
            folder = os.path.join(root, "f%04d" % (number // PER_FOLDER))
            if number % PER_FOLDER == 0:
                os.makedirs(folder)
            with open(os.path.join(folder, "%07d.%s" % (number, ("jpg", "mp3")[number % 2])), "wb") as out:
                out.write(samples[number % 2])

    return made_once(data, "files", count, make)


def generate_photos(data, count):
    """count copies of the corpus photo under data/photos; None without
    the corpus."""
    source = os.path.join(CORPUS, PHOTO)
    if not os.path.isfile(source):
        return None

    def make(root, count):
        for number in range(count):
            folder = os.path.join(root, "f%03d" % (number // PHOTOS_PER_FOLDER))
            if number % PHOTOS_PER_FOLDER == 0:
                os.makedirs(folder)
            shutil.copyfile(source, os.path.join(folder, "%05d.jpg" % number))

    return made_once(data, "photos", count, make)


def record_cost(root):
    """Seconds a record of the photo set costs in a task on one thread,
    without the cluster: every folder's part read, built, written and
    renamed, with its counts."""
    from zarvo.catalogue.plan import Reading
    from zarvo.catalogue.shards import TreeShard
    from zarvo.catalogue.tasks import scan_shard
    out = tempfile.mkdtemp(prefix="zarvo-catalogue-bench-")
    try:
        reading = Reading(cwd="/", out=out, width=5, reader=None, threads=1)
        folders = sorted(os.listdir(root))
        started = time.monotonic()
        files = sum(scan_shard(TreeShard(os.path.join(root, folder), part=number), reading)["files"]
                    for number, folder in enumerate(folders))
        return (time.monotonic() - started) / files
    finally:
        shutil.rmtree(out, ignore_errors=True)


def photo_set_rows(data, count, rounds):
    """The one-worker scan of the photo set and the cost of its record."""
    root = generate_photos(data, count)
    if root is None:
        print("The photo set: skipped, no %s in the corpus at %s.\n" % (PHOTO, CORPUS))
        return
    scan(root, 1, PHOTOS_PER_FOLDER)  # untimed: the page cache warm
    job, whole, parts, files = median_of(rounds, lambda: scan(root, 1, PHOTOS_PER_FOLDER))
    assert files == count, "the photo set: read %d files of %d" % (files, count)
    cost = median_of(rounds, lambda: record_cost(root))
    print("#### The photo set: %d copies of %s, %d a folder, one worker, one reading thread\n" %
          (count, os.path.basename(PHOTO), PHOTOS_PER_FOLDER))
    print("Load average before it %.2f.\n" % os.getloadavg()[0])
    print("| figure | measured |")
    print("|---|---:|")
    print("| scan, 1 worker: files/s (job), %d parts | %.0f |" % (parts, count / job))
    print("| a record in a task, without the cluster (read, record, gzip, part written) | %.1f µs |" % (cost * 1e6))
    print()


def scan(root, workers, shard_files):
    """One scan: (seconds of the job as the manifest says, seconds of the
    whole command, parts). The job's time leaves out the start of Python
    and of the local cluster. One reading thread a worker, whatever the
    default, so that the rows compare workers with workers."""
    out = tempfile.mkdtemp(prefix="zarvo-catalogue-bench-")
    try:
        started = time.monotonic()
        subprocess.run([sys.executable, "-m", "zarvo.catalogue", "scan", root, "--out", os.path.join(out, "o"),
                        "--workers", str(workers), "--threads", "1", "--shard-files", str(shard_files)],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=3600)
        wall = time.monotonic() - started
        with open(os.path.join(out, "o", "_manifest.json")) as source:
            manifest = json.load(source)
        return manifest["seconds"], wall, len(manifest["parts"]), manifest["counts"]["files"]
    finally:
        shutil.rmtree(out, ignore_errors=True)


def dump(tool, root, jobs):
    started = time.monotonic()
    subprocess.run([tool, "--json", "-r", "-j", str(jobs), root], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=3600)
    return time.monotonic() - started


def median_of(rounds, run):
    results = [run() for _ in range(rounds)]
    return tuple(statistics.median(column) for column in zip(*results)) if isinstance(results[0], tuple) \
        else statistics.median(results)


def main():
    options = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    options.add_argument("--data", required=True)
    options.add_argument("--dump", required=True, help="the zarvo-dump to compare with")
    options.add_argument("--count", type=int, default=100000)
    options.add_argument("--rounds", type=int, default=3)
    options.add_argument("--tiny", action="store_true", help="a few files, one round, 1 and 2 workers")
    args = options.parse_args()
    count, rounds, many = (200, 1, 2) if args.tiny else (args.count, args.rounds, 4)
    root = generate(args.data, count)
    shard_files = max(1, min(1000, count // (8 * many)))
    small_shards = max(1, shard_files // 20)

    scan(root, 1, shard_files)  # untimed: the page cache warm, the modules loaded
    one = median_of(rounds, lambda: scan(root, 1, shard_files))
    several = median_of(rounds, lambda: scan(root, many, shard_files))
    one_small = median_of(rounds, lambda: scan(root, 1, small_shards))
    dump_one = median_of(rounds, lambda: dump(args.dump, root, 1))
    dump_many = median_of(rounds, lambda: dump(args.dump, root, many))

    # seconds = files * per_file + tasks * per_task, from the two shard sizes on 1 worker
    per_task = (one_small[0] - one[0]) / max(one_small[2] - one[2], 1)
    per_file = (one[0] - per_task * one[2]) / count

    load = os.getloadavg()[0]
    print("#### zarvo-catalogue: %d files (the sample JPEG and MP3 in turn, %d a folder)\n" % (count, PER_FOLDER))
    print("Run %s on %s, %d processors; load average at the start %.2f; warm cache; median of %d round(s). "
          "Job: the manifest's time, from the plan to the last part (without starting Python and the "
          "cluster); whole: the command's.\n" %
          (time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()), platform.machine(), os.cpu_count(), load, rounds))
    print("| run | shards | job s | files/s (job) | whole s | files/s (whole) | speed-up |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    rows = [("scan, 1 worker", one), ("scan, %d workers" % many, several),
            ("scan, 1 worker, small shards", one_small)]
    for name, (job, whole, parts, files) in rows:
        assert files == count, "%s read %d files of %d" % (name, files, count)
        print("| %s | %d | %.2f | %.0f | %.2f | %.0f | %.2f |" % (name, parts, job, count / job, whole, count / whole,
                                                                one[0] / job))
    print("| zarvo-dump --json -r -j 1 | | | | %.2f | %.0f | |" % (dump_one, count / dump_one))
    print("| zarvo-dump --json -r -j %d | | | | %.2f | %.0f | |" % (many, dump_many, count / dump_many))
    print()
    print("| figure | measured |")
    print("|---|---:|")
    # What the speed-up should reach is shown on a full run only: --tiny judges no target.
    goal = "" if args.tiny else " (target %.1f ×)" % (0.8 * many)
    print("| %d workers ÷ 1 worker, files/s of the job | %.2f ×%s |" % (many, one[0] / several[0], goal))
    print("| zarvo-dump -j %d ÷ scan on %d workers, files/s (whole) | %.2f × |" % (many, many, several[1] / dump_many))
    print("| cost of a file on one worker (read, record, JSON, gzip) | %.1f µs |" % (per_file * 1e6))
    print("| cost of a task (scheduling, listing its folder, writing, syncing and renaming its part and counts) "
          "| %.1f ms |" % (per_task * 1e3))
    print()
    photo_set_rows(args.data, 200 if args.tiny else 2000, rounds)


if __name__ == "__main__":
    main()
