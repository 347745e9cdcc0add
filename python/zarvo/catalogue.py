"""zarvo-catalogue: the tags of a whole collection, on one machine or on a
Dask cluster.

    zarvo-catalogue scan ROOT... --out DIR     every file below the roots
    zarvo-catalogue scan --files-from LIST --out DIR
    zarvo-catalogue load DIR --sqlite FILE     the parts into SQLite

`scan` cuts the work into shards, each a small description: a directory and
a bucket of its entries (names are put in buckets by a CRC-32 of their
bytes), or a byte range of the list file. The client lists only the top of
the trees, until it has planned enough shards; each task lists its own
shard, reads its files with `zarvo.read_many` and writes one part,
`part-NNNNN.jsonl.gz`, under a temporary name that it renames when the part
is complete. The plan is kept in DIR (`_plan.json`), so a part's number is
the same in every attempt and in a `--resume`; the client gets back only
the counts of each part and writes `_manifest.json` when every part is in.
"""

import argparse
import base64
import collections
import contextlib
import datetime
import fcntl
import glob
import gzip
import json
import logging
import math
import os
import socket
import sqlite3
import stat
import sys
import tempfile
import time
import uuid
import warnings
import zlib

import zarvo

PLAN_NAME = "_plan.json"
MANIFEST_NAME = "_manifest.json"
PLAN_FORMAT = 1
PART_PATTERN = "part-*.jsonl.gz"
TEMP_PREFIX = ".part-"
TEMP_SUFFIX = ".tmp"
LISTING_ERROR_EXAMPLES = 20
LINE_LIMIT = 1 << 16  # bytes of a line of --files-from: far more than a path can have
# Set by the tests only: seconds a task waits before each file, so that a
# worker can be killed while its tasks run.
DELAY_VARIABLE = "ZARVO_CATALOGUE_TEST_DELAY"


class Failure(Exception):
    """A failure of the run itself, said in one line."""


# ---- Shards: what one task reads ----
#
# A tree shard: {"dir", "bucket", "buckets", "files", "subdirs"}: the plain
# files directly in "dir" whose name falls in the bucket (when "files"),
# and everything below its subdirectories that fall in the bucket (when
# "subdirs"). A whole subtree is bucket 0 of 1 with both.
# A list shard: {"list", "start", "end"}: the lines of the list file that
# start at a byte offset in [start, end).
# A paths shard: {"paths"}: files named as roots.
# Every shard also holds "part", its number. Paths are kept as the user gave
# them (a name that is not UTF-8 decoded with surrogate escapes); the
# client's working directory, kept in the plan, makes a relative one whole.


def bucket_of(name, buckets):
    """The bucket of a directory entry: stable across processes and machines."""
    if buckets == 1:
        return 0
    return zlib.crc32(os.fsencode(name)) % buckets


def absolute(path, cwd):
    return os.path.join(cwd, path)


def list_directory(path, cwd, bucket=0, buckets=1):
    """The sorted names of the plain files (symbolic links to files count)
    and of the subdirectories (links to directories are not followed) of a
    directory, only those of the bucket. Raises OSError."""
    files, dirs = [], []
    with os.scandir(absolute(path, cwd)) as entries:
        for entry in entries:
            if bucket_of(entry.name, buckets) != bucket:
                continue
            try:
                if entry.is_dir(follow_symlinks=False):
                    dirs.append(entry.name)
                elif entry.is_file():
                    files.append(entry.name)
            except OSError:
                continue
    files.sort()
    dirs.sort()
    return files, dirs


class ShardNotes:
    """What a shard's task says beside its records: the directories that
    could not be listed and the named paths that are not plain files (a
    count and a few examples), and the number of files found below a root
    that no reader fits, skipped as zarvo-dump -r skips them."""

    def __init__(self):
        self.count = 0
        self.examples = []
        self.skipped = 0

    def add(self, path, error):
        self.count += 1
        if len(self.examples) < LISTING_ERROR_EXAMPLES:
            text = error if isinstance(error, str) else (error.strerror or str(error))
            self.examples.append({"path": shown_path(path), "error": text})


