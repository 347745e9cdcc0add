"""Parts: the records of one shard, as gzip'd JSON lines, and their names."""

import gzip
import json
import os
import socket
import uuid

from .out import TEMP_PREFIX, TEMP_SUFFIX
from .records import Counts

WRITE_BLOCK = 1 << 16  # bytes of lines handed to the compressor at once


def part_name(number, width):
    return "part-%0*d.jsonl.gz" % (width, number)


def part_width(count):
    return max(5, len(str(max(count - 1, 0))))


def temp_name(name):
    """The temporary name of one attempt at a part: it names the machine
    and the process, so that a killed worker's leftovers can be told."""
    return "%s%s.%s.%d.%s%s" % (TEMP_PREFIX, name[len("part-"):], socket.gethostname(), os.getpid(),
                                 uuid.uuid4().hex[:8], TEMP_SUFFIX)


def counts_name(name):
    """The file of a part's counts, beside it: what --resume reads."""
    return name[:-len(".jsonl.gz")] + ".counts.json"


def index_name(name):
    """The file of a part's index, beside it: what scan --update reads (its
    name does not match PART_PATTERN, so no reader of parts takes it)."""
    return name[:-len(".jsonl.gz")] + ".files.gz"


class Kept(bytes):
    """A record kept from the catalogue being updated: its line as the part
    held it, written again as it is, with the two things its counts need
    and its line of the index."""

    def __new__(cls, line, result, items, entry):
        kept = super().__new__(cls, line)
        kept.result, kept.items, kept.entry = result, items, entry
        return kept


def write_records(path, records):
    """Writes the records (dicts, or Kept lines) to `path` as gzip'd JSON lines. The gzip header
    holds neither a time nor a name (the file's is an attempt's temporary
    one), so every attempt writes the same bytes. Returns the counts."""
    counts = Counts()
    with open(path, "wb") as raw:
        with packing(raw) as packed:
            lines = []
            size = 0
            for record in records:
                if isinstance(record, Kept):
                    counts.add_file(record.result, record.items)
                    line = record
                else:
                    counts.add(record)
                    line = record_line(record)
                lines.append(line)
                size += len(line)
                if size >= WRITE_BLOCK:
                    packed.write(b"".join(lines))
                    lines, size = [], 0
            packed.write(b"".join(lines))
    return counts


def packing(raw):
    """A gzip stream into the open file `raw`, its header without a time or
    a name, so that the same lines always make the same bytes."""
    return gzip.GzipFile(filename="", fileobj=raw, mode="wb", compresslevel=1, mtime=0)


def record_line(record):
    """A record as a line of a part: compact JSON, the text as it is (the
    compiled part writes its records the same way), and its newline."""
    return json.dumps(record, ensure_ascii=False, separators=(",", ":")).encode("utf-8") + b"\n"


def read_part(path):
    """The records of a part."""
    with gzip.open(path, "rb") as packed:
        for line in packed:
            yield json.loads(line)
