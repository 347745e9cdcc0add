"""The tasks that the workers run, one a shard. They are found on the
workers by this module's name."""

import collections
import os
import stat
import time

import zarvo

from .failure import Failure
from .out import read_json, replacing, write_json_atomically
from .parts import Kept, counts_name, index_name, part_name, record_line, temp_name, write_records
from .records import (ZERO_BYTE_MESSAGE, Counts, exact_path_bytes, record_of, shown_path, stat_or_none,
                      unreadable_record)
from .shards import NO_KIND, ShardNotes, absolute
from .update import NO_INDEX, OldFile, writing_index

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
            elif reading.compat:  # the exports' values are made in Python (Tags)
                counts = write_records(temp, shard_records(shard, reading, errors, index, kept))
            else:
                counts = pack_shard(temp, shard, reading, errors, index, kept)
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


def test_delay():
    """Seconds a task waits before each file, as the tests say."""
    return float(os.environ.get(DELAY_VARIABLE, "0") or 0)


def pause_for_tests():
    """What a task does before each file: wait test_delay() seconds."""
    delay = test_delay()
    return (lambda: time.sleep(delay)) if delay else (lambda: None)


def pack_shard(temp, shard, reading, errors, index=None, kept=None):
    """Writes the part of a shard to `temp`: its files read, their records
    built and gzip'd by the compiled part on the plan's threads, without
    the interpreter lock; the records that `kept` finds unchanged are
    handed to it as lines made. Each file's entry then goes to `index`,
    in the shard's order, with the CRC that the compiled part gives.
    Returns the counts."""
    cwd = reading.cwd
    index = index or NO_INDEX
    counts = Counts()
    entries = []
    # In the order of the shard, one an entry: (path, the record made or
    # kept, or the OldFile of a skipped file kept, or None).
    order = []
    for path in shard.paths(cwd, errors):
        full = absolute(path, cwd)
        encoded = os.fsencode(full)
        if b"\0" in encoded:  # no file has such a name
            record = unreadable_record(path, ZERO_BYTE_MESSAGE)
            order.append((path, record))
            entries.append(made_entry(record_line(record)))
            continue
        old = kept_file(kept, path, full)
        if old is not None and old.skipped is not None:
            order.append((path, old))
            entries.append((None, None))  # an entry all the same, so that the part is a fresh scan's
        elif old is not None:
            order.append((path, old.record))
            entries.append(made_entry(old.record))
        else:
            shown = shown_path(path)
            order.append((path, None))
            entries.append((encoded, shown, exact_path_bytes(path, shown)))
    packed = zarvo._zarvo._pack_part(entries, os.fsencode(temp), threads=reading.threads, reader=reading.reader,
                                     walked=shard.walked, delay=test_delay())
    kinds = iter(packed["skipped_kinds"])  # one a file skipped, in their order
    for (path, made), note in zip(order, packed["index"]):
        if isinstance(made, OldFile):  # a skipped file kept
            errors.skip(made.skipped)
            index.copy(made.line)
            continue
        if note is None:
            errors.add(path, "not a plain file")  # a FIFO would block the reader
            continue
        values, crc, result, items = note
        if crc is None:
            kind = next(kinds)
            errors.skip(kind)
            index.add_packed(path, values, skipped=kind or NO_KIND)
            continue
        if isinstance(made, Kept):
            counts.add_file(made.result, made.items)
            index.keep(made, crc)
            continue
        if made is not None:
            result, items = made["result"], len(made["items"])
        counts.add_file(result, items)
        index.add_packed(path, values, result=result, items=items, crc=crc)
    return counts


def made_entry(line):
    """The entry of a record made (a part's line, its newline last): its
    text, without the newline."""
    return None, line[:-1].decode("utf-8")


def kept_file(kept, path, full):
    """The OldFile that `kept` has of a file unchanged, or None (always
    without `kept`). A path that is not a plain file is not looked up:
    the compiled part sets it aside."""
    if kept is None:
        return None
    status = stat_or_none(full)
    if status is not None and not stat.S_ISREG(status.st_mode):
        return None
    return kept.find(path, status)


def shard_records(shard, reading, errors, index=None, kept=None):
    """The records of a shard's files, read on the plan's threads, as
    Python makes them (with --compat: the records of pack_shard); those
    that `kept` finds unchanged are taken from it instead. Each file's
    entry goes to `index` as its record is given (a file skipped at once)."""
    cwd = reading.cwd
    index = index or NO_INDEX
    pause = pause_for_tests()
    # In the order of the shard: (path, status, None) for each file handed
    # to read_many, whose results come in that order, and (path, status,
    # record) for each one that is not, its record already made (or kept;
    # the OldFile of a skipped file kept, whose index entry is copied).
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
                waiting.append((path, status, old))  # its entry goes in its place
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
            path, status, made = waiting.popleft()
            if isinstance(made, OldFile):  # a skipped file kept
                index.copy(made.line)
            else:
                yield given(path, status, made)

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