def tree_shard_paths(shard, cwd, errors):
    """The paths of a tree shard in walk order: a directory's files, then
    each subdirectory's walk. Holds one directory level per depth."""
    top = shard["dir"]
    try:
        files, dirs = list_directory(top, cwd, shard["bucket"], shard["buckets"])
    except OSError as error:
        errors.add(top, error)
        return
    if shard["files"]:
        for name in files:
            yield os.path.join(top, name)
    if not shard["subdirs"]:
        return
    pending = [os.path.join(top, name) for name in reversed(dirs)]
    while pending:
        directory = pending.pop()
        try:
            files, dirs = list_directory(directory, cwd)
        except OSError as error:
            errors.add(directory, error)
            continue
        for name in files:
            yield os.path.join(directory, name)
        pending.extend(os.path.join(directory, name) for name in reversed(dirs))


def list_shard_paths(shard, cwd, errors):
    """The paths of a list shard: each line of the list that starts in the
    shard's byte range, without its newline; empty lines are skipped, and
    so are lines too long to be a path (said as an error)."""
    with open(absolute(shard["list"], cwd), "rb") as listing:
        start, end = shard["start"], shard["end"]
        position = start
        if start > 0:
            listing.seek(start - 1)
            if listing.read(1) != b"\n":
                position += read_line(listing)[1]  # the line that began before the range
        while position < end:
            path, taken = read_line(listing)
            if not taken:
                break
            if path is None:
                errors.add("%s:%d" % (shard["list"], position), "a line longer than %d bytes" % LINE_LIMIT)
            elif path:
                yield os.fsdecode(path)
            position += taken


def read_line(listing):
    """The next line of a list without its newline, and the bytes it took.
    A line longer than LINE_LIMIT is read through in pieces and given as
    None, so that no line is held whole."""
    line = listing.readline(LINE_LIMIT + 1)
    taken = len(line)
    if line.endswith(b"\n"):
        return line[:-1], taken
    if taken <= LINE_LIMIT:
        return line, taken  # the last line, without a newline
    while True:
        rest = listing.readline(LINE_LIMIT)
        taken += len(rest)
        if not rest or rest.endswith(b"\n"):
            return None, taken


def shard_paths(shard, cwd, errors):
    if "list" in shard:
        return list_shard_paths(shard, cwd, errors)
    if "paths" in shard:
        return iter(shard["paths"])
    return tree_shard_paths(shard, cwd, errors)


# ---- Records ----

def shown_path(path):
    """A path as valid UTF-8 text: bytes that are not UTF-8 become U+FFFD."""
    return os.fsencode(path).decode("utf-8", "replace")


def record_of(path, status, result):
    """The record of one file: its path, size and time, and the object that
    zarvo-dump --json gives for it (with its "error" member, where the
    reading itself failed). A path that is not UTF-8 also keeps its exact
    bytes, in base64, as "path_bytes"."""
    if isinstance(result, zarvo.Error):
        tags = result.tags.to_dict() if result.tags is not None else {"reader": None, "items": []}
        code, message = result.code, result.message
    else:
        tags = result.to_dict()
        code, message = tags["result"], tags["message"]
    record = {
        "path": shown_path(path),
        "size": status.st_size if status else None,
        "mtime": status.st_mtime if status else None,
        "reader": tags["reader"],
        "result": code,
        "message": message,
        "items": tags["items"],
    }
    if "error" in tags:
        record["error"] = tags["error"]
    raw = os.fsencode(path)
    if record["path"].encode("utf-8") != raw:
        record["path_bytes"] = base64.b64encode(raw).decode("ascii")
    return record


def record_path(record):
    """The exact path of a record, as bytes."""
    if "path_bytes" in record:
        return base64.b64decode(record["path_bytes"])
    return record["path"].encode("utf-8")


def stat_or_none(path):
    """The status of a path, or None when it has none: also for a name that
    the system refuses to look up at all (a zero byte: ValueError)."""
    try:
        return os.stat(path)
    except (OSError, ValueError):
        return None


ZERO_BYTE_MESSAGE = "a name with a zero byte"


def unreadable_record(path, message):
    """The record of a path that is never handed to the library, since no
    file can have its name: no reader, no result, and why, as a message
    and as its "error"."""
    record = {"path": shown_path(path), "size": None, "mtime": None, "reader": None, "result": None,
              "message": message, "items": [], "error": message}
    raw = os.fsencode(path)
    if record["path"].encode("utf-8") != raw:
        record["path_bytes"] = base64.b64encode(raw).decode("ascii")
    return record


