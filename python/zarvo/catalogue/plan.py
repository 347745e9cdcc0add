"""The plan: the shards of a scan, made by the client from the top of the
trees, and kept in the output folder as `_plan.json`, so that a part's
number is the same in every attempt and in a `--resume`."""

import collections
import dataclasses
import functools
import math
import os
from typing import FrozenSet, List, Optional

from .failure import Failure
from .out import PLAN_NAME, read_json, write_out_file
from .parts import part_width
from .shards import (DirsShard, ListShard, PathsShard, Shard, TreeShard, absolute, shard_from_json,
                     shard_to_json)

LIST_BLOCK = 1 << 20  # bytes of a list file read at once while its lines are counted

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
class Listed:
    """What the client learnt of the files while it planned: how many the
    shards of `parts` hold, and whether the list's every line ends in CR LF.
    Not kept in the plan file: a --resume counts its shards again."""
    parts: FrozenSet[int] = frozenset()
    files: int = 0
    crlf_list: bool = False


@dataclasses.dataclass(frozen=True)
class Plan:
    reading: Reading
    job: dict  # what decides the records (see job_of)
    shards: List[Shard]
    listed: Listed = Listed()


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
    shards = []  # (shard, files): files its number of files where the client counted them, else None
    file_roots = []
    for root in args.roots:
        if os.path.isdir(absolute(root, cwd)):
            shards.extend(plan_tree_shards(root, cwd, args.shard_files, args.target_shards))
        else:
            file_roots.append(root)
    for start in range(0, len(file_roots), args.shard_files):
        named = file_roots[start:start + args.shard_files]
        shards.append((PathsShard(named=named), len(named)))
    crlf_list = False
    if args.files_from:
        lines, crlf_list = count_list_lines(absolute(args.files_from, cwd))
        shards.extend(plan_list_shards(args.files_from, cwd, args.shard_files, crlf_list, lines))
    reading = Reading(cwd=cwd, out=os.path.abspath(args.out), width=part_width(len(shards)), reader=args.reader,
                      threads=args.threads, compat=args.compat)
    numbered = [dataclasses.replace(shard, part=number) for number, (shard, _) in enumerate(shards)]
    counted = [(number, files) for number, (_, files) in enumerate(shards) if files is not None]
    listed = Listed(parts=frozenset(number for number, _ in counted), files=sum(files for _, files in counted),
                    crlf_list=crlf_list)
    return Plan(reading=reading, job=job_of(args), shards=numbered, listed=listed)


def plan_tree_shards(root, cwd, shard_files, target_shards):
    """Shards covering everything below a directory, each with its number
    of files where the client counted them (else None). The client lists
    directories breadth first while fewer than target_shards shards,
    unlisted directories and grouped directories are planned; what it has
    not listed becomes whole-subtree shards, listed by their tasks. The
    files of folders of at most shard_files files are grouped, folder by
    folder, into shards of about shard_files files, so that a tree of small
    folders does not give a task a folder. A directory of more than
    shard_files files gives several file shards; one of more than
    target_shards subdirectories gives target_shards subtree shards, each of
    a bucket of them. So neither a shard nor the client's lists grow with
    the size of one directory."""
    shards = []
    group = Group(shard_files)
    frontier = collections.deque([root])
    while frontier and len(shards) + len(frontier) + group.planned < target_shards:
        directory = frontier.popleft()
        nfiles, subdirs = count_entries(directory, cwd, target_shards)
        if nfiles <= shard_files:
            shards.extend(group.add(directory, nfiles))
        else:
            buckets = math.ceil(nfiles / shard_files)
            shards.extend((TreeShard(directory, bucket, buckets, files=True, subdirs=False), 0)
                          for bucket in range(buckets))
            shards[-1] = (shards[-1][0], nfiles)  # the buckets' files, counted with the last of them
        if isinstance(subdirs, int):  # too many to keep: bucket them
            buckets = target_shards
            shards.extend((TreeShard(directory, bucket, buckets, files=False, subdirs=True), None)
                          for bucket in range(buckets))
        else:
            frontier.extend(os.path.join(directory, name) for name in subdirs)
    shards.extend(group.close())
    shards.extend((TreeShard(directory), None) for directory in frontier)  # whole subtrees
    return shards


class Group:
    """Small folders gathered into shards of at most shard_files files (a
    folder is never split), in the order they are listed."""

    def __init__(self, shard_files):
        self.shard_files = shard_files
        self.directories = []
        self.files = 0
        self.planned = 0  # folders given to shards so far, and those waiting

    def add(self, directory, nfiles):
        """The shards that adding the folder closes: none or one."""
        if nfiles == 0:
            return []
        closed = self.close() if self.files + nfiles > self.shard_files else []
        self.directories.append(directory)
        self.files += nfiles
        self.planned += 1
        return closed

    def close(self):
        if not self.directories:
            return []
        shard = (DirsShard(directories=self.directories), self.files)
        self.directories, self.files = [], 0
        return [shard]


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


def plan_list_shards(listing, cwd, shard_files, crlf, lines):
    """Byte ranges of a list file of about shard_files lines each, from the
    mean length of its first lines; the lines of the list counted with the
    last range."""
    path = absolute(listing, cwd)
    size = os.path.getsize(path)
    with open(path, "rb") as head:
        sample = head.read(1 << 16)
    mean_line = max(16, len(sample) // max(1, sample.count(b"\n")))
    step = max(1, shard_files * mean_line)
    shards = [(ListShard(path, start, min(start + step, size), crlf=crlf), 0) for start in range(0, size, step)]
    if shards:
        shards[-1] = (shards[-1][0], lines)
    return shards


def count_list_lines(path):
    """The lines of a list (empty ones too), and whether every line that
    ends ends in CR LF (a list written on Windows), read a block at a time."""
    newlines = crlf = 0
    last = b""  # the last byte read
    with open(path, "rb") as listing:
        for block in iter(functools.partial(listing.read, LIST_BLOCK), b""):
            newlines += block.count(b"\n")
            crlf += block.count(b"\r\n") + (last == b"\r" and block[:1] == b"\n")
            last = block[-1:]
    lines = newlines + (last not in (b"", b"\n"))
    return lines, newlines > 0 and crlf == newlines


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
