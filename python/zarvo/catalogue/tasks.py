"""The tasks that the workers run, one a shard. They are found on the
workers by this module's name."""

import collections
import os
import stat
import time

import zarvo

from .failure import Failure
from .out import read_json, replacing, write_json_atomically
from .parts import Kept, counts_name, index_name, part_name, temp_name, write_records
from .records import ZERO_BYTE_MESSAGE, record_of, stat_or_none, unreadable_record
from .shards import NO_KIND, ShardNotes, absolute
from .update import NO_INDEX, writing_index

# Set by the tests only: seconds a task waits before each file, so that a
# worker can be killed while its tasks run.
DELAY_VARIABLE = "ZARVO_CATALOGUE_TEST_DELAY"


def scan_shard(shard, reading, previous=None):
    """A task: lists the shard, reads its files and writes its part, its
    index and counts first, so that a part that is there always has them.
    With `previous` (scan --update), the records of the files unchanged
    since the catalogue being updated are kept from its parts. Returns
    only the counts."""
    errors = ShardNotes()
    name = part_name(shard.part, reading.width)
    path = os.path.join(reading.out, name)
    kept = previous.kept_records(shard, reading) if previous is not None else None
    with replacing(path, temp_name(name)) as temp:
        with writing_index(os.path.join(reading.out, index_name(name))) as index:
            if kept is not None and kept.whole is not None:
                counts = kept.copy_whole(temp, index, errors, pause_for_tests())
            else:
                counts = write_records(temp, shard_records(shard, reading, errors, index, kept))
        summary = dict(counts.as_dict(), part=shard.part, skipped=errors.skipped, skipped_kinds=errors.skipped_kinds, listing_errors=errors.count,
                       listing_examples=errors.examples, listing_shared=errors.shared)
        if kept is not None:
            summary["update"] = kept.tally()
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


def pause_for_tests():
    """What a task does before each file: wait as long as the tests say."""
    delay = float(os.environ.get(DELAY_VARIABLE, "0") or 0)
    return (lambda: time.sleep(delay)) if delay else (lambda: None)


def shard_records(shard, reading, errors, index=None, kept=None):
    """The records of a shard's files, read on the plan's threads; those
    that `kept` finds unchanged are taken from it instead. Each file's
    entry goes to `index` as its record is given (a file skipped at once)."""
    cwd = reading.cwd
    index = index or NO_INDEX
    pause = pause_for_tests()
    # In the order of the shard: (path, status, None) for each file handed
    # to read_many, whose results come in that order, and (path, status,
    # record) for each one that is not, its record already made (or kept).
    waiting = collections.deque()

    def files_to_read():
        for path in shard.paths(cwd, errors):
            pause()
            full = absolute(path, cwd)
            encoded = os.fsencode(full)
            if b"\0" in encoded:  # read_many would raise at its place
                waiting.append((path, None, unreadable_record(path, ZERO_BYTE_MESSAGE)))
                continue
            status = stat_or_none(full)
            if status is not None and not stat.S_ISREG(status.st_mode):
                errors.add(path, "not a plain file")  # a FIFO would block the reader
                continue
            old = kept.find(path, status) if kept is not None else None
            if old is not None and old.skipped is not None:
                errors.skip(old.skipped)
                index.copy(old.line)
            elif old is not None:
                waiting.append((path, status, old.record))
            else:
                waiting.append((path, status, None))
                yield encoded

    def given(path, status, record):
        if isinstance(record, Kept):
            index.keep(record)
        else:
            index.add(path, status, record=record)
        return record

    def records_made_before():
        while waiting and waiting[0][2] is not None:
            yield given(*waiting.popleft())

    for result in zarvo.read_many(files_to_read(), threads=reading.threads, reader=reading.reader,
                                  compat=reading.compat):
        yield from records_made_before()
        path, status, _ = waiting.popleft()
        if shard.walked and isinstance(result, zarvo.FormatError) and result.code is None:
            errors.skip(result.tags.kind)
            index.add(path, status, skipped=result.tags.kind or NO_KIND)
            continue
        yield given(path, status, record_of(path, status, result))
    yield from records_made_before()