class Counts:
    """What a part holds: files, items, and files by result code."""

    def __init__(self):
        self.files = 0
        self.items = 0
        self.results = {}

    def add(self, record):
        self.files += 1
        self.items += len(record["items"])
        key = result_key(record["result"])
        self.results[key] = self.results.get(key, 0) + 1

    def merge(self, other):
        self.files += other["files"]
        self.items += other["items"]
        for key, count in other["results"].items():
            self.results[key] = self.results.get(key, 0) + count

    @property
    def errors(self):
        return sum(count for key, count in self.results.items() if key != "0")

    def as_dict(self):
        return {"files": self.files, "items": self.items, "errors": self.errors,
                "results": dict(sorted(self.results.items(), key=lambda item: result_order(item[0])))}


def result_key(result):
    """A result code as a key of the counts: "null" for a file that no
    reader fits."""
    return "null" if result is None else str(result)


def result_order(key):
    return (1, 0) if key == "null" else (0, int(key))


def shard_records(shard, plan, errors):
    """The records of a shard's files, read on the plan's threads."""
    cwd = plan["cwd"]
    delay = float(os.environ.get(DELAY_VARIABLE, "0") or 0)
    # In the order of the shard: (path, status, None) for each file handed
    # to read_many, whose results come in that order, and (path, None,
    # record) for each one that is not, its record already made.
    waiting = collections.deque()

    def files_to_read():
        for path in shard_paths(shard, cwd, errors):
            if delay:
                time.sleep(delay)
            full = absolute(path, cwd)
            encoded = os.fsencode(full)
            if b"\0" in encoded:  # read_many would raise at its place
                waiting.append((path, None, unreadable_record(path, ZERO_BYTE_MESSAGE)))
                continue
            status = stat_or_none(full)
            if status is not None and not stat.S_ISREG(status.st_mode):
                errors.add(path, "not a plain file")  # a FIFO would block the reader
                continue
            waiting.append((path, status, None))
            yield encoded

    def records_made_before():
        while waiting and waiting[0][2] is not None:
            yield waiting.popleft()[2]

    walked = "dir" in shard  # else named: a file no reader fits is a record then, as read() says
    reader = plan["options"]["reader"]
    for result in zarvo.read_many(files_to_read(), threads=plan["options"]["threads"], reader=reader):
        yield from records_made_before()
        path, status, _ = waiting.popleft()
        if walked and isinstance(result, zarvo.FormatError) and result.code is None:
            errors.skipped += 1
            continue
        yield record_of(path, status, result)
    yield from records_made_before()


# ---- Parts ----

def part_name(number, width):
    return "part-%0*d.jsonl.gz" % (width, number)


def part_width(count):
    return max(5, len(str(max(count - 1, 0))))


def temp_name(name):
    """A temporary name of one attempt at a part, in the same directory, so
    that the rename is atomic."""
    return "%s%s.%s.%d.%s%s" % (TEMP_PREFIX, name[len("part-"):], socket.gethostname(), os.getpid(),
                                 uuid.uuid4().hex[:8], TEMP_SUFFIX)


def counts_name(name):
    """The file of a part's counts, beside it: what --resume reads."""
    return name[:-len(".jsonl.gz")] + ".counts.json"


def write_temporary_part(path, records):
    """Writes the records as gzip'd JSON lines to a temporary name beside
    `path`, synced. The gzip header holds no time, so every attempt writes
    the same bytes. Returns the temporary name and the counts."""
    counts = Counts()
    directory, name = os.path.split(path)
    temp = os.path.join(directory, temp_name(name))
    try:
        with open(temp, "wb") as raw:
            with gzip.GzipFile(fileobj=raw, mode="wb", compresslevel=1, mtime=0) as packed:
                lines = []
                size = 0
                for record in records:
                    counts.add(record)
                    line = json.dumps(record, ensure_ascii=False, separators=(",", ":")).encode("utf-8") + b"\n"
                    lines.append(line)
                    size += len(line)
                    if size >= 1 << 16:
                        packed.write(b"".join(lines))
                        lines, size = [], 0
                packed.write(b"".join(lines))
            raw.flush()
            os.fsync(raw.fileno())
    except BaseException:
        with contextlib.suppress(OSError):
            os.unlink(temp)
        raise
    return temp, counts


def read_part(path):
    """The records of a part."""
    with gzip.open(path, "rb") as packed:
        for line in packed:
            yield json.loads(line)


