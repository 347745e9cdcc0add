"""The tasks that the workers run, one a shard. They are found on the
workers by this module's name."""

import collections
import os
import stat
import time

import zarvo

from .failure import Failure
from .out import read_json, replacing, write_json_atomically
from .parts import counts_name, part_name, temp_name, write_records
from .records import ZERO_BYTE_MESSAGE, record_of, stat_or_none, unreadable_record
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
        counts = write_records(temp, shard_records(shard, reading, errors))
        summary = dict(counts.as_dict(), part=shard.part, skipped=errors.skipped, skipped_kinds=errors.skipped_kinds,
                       listing_errors=errors.count, listing_examples=errors.examples, listing_shared=errors.shared)
        write_json_atomically(os.path.join(reading.out, counts_name(name)), summary)
    return summary


def count_files(shard, reading):
    """A task for the progress line: the number of paths a shard lists,
    read or not, found as its scan task finds them."""
    return sum(1 for _ in shard.paths(reading.cwd, ShardNotes()))


def count_part(shard, reading):
    """A task for a part already written (--resume): its counts."""
    name = part_name(shard.part, reading.width)
    try:
        return read_json(os.path.join(reading.out, counts_name(name)))
    except FileNotFoundError:
        raise Failure("%s has no %s: delete the part to read its shard again" % (name, counts_name(name))) from None


def shard_records(shard, reading, errors):
    """The records of a shard's files, read on the plan's threads."""
    cwd = reading.cwd
    delay = float(os.environ.get(DELAY_VARIABLE, "0") or 0)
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
