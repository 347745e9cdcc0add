"""zarvo._zarvo._pack_part, the compiled part of zarvo-catalogue's tasks:
a shard's records read, built and gzip'd on its own threads. The records
themselves are compared with those made in Python by the catalogue's
tests; here: their order across groups and threads, the gzip member, the
entries that get no record, and a part that cannot be written."""

import errno
import gzip
import json
import os
import zlib

import pytest

import zarvo
from conftest import SAMPLES

JPEG, MP3 = (os.fsencode(SAMPLES / name) for name in ("sample.jpg", "sample.mp3"))


def entry(path):
    return (path, os.fsdecode(path), None)


def shard_entries(tmp_path):
    """More entries than a group holds, of every sort: photos, songs, a
    record made by the caller, a file the caller accounts for, a directory,
    a missing file and a text that no reader fits. Returns the entries and,
    for each, what it must give: "record", "made", "accounted", "not plain"
    or "no reader"."""
    text = tmp_path / "notes.txt"
    text.write_bytes(b"just text\n" * 10)
    sorts = [(entry(JPEG), "record"), (entry(MP3), "record"), ((None, '{"made":true}'), "made"),
             ((None, None), "accounted"),
             (entry(os.fsencode(tmp_path)), "not plain"), (entry(os.fsencode(tmp_path / "missing.jpg")), "record"),
             (entry(os.fsencode(text)), "no reader")]
    chosen = [sorts[(number * 5) % len(sorts)] for number in range(53)]
    return [entry for entry, _ in chosen], [sort for _, sort in chosen]


def part_lines(path):
    with gzip.open(path, "rb") as packed:  # checks the member's CRC and length at its end
        return packed.read().split(b"\n")[:-1]


@pytest.mark.parametrize("walked", [False, True])
def test_records_come_in_the_order_of_the_entries_on_any_threads(tmp_path, walked):
    entries, sorts = shard_entries(tmp_path)
    parts = []
    for threads in (1, 3, 16):
        out = tmp_path / ("part-%d.jsonl.gz" % threads)
        answer = zarvo._zarvo._pack_part(entries, os.fsencode(out), threads=threads, walked=walked)
        lines = part_lines(out)
        recorded = [index for index, sort in enumerate(sorts)
                    if sort in ("record", "made") or (sort == "no reader" and not walked)]
        assert len(lines) == len(recorded)
        for index, line in zip(recorded, lines):
            record = json.loads(line)
            if sorts[index] == "made":
                assert record == {"made": True}
            else:
                assert record["path"] == entries[index][1]
        assert answer["not_plain"] == [index for index, sort in enumerate(sorts) if sort == "not plain"]
        assert answer["skipped_kinds"] == [None] * (sorts.count("no reader") if walked else 0)
        read = [json.loads(lines[recorded.index(index)]) for index in recorded if sorts[index] != "made"]
        results = {}
        for record in read:
            key = "null" if record["result"] is None else str(record["result"])
            results[key] = results.get(key, 0) + 1
        assert (answer["files"], answer["items"], answer["results"]) == (
            len(read), sum(len(record["items"]) for record in read), results)
        check_index(answer["index"], entries, sorts, lines, walked)
        parts.append(out.read_bytes())
    assert parts[0] == parts[1] == parts[2]  # the bytes do not depend on the threads


def check_index(index, entries, sorts, lines, walked):
    """What the index says of each entry: nothing of one not a plain file;
    a file's status as os.stat gives it; the CRC of the part's lines up to
    each line; a record's result and number of items."""
    assert len(index) == len(entries)
    crc, line_number = 0, 0
    for note, entry, sort in zip(index, entries, sorts):
        path = entry[0]
        if sort in ("not plain", "accounted"):
            assert note is None
            continue
        values, note_crc, result, items = note
        if sort == "made" or sort == "record" and not os.path.exists(path):
            assert values is None
        else:
            status = os.stat(path)
            assert values == (status.st_size, status.st_mtime_ns, status.st_ctime_ns, status.st_ino)
        if sort == "no reader" and walked:
            assert (note_crc, result, items) == (None, None, None)
            continue
        line = lines[line_number] + b"\n"
        line_number += 1
        crc = zlib.crc32(line, crc)
        assert note_crc == crc
        if sort == "made":
            assert (result, items) == (None, None)
        else:
            record = json.loads(line)
            assert (result, items) == (record["result"], len(record["items"]))


def test_an_empty_shard_is_an_empty_member(tmp_path):
    out = tmp_path / "part.jsonl.gz"
    answer = zarvo._zarvo._pack_part([], os.fsencode(out))
    assert answer == {"files": 0, "items": 0, "results": {}, "not_plain": [], "skipped_kinds": [], "index": []}
    assert gzip.decompress(out.read_bytes()) == b""


def test_a_part_that_cannot_be_written_is_an_os_error(tmp_path):
    out = os.fsencode(tmp_path / "no-such-folder" / "part.jsonl.gz")
    with pytest.raises(OSError) as caught:
        zarvo._zarvo._pack_part([entry(JPEG)], out)
    assert caught.value.errno == errno.ENOENT and os.fsencode(caught.value.filename) == out


@pytest.mark.parametrize("bad", [[(JPEG, "x")], [b"/a/path"], [(b"/a\0b", "a", None)], [(1, "a", None)]])
def test_an_entry_of_no_known_form_is_refused(tmp_path, bad):
    with pytest.raises((TypeError, ValueError)):
        zarvo._zarvo._pack_part(bad, os.fsencode(tmp_path / "part.jsonl.gz"))


# JSON texts that json.dumps writes again each its own way: floats on both
# sides of the exponent form's bounds, whole floats, -0, numbers beyond a
# double, escapes (DEL and U+2028 are written as they are, control
# characters in lower-case hex), a surrogate pair, nesting and spaces.
PYTHON_JSON_CASES = [
    "[0.0001, 0.00001, 1e-05, 1.5e-07, 123.0, 1e16, 1e+16, 9999999999999998.0, 12345678901234567890.0]",
    "[-0, -0.0, 0, 1E2, 2.5e+300, 1e400, -1e400, 1e-400, 5e-324, 1.7976931348623157e308]",
    "[1766666666.1234567, 1766666666, 1766666666.0, -1.5, 0.1, 0.30000000000000004, 1234567890123456789]",
    r'"\u007F\u001F\u0000\t\n\r\b\f\"\\\/é\u00e9\u2028\ud83d\ude00 plain"',
    '{ "a" : [ ] , "b" : { } , "c" : [ { "d" : null , "e" : true , "f" : false } ] }',
]


@pytest.mark.parametrize("text", PYTHON_JSON_CASES)
def test_json_is_written_again_as_json_dumps_writes_it(text):
    assert zarvo._zarvo._python_json(text) == json.dumps(json.loads(text), ensure_ascii=False, separators=(",", ":"))


@pytest.mark.parametrize("text", ['{"a":', '"\\ud800"', '"\\x"', "[1,]", "01x", '"open', "[1] 2"])
def test_json_that_the_hosts_never_write_is_refused(text):
    with pytest.raises(RuntimeError):
        zarvo._zarvo._python_json(text)