def scan_shard(shard, plan):
    """A task: lists the shard, reads its files and writes its part, its
    counts first, so that a part that is there always has them. Returns
    only the counts."""
    errors = ShardNotes()
    name = part_name(shard["part"], plan["width"])
    path = os.path.join(plan["out"], name)
    temp, counts = write_temporary_part(path, shard_records(shard, plan, errors))
    try:
        summary = dict(counts.as_dict(), part=shard["part"], skipped=errors.skipped, listing_errors=errors.count,
                       listing_examples=errors.examples)
        write_json_atomically(os.path.join(plan["out"], counts_name(name)), summary)
        os.replace(temp, path)
    except BaseException:
        with contextlib.suppress(OSError):
            os.unlink(temp)
        raise
    return summary


def count_part(shard, plan):
    """A task for a part already written (--resume): its counts."""
    name = part_name(shard["part"], plan["width"])
    path = os.path.join(plan["out"], counts_name(name))
    try:
        with open(path, encoding="utf-8") as source:
            return json.load(source)
    except FileNotFoundError:
        raise Failure("%s has no %s: delete the part to read its shard again" % (name, counts_name(name))) from None


# ---- The plan: made by the client from the top of the trees ----

def plan_tree_shards(root, cwd, shard_files, target_shards):
    """Shards covering everything below a directory. The client lists
    directories breadth first while fewer than target_shards shards are
    planned; what it has not listed becomes whole-subtree shards, listed by
    their tasks. A directory of more than shard_files files gives several
    file shards; one of more than target_shards subdirectories gives
    target_shards subtree shards, each of a bucket of them. So neither a
    shard nor the client's lists grow with the size of one directory."""
    shards = []
    frontier = collections.deque([root])
    while frontier and len(shards) + len(frontier) < target_shards:
        directory = frontier.popleft()
        nfiles, subdirs = count_entries(directory, cwd, target_shards)
        buckets = math.ceil(nfiles / shard_files)
        for bucket in range(buckets):
            shards.append(tree_shard(directory, bucket, buckets, files=True, subdirs=False))
        if isinstance(subdirs, int):  # too many to keep: bucket them
            buckets = target_shards
            for bucket in range(buckets):
                shards.append(tree_shard(directory, bucket, buckets, files=False, subdirs=True))
        else:
            frontier.extend(os.path.join(directory, name) for name in subdirs)
    shards.extend(tree_shard(directory, 0, 1, files=True, subdirs=True) for directory in frontier)
    return shards


def tree_shard(directory, bucket, buckets, files, subdirs):
    return {"dir": directory, "bucket": bucket, "buckets": buckets, "files": files, "subdirs": subdirs}


def count_entries(directory, cwd, limit):
    """The number of plain files of a directory, and its subdirectories'
    sorted names, or only their number when there are more than `limit`.
    A directory that cannot be listed counts as empty here: its task, or
    the manifest, says why."""
    nfiles, subdirs, ndirs = 0, [], 0
    try:
        with os.scandir(absolute(directory, cwd)) as entries:
            for entry in entries:
                try:
                    if entry.is_dir(follow_symlinks=False):
                        ndirs += 1
                        if ndirs <= limit:
                            subdirs.append(entry.name)
                        else:
                            subdirs = None
                    elif entry.is_file():
                        nfiles += 1
                except OSError:
                    continue
    except OSError:
        return 1, []  # one file shard: its task lists it and records the error
    return nfiles, (sorted(subdirs) if subdirs is not None else ndirs)


