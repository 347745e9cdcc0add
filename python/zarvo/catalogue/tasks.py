"""The tasks that the workers run, one a shard. They are found on the
workers by this module's name."""

import collections
import os
import stat
import time

import zarvo

from .failure import Failure
from .out import read_json, replacing, write_json_atomically
from .parts import counts_name, part_name, record_line, temp_name, write_records
from .records import (ZERO_BYTE_MESSAGE, Counts, exact_path_bytes, record_of, shown_path, stat_or_none,
                      unreadable_record)
from .shards import ShardNotes, absolute

# Set by the tests only: seconds a task waits before each file, so that a
# worker can be killed while its tasks run.
DELAY_VARIABLE = "ZARVO_CATALOGUE_TEST_DELAY"


def scan_shard(shard, reading):
    """A task: lists the shard, reads its files and writes its part, its
    counts first, so that a part that is there always has them. Returns
    only the counts."""
    errors = ShardNotes()
    name = part_name(shard.part, reading.width)
    path = os.path.join(reading.out, name)
    with replacing(path, temp_name(name)) as temp:
        if reading.compat:  # the exports' values are made in Python (Tags)
            counts = write_records(temp, shard_records(shard, reading, errors))
        else:
            counts = pack_shard(temp, shard, reading, errors)
        summary = dict(counts.as_dict(), part=shard.part, skipped=errors.skipped, skipped_kinds=errors.skipped_kinds, listing_errors=errors.count,
                       listing_examples=errors.examples)
        write_json_atomically(os.path.join(reading.out, counts_name(name)), summary)
    return summary


def count_part(shard, reading):
    """A task for a part already written (--resume): its counts."""
    name = part_name(shard.part, reading.width)
    try:
        return read_json(os.path.join(reading.out, counts_name(name)))
    except FileNotFoundError:
        raise Failure("%s has no %s: delete the part to read its shard again" % (name, counts_name(name))) from None


def test_delay():
    return float(os.environ.get(DELAY_VARIABLE, "0") or 0)


def pack_shard(temp, shard, reading, errors):
    """Writes the part of a shard to `temp`: its files read, their records
    built and gzip'd by the compiled part on the plan's threads, without
    the interpreter lock. Returns the counts."""
    paths = list(shard.paths(reading.cwd, errors))
    counts = Counts()
    entries = []
    for path in paths:
        encoded = os.fsencode(absolute(path, reading.cwd))
        if b"\0" in encoded:  # no file has such a name
            record = unreadable_record(path, ZERO_BYTE_MESSAGE)
            counts.add(record)
            entries.append((None, record_line(record)))
            continue
        shown = shown_path(path)
        entries.append((encoded, shown, exact_path_bytes(path, shown)))
    packed = zarvo._zarvo._pack_part(entries, os.fsencode(temp), threads=reading.threads, reader=reading.reader,
                                     walked=shard.walked, delay=test_delay())
    for index in packed["not_plain"]:
        errors.add(paths[index], "not a plain file")  # a FIFO would block the reader
    for kind in packed["skipped_kinds"]:
        errors.skip(kind)
    counts.merge(packed)
    return counts


def shard_records(shard, reading, errors):
    """The records of a shard's files, read on the plan's threads (with
    --compat: the records of pack_shard, made in Python)."""
    cwd = reading.cwd
    delay = test_delay()
    # In the order of the shard: (path, status, None) for each file handed
    # to read_many, whose results come in that order, and (path, None,
    # record) for each one that is not, its record already made.
    waiting = collections.deque()

    def files_to_read():
        for path in shard.paths(cwd, errors):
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

    for result in zarvo.read_many(files_to_read(), threads=reading.threads, reader=reading.reader,
                                  compat=reading.compat):
        yield from records_made_before()
        path, status, _ = waiting.popleft()
        if shard.walked and isinstance(result, zarvo.FormatError) and result.code is None:
            errors.skip(result.tags.kind)
            continue
        yield record_of(path, status, result)
    yield from records_made_before()
