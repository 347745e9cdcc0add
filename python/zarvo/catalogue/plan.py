"""The plan: the shards of a scan, made by the client from the top of the
trees, and kept in the output folder as `_plan.json`, so that a part's
number is the same in every attempt and in a `--resume`."""

import collections
import dataclasses
import math
import os
from typing import List, Optional

from .failure import Failure
from .out import PLAN_NAME, read_json, write_out_file
from .parts import part_width
from .shards import ListShard, PathsShard, Shard, TreeShard, absolute, shard_from_json, shard_to_json

PLAN_FORMAT = 1


@dataclasses.dataclass(frozen=True)
class Reading:
    """What every task needs beside its shard."""
    cwd: str  # the client's working directory: a shard's relative paths start there
    out: str  # the output folder
    width: int  # digits of a part's number in its name
    reader: Optional[str]  # forced on every file, or None
    threads: int  # reading threads of a task
    compat: bool = False  # read through the seven exports (scan --compat)


@dataclasses.dataclass(frozen=True)
class Plan:
    reading: Reading
    job: dict  # what decides the records (see job_of)
    shards: List[Shard]


def job_of(args):
    """What decides the records: a --resume must name the same. A scan read
    through ZarvoRead says so with "compat": false; the plans of the
    earlier versions, which read through the seven exports, have no such
    member, and neither has a scan --compat, so that such a plan is resumed
    with --compat."""
    job = {"roots": list(args.roots), "files_from": args.files_from, "reader": args.reader,
           "shard_files": args.shard_files, "target_shards": args.target_shards}
    if not args.compat:
        job["compat"] = False
    return job


def make_plan(args, cwd):
    shards = []
    file_roots = []
    for root in args.roots:
        if os.path.isdir(absolute(root, cwd)):
            shards.extend(plan_tree_shards(root, cwd, args.shard_files, args.target_shards))
        else:
            file_roots.append(root)
    for start in range(0, len(file_roots), args.shard_files):
        shards.append(PathsShard(named=file_roots[start:start + args.shard_files]))
    if args.files_from:
        shards.extend(plan_list_shards(args.files_from, cwd, args.shard_files))
    reading = Reading(cwd=cwd, out=os.path.abspath(args.out), width=part_width(len(shards)), reader=args.reader,
                      threads=args.threads, compat=args.compat)
    numbered = [dataclasses.replace(shard, part=number) for number, shard in enumerate(shards)]
    return Plan(reading=reading, job=job_of(args), shards=numbered)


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
            shards.append(TreeShard(directory, bucket, buckets, files=True, subdirs=False))
        if isinstance(subdirs, int):  # too many to keep: bucket them
            buckets = target_shards
            for bucket in range(buckets):
                shards.append(TreeShard(directory, bucket, buckets, files=False, subdirs=True))
        else:
            frontier.extend(os.path.join(directory, name) for name in subdirs)
    shards.extend(TreeShard(directory) for directory in frontier)  # whole subtrees
    return shards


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
    return [ListShard(path, start, min(start + step, size)) for start in range(0, size, step)]


# ---- The plan file ----

def plan_to_json(plan):
    reading = plan.reading
    return {
        "format": PLAN_FORMAT,
        "cwd": reading.cwd,
        "out": reading.out,
        "width": reading.width,
        "job": plan.job,
        "options": options_to_json(reading),
        "shards": [shard_to_json(shard) for shard in plan.shards],
    }


def options_to_json(reading):
    """The options of the tasks; "compat" as in job_of."""
    options = {"reader": reading.reader, "threads": reading.threads}
    if not reading.compat:
        options["compat"] = False
    return options


def plan_from_json(value, out, threads):
    """The plan of a plan file, its folder now `out` and its tasks reading
    on `threads` threads (the one option a --resume may change)."""
    options = value["options"]
    reading = Reading(cwd=value["cwd"], out=out, width=value["width"], reader=options["reader"],
                      threads=threads, compat=options.get("compat", True))
    return Plan(reading=reading, job=value["job"], shards=[shard_from_json(shard) for shard in value["shards"]])


def save_plan(plan):
    write_out_file(plan.reading.out, PLAN_NAME, plan_to_json(plan))


def load_plan(out, args):
    """The plan kept in `out`, or None when there is none."""
    path = os.path.join(out, PLAN_NAME)
    try:
        value = read_json(path)
    except FileNotFoundError:
        return None
    except (OSError, ValueError) as error:
        raise Failure("%s: cannot be read: %s" % (path, error))
    if value.get("format") != PLAN_FORMAT or value.get("job") != job_of(args):
        raise Failure("%s: holds a scan of other roots or options; give the same ones to --resume" % out)
    return plan_from_json(value, out, args.threads)