def plan_list_shards(listing, cwd, shard_files):
    """Byte ranges of a list file of about shard_files lines each, from the
    mean length of its first lines."""
    path = absolute(listing, cwd)
    size = os.path.getsize(path)
    with open(path, "rb") as head:
        sample = head.read(1 << 16)
    mean_line = max(16, len(sample) // max(1, sample.count(b"\n")))
    step = max(1, shard_files * mean_line)
    return [{"list": path, "start": start, "end": min(start + step, size)} for start in range(0, size, step)]


def make_plan(args, cwd):
    shards = []
    file_roots = []
    for root in args.roots:
        if os.path.isdir(absolute(root, cwd)):
            shards.extend(plan_tree_shards(root, cwd, args.shard_files, args.target_shards))
        else:
            file_roots.append(root)
    for start in range(0, len(file_roots), args.shard_files):
        shards.append({"paths": file_roots[start:start + args.shard_files]})
    if args.files_from:
        shards.extend(plan_list_shards(args.files_from, cwd, args.shard_files))
    for number, shard in enumerate(shards):
        shard["part"] = number
    return {
        "format": PLAN_FORMAT,
        "cwd": cwd,
        "out": os.path.abspath(args.out),
        "width": part_width(len(shards)),
        "job": job_of(args),
        "options": {"reader": args.reader, "threads": args.threads},
        "shards": shards,
    }


def job_of(args):
    """What decides the records: a --resume must name the same."""
    return {"roots": list(args.roots), "files_from": args.files_from, "reader": args.reader,
            "shard_files": args.shard_files, "target_shards": args.target_shards}


# ---- Writing DIR ----

def write_json_atomically(path, value):
    directory, name = os.path.split(path)
    temp = os.path.join(directory, ".%s.%s%s" % (name, uuid.uuid4().hex[:8], TEMP_SUFFIX))
    try:
        with open(temp, "w", encoding="utf-8") as out:
            json.dump(value, out, indent=1)
            out.write("\n")
            out.flush()
            os.fsync(out.fileno())
        os.replace(temp, path)
    except BaseException:
        with contextlib.suppress(OSError):
            os.unlink(temp)
        raise


def write_out_file(out, name, value):
    try:
        write_json_atomically(os.path.join(out, name), value)
    except OSError as error:
        raise Failure("%s: cannot write %s: %s" % (out, name, error.strerror or error)) from None


def remove_temporaries(out):
    for path in glob.glob(os.path.join(glob.escape(out), "." + "*" + TEMP_SUFFIX)):
        with contextlib.suppress(OSError):
            os.unlink(path)


def prepare_out(out, resume):
    """Makes DIR when missing and checks that it can be written. Returns
    whether it was made here (so that a failed start can take it away)."""
    made = False
    try:
        if not os.path.isdir(out):
            os.makedirs(out)
            made = True
        probe = os.path.join(out, ".probe.%s%s" % (uuid.uuid4().hex[:8], TEMP_SUFFIX))
        with open(probe, "wb"):
            pass
        os.unlink(probe)
    except OSError as error:
        raise Failure("%s: cannot write the output directory: %s" % (out, error.strerror or error))
    if not resume and (os.path.exists(os.path.join(out, PLAN_NAME)) or
                       glob.glob(os.path.join(glob.escape(out), PART_PATTERN))):
        raise Failure("%s: already holds a catalogue; finish it with --resume, or give another directory" % out)
    return made


@contextlib.contextmanager
def locked(out):
    """One scan at a time in a directory (where the file system allows locks)."""
    descriptor = os.open(out, os.O_RDONLY)
    try:
        try:
            fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            raise Failure("%s: another scan is writing this directory" % out) from None
        except OSError:
            pass  # no locks here
        yield
    finally:
        os.close(descriptor)


def load_plan(out, args):
    path = os.path.join(out, PLAN_NAME)
    try:
        with open(path, encoding="utf-8") as source:
            plan = json.load(source)
    except FileNotFoundError:
        return None
    except (OSError, ValueError) as error:
        raise Failure("%s: cannot be read: %s" % (path, error))
    if plan.get("format") != PLAN_FORMAT or plan.get("job") != job_of(args):
        raise Failure("%s: holds a scan of other roots or options; give the same ones to --resume" % out)
    plan["options"]["threads"] = args.threads
    plan["out"] = out  # where it is now
    return plan


# ---- The cluster ----

@contextlib.contextmanager
def dask_client(args):
    """A client of the cluster named by --scheduler, or of a local cluster
    of --workers processes that lives as long as the run."""
    # The engine's own notices (logging, warnings) would bury the run's one line.
    for module in ("distributed", "tornado", "dask"):
        warnings.filterwarnings("ignore", module=module)
    import distributed
    for name in ("distributed", "tornado", "asyncio"):
        logging.getLogger(name).setLevel(logging.CRITICAL)
    if args.scheduler:
        try:
            client = distributed.Client(args.scheduler, timeout=args.connect_timeout)
        except (OSError, TimeoutError, ValueError) as error:
            raise Failure("cannot reach the scheduler at %s: %s" % (args.scheduler, error)) from None
        with client:
            yield client
        return
    # The worker processes log only errors (they read this when they start),
    # and keep their scratch space in a folder of this run, taken away after.
    os.environ["DASK_LOGGING__DISTRIBUTED"] = "error"
    with tempfile.TemporaryDirectory(prefix="zarvo-catalogue-workers-") as scratch:
        with distributed.LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                                      dashboard_address="127.0.0.1:0", silence_logs=logging.CRITICAL,
                                      local_directory=scratch) as cluster:
            with distributed.Client(cluster, timeout=args.connect_timeout) as client:
                yield client


class Progress:
    """A line on standard error, when it is a terminal: files done, files/s
    and errors, after each part."""

    def __init__(self, total_parts, stream=sys.stderr):
        self.total_parts = total_parts
        self.stream = stream
        self.shown = stream.isatty()
        self.started = time.monotonic()
        self.last = 0.0

    def update(self, parts, counts, last=False):
        if not self.shown:
            return
        now = time.monotonic()
        if not last and now - self.last < 0.25:
            return
        self.last = now
        rate = counts.files / max(now - self.started, 1e-9)
        self.stream.write("\rzarvo-catalogue: %d files, %.0f files/s, %d errors, %d/%d parts\x1b[K" %
                          (counts.files, rate, counts.errors, parts, self.total_parts))
        if last:
            self.stream.write("\n")
        self.stream.flush()


def run_shards(client, plan, resume):
    """Runs a task per shard (a count task for a part already written by
    an earlier run, with --resume) and adds up what they return."""
    import distributed
    out, width = plan["out"], plan["width"]
    context = {name: value for name, value in plan.items() if name != "shards"}  # what every task needs
    run = uuid.uuid4().hex[:8]
    written = [resume and os.path.exists(os.path.join(out, part_name(shard["part"], width))) for shard in plan["shards"]]
    futures = []
    for task, shards in ((scan_shard, [s for s, w in zip(plan["shards"], written) if not w]),
                         (count_part, [s for s, w in zip(plan["shards"], written) if w])):
        if shards:
            keys = ["zarvo-%s-%s-%d" % (task.__name__, run, shard["part"]) for shard in shards]
            futures += client.map(task, shards, [context] * len(shards), key=keys, pure=False, retries=2)
    shard_of = {future.key: int(future.key.rsplit("-", 1)[1]) for future in futures}
    counts = Counts()
    parts = [None] * len(plan["shards"])
    listing = {"count": 0, "examples": []}
    skipped = 0
    progress = Progress(len(futures))
    done = 0
    try:
        for future in distributed.as_completed(futures):
            try:
                part = future.result()
            except Exception as error:
                raise Failure("%s: %s" % (part_name(shard_of[future.key], width), one_line(error))) from None
            done += 1
            counts.merge(part)
            skipped += part["skipped"]
            listing["count"] += part["listing_errors"]
            listing["examples"] = (listing["examples"] + part["listing_examples"])[:LISTING_ERROR_EXAMPLES]
            parts[part["part"]] = {"name": part_name(part["part"], width), "files": part["files"],
                                   "items": part["items"], "errors": part["errors"]}
            progress.update(done, counts)
    finally:
        client.cancel(futures)
    progress.update(done, counts, last=True)
    return counts, parts, {"skipped": skipped, "listing_errors": listing}


def one_line(error):
    text = " ".join(str(error).split())
    return "%s: %s" % (type(error).__name__, text) if text else type(error).__name__


# ---- The commands ----

def scan(args):
    cwd = os.getcwd()
    check_roots(args.roots, cwd)
    if args.files_from and not os.path.isfile(absolute(args.files_from, cwd)):
        raise Failure("%s: no such file" % args.files_from)
    out = os.path.abspath(args.out)
    made = prepare_out(out, args.resume)
    try:
        with locked(out), dask_client(args) as client:
            started = time.time()
            plan = load_plan(out, args) if args.resume else None
            if plan is None:
                plan = make_plan(args, cwd)
                write_out_file(out, PLAN_NAME, plan)
            remove_temporaries(out)  # an interrupted run's
            counts, parts, notes = run_shards(client, plan, args.resume)
            remove_temporaries(out)
            finished = time.time()
            manifest = manifest_of(args, plan, counts, parts, notes, started, finished)
            write_out_file(out, MANIFEST_NAME, manifest)
    except BaseException:
        if made:
            with contextlib.suppress(OSError):
                os.rmdir(out)  # only when empty
        raise
    say_counts(manifest)
    return 0


def check_roots(roots, cwd):
    """Every root exists, and no tree is named twice (a root below another
    would give its files two records)."""
    seen = []
    for root in roots:
        if not os.path.exists(absolute(root, cwd)):
            raise Failure("%s: no such file or directory" % root)
        real = os.path.realpath(absolute(root, cwd))
        for earlier, earlier_real in seen:
            if os.path.commonpath([real, earlier_real]) in (real, earlier_real):
                raise Failure("%s and %s: the one is in the other; give each tree once" % (earlier, root))
        seen.append((root, real))


def manifest_of(args, plan, counts, parts, notes, started, finished):
    def stamp(seconds):
        return datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc).isoformat(timespec="seconds")
    return {
        "tool": "zarvo-catalogue",
        "roots": plan["job"]["roots"],
        "files_from": plan["job"]["files_from"],
        "options": {"reader": args.reader, "threads": args.threads, "shard_files": args.shard_files,
                    "target_shards": args.target_shards, "resume": args.resume,
                    "scheduler": args.scheduler, "workers": None if args.scheduler else args.workers},
        "started": stamp(started),
        "finished": stamp(finished),
        "seconds": round(finished - started, 3),
        "counts": counts.as_dict(),
        "skipped": notes["skipped"],  # neither JPEG nor MP3, found below a root
        "listing_errors": notes["listing_errors"],
        "parts": parts,
    }


def say_counts(manifest):
    counts = manifest["counts"]
    by_result = ", ".join("result %s: %d" % item for item in counts["results"].items() if item[0] != "0")
    seconds = manifest["seconds"]
    sys.stderr.write("zarvo-catalogue: %d files, %d items, %d errors%s in %d parts, %.1f s (%.0f files/s)\n" %
                     (counts["files"], counts["items"], counts["errors"],
                      " (%s)" % by_result if by_result else "", len(manifest["parts"]), seconds,
                      counts["files"] / max(seconds, 1e-9)))
    if manifest["skipped"]:
        sys.stderr.write("zarvo-catalogue: files skipped, neither JPEG nor MP3: %d\n" % manifest["skipped"])
    if manifest["listing_errors"]["count"]:
        sys.stderr.write("zarvo-catalogue: %d directories could not be listed or paths were not plain files "
                         "(see %s)\n" %
                         (manifest["listing_errors"]["count"], MANIFEST_NAME))


# ---- load ----

SCHEMA = """
CREATE TABLE files (path PRIMARY KEY, size INTEGER, mtime REAL, reader TEXT, result INTEGER, message TEXT);
CREATE TABLE items (path, seq INTEGER, name TEXT, text TEXT, bytes BLOB, PRIMARY KEY (path, seq));
"""
# For README's queries: items by name and text (camera models, artists),
# and the files that failed.
INDEXES = """
CREATE INDEX items_by_name_text ON items (name, text);
CREATE INDEX files_failed ON files (result, path, message) WHERE result IS NOT 0;
"""


def load(args):
    out = args.dir
    manifest_path = os.path.join(out, MANIFEST_NAME)
    try:
        with open(manifest_path, encoding="utf-8") as source:
            manifest = json.load(source)
    except FileNotFoundError:
        raise Failure("%s: no %s: the scan did not finish (finish it with scan --resume)" % (out, MANIFEST_NAME)) from None
    except (OSError, ValueError) as error:
        raise Failure("%s: cannot be read: %s" % (manifest_path, error)) from None
    target = os.path.abspath(args.sqlite)
    temp = "%s.%s%s" % (target, uuid.uuid4().hex[:8], TEMP_SUFFIX)
    try:
        database = sqlite3.connect(temp)
    except sqlite3.Error as error:
        raise Failure("%s: cannot be written: %s" % (args.sqlite, error)) from None
    try:
        with contextlib.closing(database):
            database.execute("PRAGMA journal_mode = OFF")
            database.execute("PRAGMA synchronous = OFF")
            database.executescript(SCHEMA)
            for part in manifest["parts"]:
                load_part(database, os.path.join(out, part["name"]))
            database.executescript(INDEXES)
            database.commit()
        os.replace(temp, target)
    except BaseException as error:
        with contextlib.suppress(OSError):
            os.unlink(temp)
        if isinstance(error, (OSError, sqlite3.Error, ValueError)):
            raise Failure("%s: cannot be loaded: %s" % (out, one_line(error))) from None
        raise
    counts = manifest["counts"]
    sys.stderr.write("zarvo-catalogue: %d files, %d items into %s\n" % (counts["files"], counts["items"], args.sqlite))
    return 0


def load_part(database, path):
    files, items = [], []
    for record in read_part(path):
        key = record["path"] if "path_bytes" not in record else record_path(record)
        files.append((key, record["size"], record["mtime"], record["reader"], record["result"], record["message"]))
        for seq, item in enumerate(record["items"], 1):
            if "text" in item:
                items.append((key, seq, item["name"], item["text"], None))
            else:
                data = base64.b64decode(item["bytes"])
                text = frame_text(item["name"], data) if record["reader"] == "id3" else None
                items.append((key, seq, item["name"], text, data))
        if len(items) >= 50000:
            flush_rows(database, files, items)
            files, items = [], []
    flush_rows(database, files, items)


def frame_text(name, data):
    """The text of an ID3v2 text frame as zarvo-dump shows it, or None for a
    frame that is not a text frame or cannot be decoded."""
    try:
        return zarvo.decode_frame_text(name, data)
    except ValueError:
        return None


def flush_rows(database, files, items):
    # A path named twice in a list has two records: it is loaded once.
    database.executemany("INSERT OR IGNORE INTO files VALUES (?, ?, ?, ?, ?, ?)", files)
    database.executemany("INSERT OR IGNORE INTO items VALUES (?, ?, ?, ?, ?)", items)


# ---- Command line ----

def positive(text):
    value = int(text)
    if value < 1:
        raise argparse.ArgumentTypeError("must be 1 or more")
    return value


def parser():
    top = argparse.ArgumentParser(prog="zarvo-catalogue", description=__doc__.split("\n\n")[0])
    commands = top.add_subparsers(dest="command", required=True)
    scan_command = commands.add_parser("scan", help="read every file below the roots into DIR")
    scan_command.add_argument("roots", nargs="*", metavar="ROOT", help="a directory to walk, or a file")
    scan_command.add_argument("--out", required=True, metavar="DIR", help="where the parts and the manifest go")
    scan_command.add_argument("--files-from", metavar="LIST", help="read the paths listed in LIST, one a line")
    scan_command.add_argument("--workers", type=positive, default=os.cpu_count() or 1, metavar="N",
                              help="worker processes of the local cluster (default: the processors)")
    scan_command.add_argument("--scheduler", metavar="ADDRESS", help="run on this Dask scheduler instead")
    scan_command.add_argument("--resume", action="store_true", help="run only the shards whose parts are missing")
    scan_command.add_argument("--reader", choices=("exif", "id3"), help="force a reader for every file")
    scan_command.add_argument("--threads", type=positive, default=1, metavar="N",
                              help="reading threads in each task (default 1)")
    scan_command.add_argument("--shard-files", type=positive, default=2000, metavar="N",
                              help="about how many files a shard holds (default 2000)")
    scan_command.add_argument("--target-shards", type=positive, default=10000, metavar="N",
                              help="the client lists directories until it has planned this many shards (default 10000)")
    scan_command.add_argument("--connect-timeout", type=float, default=30, metavar="SECONDS",
                              help="how long to try to reach the scheduler (default 30)")
    load_command = commands.add_parser("load", help="load the parts of DIR into an SQLite database")
    load_command.add_argument("dir", metavar="DIR")
    load_command.add_argument("--sqlite", required=True, metavar="FILE")
    return top


def main(argv=None):
    arguments = parser()
    args = arguments.parse_args(argv)
    if args.command == "scan" and not args.roots and not args.files_from:
        arguments.error("scan needs a ROOT or --files-from LIST")
    try:
        return scan(args) if args.command == "scan" else load(args)
    except Failure as failure:
        sys.stderr.write("zarvo-catalogue: %s\n" % failure)
        return 1
    except KeyboardInterrupt:
        sys.stderr.write("zarvo-catalogue: interrupted; finish the run with --resume\n")
        return 130


if __name__ == "__main__":
    # Through the package's module, so that the tasks are found by its name
    # on the workers, not as __main__.
    from zarvo.catalogue import main as package_main
    sys.exit(package_main())
