"""Tests of zarvo-catalogue: the shards cover every file exactly once, the
records equal zarvo.read's, a worker killed mid-run and an interrupted run
cost nothing, load and the queries of docs/catalogue.md, and the failures of the run.

The scans run as `python3 -m zarvo.catalogue` on a local cluster of two
worker processes that the tests start (or the tool's own, where said)."""
import base64
import collections
import contextlib
import glob
import gzip
import json
import os
import re
import shutil
import signal
import socket
import sqlite3
import struct
import subprocess
import sys
import time

import pytest

import zarvo
from zarvo import catalogue
from zarvo.catalogue.cli import parser
from zarvo.catalogue.load import MOST_TEXT_BYTES
from zarvo.catalogue.out import TEMP_PREFIX, TEMP_SUFFIX
from zarvo.catalogue.parts import part_name, write_records
from zarvo.catalogue.plan import Reading, make_plan, plan_from_json, plan_to_json
from zarvo.catalogue.records import ZERO_BYTE_MESSAGE
from zarvo.catalogue.shards import ListShard, PathsShard, ShardNotes, TreeShard, absolute
from zarvo.catalogue.tasks import DELAY_VARIABLE, pack_shard, scan_shard, shard_records
from zarvo.catalogue.update import Previous, writing_index

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support"))
import containers  # noqa: E402  (the builders the hosts' tests share)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
import files  # noqa: E402  (the small files of the package's tests)

distributed = pytest.importorskip("distributed")

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SAMPLES = os.path.join(REPO, "samples")
CORPUS = os.environ.get("ZARVO_CORPUS_DIR", os.path.join(REPO, "..", "shared", "corpus"))
CATALOGUE_PAGE = os.path.join(REPO, "docs", "catalogue.md")
RUN_TIMEOUT = 240


# ---- Fixtures built here ----

def sample_bytes(name):
    with open(os.path.join(SAMPLES, name), "rb") as source:
        return source.read()


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)


# Where mixed_tree puts a file of each kind no reader reads.
UNREAD_NAMES = [b"other/" + name.encode() for _, name, _ in containers.UNREAD_KINDS]


def mixed_tree(root):
    """Good and bad files, nested folders, a name that is not UTF-8, links
    and a FIFO. Returns the plain files that a scan must read."""
    jpeg, mp3 = sample_bytes("sample.jpg"), sample_bytes("sample.mp3")
    files = {
        b"photos/2026/a.jpg": jpeg,
        b"photos/2026/b.jpg": jpeg[:300],                      # cut inside the Exif segment
        b"photos/2026/deep/er/c.jpg": jpeg,
        b"photos/not-exif.jpg": b"\xff\xd8\xff\xe0" + b"\x00" * 60,
        b"music/song.mp3": mp3,
        b"music/short.mp3": b"ID3",
        b"music/empty.mp3": b"",
        b"music/caf\xe9-latin1.mp3": mp3,                      # not UTF-8
        b"notes.txt": b"just text\n" * 20,
    }
    # A photo of each container, and a file of each kind no reader reads (skipped).
    files.update((b"photos/containers/" + name.encode(), data) for _, name, data, _ in containers.CONTAINERS)
    files.update((name, data) for name, (_, _, data) in zip(UNREAD_NAMES, containers.UNREAD_KINDS))
    root = os.fsencode(root)
    for name, data in files.items():
        write(os.path.join(root, name), data)
    os.makedirs(os.path.join(root, b"empty-folder"))
    os.symlink(b"song.mp3", os.path.join(root, b"music/link-to-song.mp3"))   # counts
    os.symlink(b"../photos", os.path.join(root, b"music/link-to-photos"))     # not followed
    os.symlink(b"nowhere", os.path.join(root, b"music/dangling"))             # not a file
    os.mkfifo(os.path.join(root, b"music/pipe"))                              # never opened
    return sorted(os.path.join(root, name) for name in list(files) + [b"music/link-to-song.mp3"]
                  if name != b"notes.txt" and name not in UNREAD_NAMES)  # no reader fits them: skipped


def wide_tree(root, folders, per_folder):
    """folders x per_folder copies of the samples."""
    jpeg, mp3 = sample_bytes("sample.jpg"), sample_bytes("sample.mp3")
    paths = []
    for folder in range(folders):
        for number in range(per_folder):
            path = os.path.join(root, "f%03d" % folder, "%04d.%s" % (number, "jpg" if number % 2 else "mp3"))
            write(path, jpeg if number % 2 else mp3)
            paths.append(os.fsencode(path))
    return sorted(paths)


def walked_files(root):
    """Every plain file below root that a reader fits (a walk skips the
    others, as zarvo-dump -r does), found independently of the tool."""
    found = []
    for directory, _, names in os.walk(os.fsencode(root)):
        for name in names:
            path = os.path.join(directory, name)
            if os.path.isfile(path) and reader_fits(path):
                found.append(path)
    return sorted(found)


def skipped_kind(path):
    """The kind a scan counts a skipped file under."""
    with pytest.raises(zarvo.FormatError) as caught:
        zarvo.read(path)
    return caught.value.tags.kind or "none known"


def reader_fits(path):
    try:
        zarvo.read(path)
    except zarvo.FormatError as error:
        return error.code is not None
    except zarvo.Error:
        pass
    return True


# ---- Running the tool ----

def run_tool(*args, env=None, cwd=None, timeout=RUN_TIMEOUT):
    command = [sys.executable, "-m", "zarvo.catalogue"] + [os.fsdecode(a) for a in args]
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                          env=env, cwd=cwd, timeout=timeout, text=True)


def scan_ok(*args, env=None, cwd=None):
    result = run_tool("scan", *args, env=env, cwd=cwd)
    assert result.returncode == 0, result.stderr
    return result


def two_workers(scratch):
    """A local cluster of two worker processes, as a cluster of machines
    would run them, their scratch space in a folder of the test's."""
    return distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                    dashboard_address="127.0.0.1:0", local_directory=str(scratch))


@pytest.fixture(scope="module")
def scheduler(tmp_path_factory):
    """The cluster of the module's scans."""
    with two_workers(tmp_path_factory.mktemp("workers")) as cluster:
        yield cluster.scheduler_address


def records_of(out):
    records = []
    for part in sorted(glob.glob(os.path.join(out, catalogue.PART_PATTERN))):
        records.extend(catalogue.read_part(part))
    return records


def manifest_of(out):
    with open(os.path.join(out, catalogue.MANIFEST_NAME), encoding="utf-8") as source:
        return json.load(source)


def leftovers(out):
    return [name for name in os.listdir(out) if name.endswith(TEMP_SUFFIX)]


def path_counts(records):
    return collections.Counter(catalogue.record_path(record) for record in records)


def expected_record(path, compat=False):
    """What zarvo.read gives for a file, as a record without size and time."""
    try:
        tags = zarvo.read(path, compat=compat)
        result = tags.to_dict()
        return {"reader": result["reader"], "result": result["result"], "message": result["message"],
                "items": result["items"]}
    except zarvo.Error as error:
        return {"reader": error.tags.to_dict()["reader"], "result": error.code, "message": error.message,
                "items": error.tags.to_dict()["items"]}


def catalogue_tags_of(path):
    """The Tags of a file as the scan reads it, or None where it has none."""
    try:
        return zarvo.read(path)
    except zarvo.Error as error:
        return error.tags


def check_exactly_once(out, expected_paths):
    records = records_of(out)
    counts = path_counts(records)
    duplicates = sorted(path for path, count in counts.items() if count > 1)
    missing = sorted(set(expected_paths) - set(counts))
    extra = sorted(set(counts) - set(expected_paths))
    assert (duplicates, missing, extra) == ([], [], [])
    assert leftovers(out) == []
    manifest = manifest_of(out)
    assert manifest["counts"]["files"] == len(records) == len(expected_paths)
    assert manifest["counts"]["items"] == sum(len(record["items"]) for record in records)
    return records, manifest


# ---- Shards: every file exactly once, whatever the cut ----

def plan_args(roots, out, shard_files, target_shards, files_from=None):
    return parser().parse_args(
        ["scan", *roots, "--out", out, "--shard-files", str(shard_files), "--target-shards", str(target_shards)] +
        (["--files-from", files_from] if files_from else []))


@pytest.mark.parametrize("shard_files, target_shards", [(1, 1), (1, 1000), (2, 3), (3, 10), (1000, 1), (1000, 1000)])
def test_tree_shards_cover_every_file_once(tmp_path, shard_files, target_shards):
    root = tmp_path / "tree"
    expected = mixed_tree(root) + wide_tree(root / "wide", 7, 5)
    # A folder of more subfolders than a shard holds files: its subtrees are bucketed.
    for number in range(5):
        write(os.path.join(root, "many", "d%d" % number, "x.mp3"), b"")
    expected = sorted(expected + [os.fsencode(os.path.join(root, "many", "d%d" % n, "x.mp3")) for n in range(5)])
    assert expected == walked_files(root)
    # Listed all the same; the read skips them.
    expected += [os.path.join(os.fsencode(root), name) for name in [b"notes.txt"] + UNREAD_NAMES]
    expected.sort()

    plan = make_plan(plan_args([str(root)], str(tmp_path / "out"), shard_files, target_shards), os.getcwd())
    errors = ShardNotes()
    listed = [os.fsencode(path) for shard in plan.shards for path in shard.paths(plan.reading.cwd, errors)]
    assert sorted(listed) == expected
    assert [shard.part for shard in plan.shards] == list(range(len(plan.shards)))
    assert errors.count == 0


@pytest.mark.parametrize("step", [1, 2, 5, 17, 64, 1 << 20])
def test_list_ranges_cover_every_line_once(tmp_path, step, monkeypatch):
    monkeypatch.setattr("zarvo.catalogue.shards.LINE_LIMIT", 40)
    lines = [b"a", b"", b"bb/ccc", b"x" * 100, b"caf\xe9", b"", b"y" * 41, b"z" * 40, b"last-without-newline"]
    listing = tmp_path / "list"
    listing.write_bytes(b"\n".join(lines))
    size = listing.stat().st_size
    shards = [ListShard(str(listing), start, min(start + step, size)) for start in range(0, size, step)]
    errors = ShardNotes()
    listed = [os.fsencode(path) for shard in shards for path in shard.paths("/", errors)]
    assert listed == [line for line in lines if line and len(line) <= 40]
    assert errors.count == 2  # the lines too long to be paths, each said once


def test_relative_roots_are_walked_from_the_clients_folder(tmp_path, monkeypatch):
    expected = wide_tree(tmp_path / "r", 2, 2)
    monkeypatch.chdir(tmp_path)
    plan = make_plan(plan_args(["r"], "out", 1, 2), os.getcwd())
    errors = ShardNotes()
    listed = [path for shard in plan.shards for path in shard.paths(plan.reading.cwd, errors)]
    assert sorted(listed) == sorted(os.path.relpath(os.fsdecode(p), tmp_path) for p in expected)
    monkeypatch.chdir("/")
    assert all(os.path.isfile(absolute(path, plan.reading.cwd)) for path in listed)


def test_the_plan_file_keeps_its_format():
    """A plan file as the earlier versions wrote it (so that --resume goes
    on with their scans): each kind of shard is read back as its own, and
    written back member for member, in the same order."""
    written = {"format": 1, "cwd": "/c", "out": "/o", "width": 5,
               "job": {"roots": ["t", "a.mp3"], "files_from": "list", "reader": "id3", "shard_files": 2,
                       "target_shards": 3},
               "options": {"reader": "id3", "threads": 2},
               "shards": [{"dir": "t", "bucket": 1, "buckets": 3, "files": True, "subdirs": False, "part": 0},
                          {"dir": "t/u", "bucket": 0, "buckets": 1, "files": True, "subdirs": True, "part": 1},
                          {"paths": ["a.mp3", "b.jpg"], "part": 2},
                          {"list": "/c/list", "start": 0, "end": 99, "part": 3}]}
    plan = plan_from_json(written, "/o", 2)
    assert plan.shards == [TreeShard("t", 1, 3, files=True, subdirs=False, part=0), TreeShard("t/u", part=1),
                           PathsShard(["a.mp3", "b.jpg"], part=2), ListShard("/c/list", 0, 99, part=3)]
    assert [shard.walked for shard in plan.shards] == [True, True, False, False]
    assert json.dumps(plan_to_json(plan)) == json.dumps(written)
    # Those versions read through the seven exports: their plans go on so.
    assert plan.reading.compat
    # A plan of a scan through ZarvoRead says so, and is read back as such.
    written["job"]["compat"] = written["options"]["compat"] = False
    plan = plan_from_json(written, "/o", 2)
    assert not plan.reading.compat and json.dumps(plan_to_json(plan)) == json.dumps(written)


# Processors, the options given, and the reading threads a task gets.
DEFAULT_THREADS = [
    (15, [], 1),  # a worker a processor: the workers are the parallelism
    (15, ["--workers", "1"], 15),  # one worker reads on every processor
    (15, ["--workers", "4"], 3),  # what is left over is not handed out
    (4, ["--workers", "8"], 1),  # more workers than processors: still one
    (15, ["--workers", "1", "--scheduler", "tcp://127.0.0.1:1"], 1),  # other machines: not known here
    (15, ["--workers", "1", "--threads", "2"], 2),  # given: kept
    (None, ["--workers", "1"], 1),  # no count of the processors
]


@pytest.mark.parametrize("processors, options, threads", DEFAULT_THREADS)
def test_the_reading_threads_by_default(monkeypatch, processors, options, threads):
    monkeypatch.setattr(os, "cpu_count", lambda: processors)
    args = parser().parse_args(["scan", SAMPLES, "--out", "out", *options])
    assert args.threads == threads


@pytest.mark.parametrize("mode", [[], ["--compat"]], ids=["zarvo-read", "compat"])
def test_a_plan_names_its_reading(tmp_path, mode):
    args = parser().parse_args(["scan", SAMPLES, "--out", str(tmp_path / "out"), *mode])
    plan = make_plan(args, "/")
    assert plan.reading.compat is bool(mode)
    assert plan_from_json(json.loads(json.dumps(plan_to_json(plan))), plan.reading.out, 1).reading.compat is bool(mode)


def test_every_attempt_at_a_part_writes_the_same_bytes(tmp_path):
    """A part's bytes come from its records only, not from the attempt
    (its temporary name, its time)."""
    parts = []
    for attempt in ("first", "second"):
        out = tmp_path / attempt
        out.mkdir()
        scan_shard(TreeShard(SAMPLES), Reading(cwd="/", out=str(out), width=5, reader=None, threads=1))
        parts.append((out / part_name(0, 5)).read_bytes())
    assert parts[0] == parts[1]


# ---- Records ----

def test_records_equal_read_on_every_file(tmp_path, scheduler):
    tree = tmp_path / "tree"
    expected = mixed_tree(tree)
    roots = [str(tree), SAMPLES]
    expected += walked_files(SAMPLES)
    if os.path.isdir(CORPUS):
        roots.append(CORPUS)
        expected += walked_files(CORPUS)
    out = tmp_path / "out"
    result = scan_ok(*roots, "--out", out, "--scheduler", scheduler, "--shard-files", "7")
    records, manifest = check_exactly_once(out, expected)

    for record in records:
        path = catalogue.record_path(record)
        status = os.stat(path)
        assert (record["size"], record["mtime"]) == (status.st_size, status.st_mtime)
        assert {key: record[key] for key in ("reader", "result", "message", "items")} == expected_record(path)
        assert list(record)[:7] == ["path", "size", "mtime", "reader", "result", "message", "items"]
        tags = catalogue_tags_of(path)
        assert record.get("common") == (json.loads(tags.common_json()) if tags is not None else None)
    latin1 = [record for record in records if record["path"].endswith("caf\ufffd-latin1.mp3")]
    assert len(latin1) == 1 and base64.b64decode(latin1[0]["path_bytes"]).endswith(b"caf\xe9-latin1.mp3")

    results = collections.Counter(str(record["result"]) for record in records)
    assert manifest["counts"]["results"] == dict(results)
    assert manifest["counts"]["errors"] == sum(n for code, n in results.items() if code != "0")
    assert manifest["roots"] == roots
    assert sum(part["files"] for part in manifest["parts"]) == len(records)
    assert manifest["listing_errors"]["count"] == 0
    plain = sum(1 for root in roots for directory, _, names in os.walk(root) for name in names
                if os.path.isfile(os.path.join(directory, name)))
    assert manifest["skipped"] == plain - len(expected) > 0
    # The skipped by kind: every kind of the tree's, and the corpus's.
    kinds = collections.Counter(skipped_kind(os.path.join(directory, name)) for root in roots
                                for directory, _, names in os.walk(root) for name in names
                                if os.path.isfile(os.path.join(directory, name)) and not reader_fits(
                                    os.path.join(directory, name)))
    assert manifest["skipped_kinds"] == dict(kinds) and sum(kinds.values()) == manifest["skipped"]
    assert {kind for kind, *_ in containers.UNREAD_KINDS} | {"none known"} <= set(kinds)
    words = ", ".join("%d %s" % (count, "of no kind known" if kind == "none known" else kind)
                      for kind, count in sorted(kinds.items(), key=lambda k: (k[0] == "none known", -k[1], k[0])))
    # A file read well that holds nothing (a photo without Exif) is counted apart, and is no error.
    without = sum(1 for record in records if record["result"] == 0 and not record["items"])
    assert manifest["counts"]["without_metadata"] == without > 0
    errors = manifest["counts"]["errors"]
    assert re.fullmatch(r"zarvo-catalogue: %d files, %d items, %d without metadata, %d errors? \(result .*\) in %d parts, "
                        r".*\nzarvo-catalogue: files skipped: %d \(%s\)\n" %
                        (len(records), manifest["counts"]["items"], without, errors,
                         len(manifest["parts"]), manifest["skipped"], re.escape(words)), result.stderr)
    assert {record["reader"] for record in records} >= {reader for *_, reader in containers.CONTAINERS}


@pytest.mark.parametrize("mode, missing", [([], -2), (["--compat"], 1)], ids=["zarvo-read", "compat"])
def test_files_from_reads_the_listed_paths(tmp_path, scheduler, mode, missing):
    """Named files: a missing one and one that no reader fits are records
    with their results, as zarvo.read gives them, in either reading."""
    compat = bool(mode)
    expected = wide_tree(tmp_path / "tree", 3, 4)
    gone, text = os.fsencode(tmp_path / "gone.mp3"), os.fsencode(tmp_path / "notes.txt")
    write(text, b"not a tag\n" * 20)
    listing = tmp_path / "list"
    listing.write_bytes(b"".join(path + b"\n" for path in expected + [gone, text]))
    out = tmp_path / "out"
    scan_ok("--files-from", listing, "--out", out, "--scheduler", scheduler, "--shard-files", "2", *mode)
    records, manifest = check_exactly_once(out, expected + [gone, text])
    by_path = {catalogue.record_path(record): record for record in records}
    assert (by_path[gone]["result"], by_path[gone]["size"], by_path[gone]["mtime"]) == (missing, None, None)
    assert {key: by_path[text][key] for key in ("reader", "result", "message", "items")} == expected_record(text, compat)
    for path in expected:
        assert {key: by_path[path][key] for key in ("reader", "result", "message", "items")} == \
            expected_record(path, compat)
        assert all(("group" in item) != compat for item in by_path[path]["items"])
    assert manifest["options"]["compat"] is compat
    assert by_path[text]["result"] is None and manifest["counts"]["results"]["null"] == 1
    assert len(manifest["parts"]) > 1


def bad_name(tmp_path, case):
    """A path of each kind that the system refuses or that fails on its
    own, as bytes, and whether a file could be read there at all."""
    song = sample_bytes("sample.mp3")
    if case == "zero byte":
        write(os.fsencode(tmp_path / "sample.mp3"), song)  # the name without the zero byte is a file
        return os.fsencode(tmp_path) + b"/sa\0mple.mp3"
    if case == "zero byte at the end":
        return os.fsencode(tmp_path) + b"/x.jpg\0"
    if case == "not UTF-8":
        path = os.fsencode(tmp_path) + b"/caf\xe9\xff.mp3"
        write(path, song)
        return path
    if case == "a name too long":
        return os.fsencode(tmp_path) + b"/" + b"n" * 300 + b".mp3"
    if case == "a path too long":
        return os.fsencode(tmp_path) + (b"/" + b"d" * 200) * 30 + b"/x.jpg"
    if case == "below a file":
        write(os.fsencode(tmp_path / "plain.mp3"), song)
        return os.fsencode(tmp_path / "plain.mp3") + b"/x.mp3"
    if case == "no permission":
        folder = tmp_path / "closed"
        write(os.fsencode(folder / "x.mp3"), song)
        os.chmod(folder, 0)  # root passes all the same: then a record of the file read
        return os.fsencode(folder / "x.mp3")
    raise AssertionError(case)


BAD_NAMES = ["zero byte", "zero byte at the end", "not UTF-8", "a name too long", "a path too long", "below a file",
             "no permission"]


def record_of_named(path):
    """The record that a named path must get."""
    if b"\0" in path:
        return {"reader": None, "result": None, "message": ZERO_BYTE_MESSAGE, "items": [],
                "error": ZERO_BYTE_MESSAGE, "size": None, "mtime": None}
    return expected_record(path)


@pytest.mark.parametrize("case", BAD_NAMES)
@pytest.mark.parametrize("threads", [1, 3])
def test_a_bad_name_is_a_record_in_its_place(tmp_path, case, threads):
    """A shard's task, without a cluster: the bad path between good ones
    is a record of its own, and every other record keeps its path."""
    good = [os.fsencode(os.path.join(SAMPLES, name)) for name in ("sample.jpg", "sample.mp3")]
    bad = bad_name(tmp_path, case)
    paths = [good[0], bad, good[1], bad, bad, good[0]]
    listing = tmp_path / "list"
    listing.write_bytes(b"".join(path + b"\n" for path in paths))
    reading = Reading(cwd="/", out=str(tmp_path), width=5, reader=None, threads=threads)
    shard = ListShard(str(listing), 0, listing.stat().st_size)
    try:
        records = list(shard_records(shard, reading, ShardNotes()))
    finally:
        os.chmod(tmp_path, 0o755)
        for folder in tmp_path.iterdir():
            if folder.is_dir():
                os.chmod(folder, 0o755)
    assert [catalogue.record_path(record) for record in records] == paths
    for path, record in zip(paths, records):
        expected = record_of_named(path)
        assert {key: record.get(key) for key in expected} == expected, path
        json.dumps(record)  # a record of valid text only


# Times of a file (ns) that json.dumps writes each its own way: a fraction
# that needs 17 digits, one in exponent form, whole seconds (".0"), before
# 1970, nothing, the largest nanosecond.
TRICKY_TIMES_NS = [1_700_000_000_123_456_789, 1, 1_700_000_000_000_000_000, -1_500_000_000, 0, 999_999_999,
                   4_102_444_800_999_999_999]


def tricky_tree(root):
    """mixed_tree, with the photo and the song copied under each of
    TRICKY_TIMES_NS and the bad names that are files."""
    mixed_tree(root)
    for number, time_ns in enumerate(TRICKY_TIMES_NS):
        for name in ("sample.jpg", "sample.mp3"):
            path = os.path.join(root, "times", "%d-%s" % (number, name))
            write(path, sample_bytes(name))
            os.utime(path, ns=(time_ns, time_ns))


def parts_both_ways(tmp_path, shard, threads, previous=None):
    """The part of a shard as the compiled part packs it and as Python
    writes the records of read_many, with the records that `previous` (an
    update's Previous) keeps: for each, its lines, its index's lines,
    counts, notes and what the update kept."""
    reading = Reading(cwd="/", out=str(tmp_path), width=5, reader=None, threads=threads)
    ways = {"packed": lambda temp, notes, index, kept: pack_shard(temp, shard, reading, notes, index, kept),
            "python": lambda temp, notes, index, kept: write_records(temp, shard_records(shard, reading, notes,
                                                                                         index, kept))}
    parts = {}
    for way, write_part in ways.items():
        notes = ShardNotes()
        temp, index_path = str(tmp_path / (way + ".jsonl.gz")), str(tmp_path / (way + ".files.gz"))
        kept = previous.kept_records(shard, reading) if previous is not None else None
        with writing_index(index_path) as index:
            counts = write_part(temp, notes, index, kept)
        lines, index_lines = (gzip.open(path, "rb").read().split(b"\n") for path in (temp, index_path))
        notes.examples.sort(key=lambda example: example["path"])
        parts[way] = (lines, index_lines, counts.as_dict(), vars(notes), kept and kept.tally())
    return parts["packed"], parts["python"]


def changed_tricky_tree(root):
    """tricky_tree after a photo is added, a song rewritten and a text that
    no reader fits is added."""
    write(os.path.join(root, "times", "added.jpg"), sample_bytes("sample.jpg"))
    write(os.path.join(root, "times", "1-sample.mp3"), sample_bytes("sample.mp3") + b"\0" * 100)
    write(os.path.join(root, "times", "added.txt"), b"not a photo\n")


@pytest.mark.parametrize("threads", [1, 3])
@pytest.mark.parametrize("kind", ["tree", "list", "corpus", "update"])
def test_packed_parts_hold_the_records_python_writes(tmp_path, kind, threads):
    """The compiled part's records are the lines that record_of and
    json.dumps make, byte for byte: paths that are not UTF-8, every file
    time, bad names, failed reads, skipped kinds; on one thread or many;
    and an update's records kept among those read. The part's index is
    the one Python writes too."""
    previous = None
    if kind in ("tree", "update"):
        tricky_tree(str(tmp_path / "tree"))
        shard = TreeShard(str(tmp_path / "tree"))
        if kind == "update":
            (tmp_path / "old").mkdir()
            scan_shard(shard, Reading(cwd="/", out=str(tmp_path / "old"), width=5, reader=None, threads=threads))
            changed_tricky_tree(str(tmp_path / "tree"))
            previous = Previous(out=str(tmp_path / "old"), width=5, cwd="/", parts=(0,))
    elif kind == "corpus":
        if not os.path.isdir(CORPUS):
            pytest.skip("no corpus at %s" % CORPUS)
        shard = TreeShard(CORPUS)
    else:
        tricky_tree(str(tmp_path / "tree"))
        names = [bad_name(tmp_path / "bad", case) for case in ("zero byte", "not UTF-8", "a name too long",
                                                                 "below a file")]
        walked = [os.path.join(directory, name) for directory, _, found in os.walk(os.fsencode(tmp_path / "tree"))
                  for name in found]
        listing = tmp_path / "list"
        listing.write_bytes(b"".join(path + b"\n" for path in sorted(walked) + names + [os.fsencode(tmp_path)]))
        shard = ListShard(str(listing), 0, listing.stat().st_size)
    packed, python = parts_both_ways(tmp_path, shard, threads, previous)
    for packed_lines, lines in zip(packed[:2], python[:2]):  # the part's, then the index's
        assert len(packed_lines) == len(lines) > 1
        for packed_line, line in zip(packed_lines, lines):
            assert packed_line == line
    assert packed[2:] == python[2:]  # counts, notes, and what the update kept
    if kind == "update":
        assert packed[4]["kept"] > 0 and packed[4]["known"] > packed[4]["kept"]


# Texts and numbers that json.dumps writes each its own way: the escapes
# it makes and those it does not (DEL, non-ASCII), and numbers that are
# ints, floats in exponent form, the negative zero, the largest and
# smallest doubles.
AWKWARD_TEXT = 'tab\there "quoted" back\\slash del\x7f ctl\x01\x1f é 😀'
SRATIONAL, FLOAT, DOUBLE = 10, 11, 12


def awkward_photo(big):
    order = ">" if big else "<"

    def ascii(tag, text):
        data = text.encode("utf-8") + b"\0"
        return (tag, 2, len(data), data)

    def numbers(tag, kind, form, *values):
        count = len(values) // (2 if kind in (5, SRATIONAL) else 1)  # a rational is two numbers
        return (tag, kind, count, struct.pack(order + form * len(values), *values))

    return files.exif_jpeg([
        ascii(0x010E, AWKWARD_TEXT), ascii(0x010F, AWKWARD_TEXT), ascii(0x0110, "Model\n2"),
        numbers(0x011A, 5, "I", 1, 10_000_000), numbers(0x011B, 5, "I", 50, 1),
        numbers(0x013E, 5, "I", 1, 3, 4_294_967_295, 1, 0, 0),
        numbers(0x9204, SRATIONAL, "i", 0, -5, -1, 3), numbers(0xC000, FLOAT, "f", 3.4e38, -1.5e-7),
        numbers(0xC001, DOUBLE, "d", 1e300, 5e-324, 0.1, -0.0, 1e16, 1e17, 123456789012345680.0),
        ascii(0x0132, "2026:12:25 16:00:00")], big)


def awkward_song():
    def utf16(identifier, text, before=b""):
        return files.frame(identifier, b"\x01" + before + b"\xff\xfe" + text.encode("utf-16-le"))

    return files.mp3(files.id3v2(utf16("TIT2", AWKWARD_TEXT), utf16("TPE1", "a\0b"), utf16("TRCK", "3/12"),
                                 files.frame("TXXX", b"\x00desc\x7f\x00value\t"),
                                 files.frame("COMM", b"\x00eng\x00" + b"line\r\nnext")))


@pytest.mark.parametrize("name, data", [("little.jpg", awkward_photo(False)), ("big.jpg", awkward_photo(True)),
                                        ("song.mp3", awkward_song())], ids=["exif-ii", "exif-mm", "id3"])
def test_packed_records_spell_texts_and_numbers_as_json_dumps(tmp_path, name, data):
    """Each awkward text and number of an item, its value and the common
    fields is written in the packed part as json.dumps writes it."""
    write(str(tmp_path / "tree" / name), data)
    packed, python = parts_both_ways(tmp_path, TreeShard(str(tmp_path / "tree")), 1)
    assert packed[0] == python[0] and len(packed[0]) == 2
    record = json.loads(packed[0][0])
    assert record["result"] == 0 and record["items"]


def test_bad_names_in_a_list_are_records_and_the_run_ends(tmp_path, scheduler):
    """Every kind of bad line in --files-from: the run ends well, with a
    record of each, and a --resume of it has nothing left to do."""
    good = [os.fsencode(os.path.join(SAMPLES, name)) for name in ("sample.jpg", "sample.mp3")]
    bad = []
    for number, case in enumerate(BAD_NAMES):
        folder = tmp_path / ("case%d" % number)
        folder.mkdir()
        bad.append(bad_name(folder, case))
    paths = [good[0]] + bad + [good[1]]
    listing = tmp_path / "list"
    listing.write_bytes(b"".join(path + b"\n" for path in paths))
    out = tmp_path / "out"
    try:
        scan_ok("--files-from", listing, "--out", out, "--scheduler", scheduler, "--shard-files", "3")
        records, manifest = check_exactly_once(out, paths)
        by_path = {catalogue.record_path(record): record for record in records}
        for path in paths:
            expected = record_of_named(path)
            assert {key: by_path[path].get(key) for key in expected} == expected, path
        assert manifest["counts"]["results"]["null"] == 2  # the two names with a zero byte
        again = run_tool("scan", "--files-from", listing, "--out", out, "--scheduler", scheduler, "--shard-files", "3",
                         "--resume")
        assert again.returncode == 0, again.stderr
        check_exactly_once(out, paths)
    finally:
        for folder in tmp_path.glob("case*/closed"):
            os.chmod(folder, 0o755)


def test_the_console_script(tmp_path, scheduler):
    script = shutil.which("zarvo-catalogue")
    if not script:
        pytest.skip("zarvo-catalogue is not on PATH (the package is not installed with its scripts)")
    result = subprocess.run([script, "scan", SAMPLES, "--out", str(tmp_path / "out"), "--scheduler", scheduler],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=RUN_TIMEOUT)
    assert result.returncode == 0, result.stderr
    check_exactly_once(tmp_path / "out", walked_files(SAMPLES))


def test_a_cluster_started_as_readme_says(tmp_path):
    """`dask scheduler` and `dask worker` (here on this machine's loopback),
    then a scan with --scheduler."""
    if not shutil.which("dask"):
        pytest.skip("no dask command (Debian's python3-distributed installs it)")
    address_file = tmp_path / "scheduler.json"
    scheduler_command = ["dask", "scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
                         "--scheduler-file", str(address_file)]
    worker_command = ["dask", "worker", "--scheduler-file", str(address_file), "--nthreads", "1", "--nworkers", "2",
                      "--no-dashboard", "--local-directory", str(tmp_path / "workers")]
    with contextlib.ExitStack() as stack:
        def start(command):
            process = stack.enter_context(subprocess.Popen(command, stdout=subprocess.DEVNULL,
                                                           stderr=subprocess.DEVNULL, start_new_session=True))
            stack.callback(stop_group, process)
            return process
        start(scheduler_command)
        wait_for(address_file.exists, 60, "the scheduler")
        start(worker_command)
        address = json.loads(address_file.read_text())["address"]
        with distributed.Client(address, timeout=60) as client:
            client.wait_for_workers(2, timeout=60)
        out = tmp_path / "out"
        scan_ok(SAMPLES, "--out", out, "--scheduler", address)
        check_exactly_once(out, walked_files(SAMPLES))


def stop_group(process):
    """Stops a process that a test started in a session of its own, and
    the processes it started."""
    with contextlib.suppress(ProcessLookupError):
        os.killpg(process.pid, signal.SIGTERM)
    try:
        process.wait(timeout=30)
    except subprocess.TimeoutExpired:
        pass
    with contextlib.suppress(ProcessLookupError):
        os.killpg(process.pid, signal.SIGKILL)
    process.wait(timeout=30)


def test_the_tools_own_local_cluster(tmp_path):
    out = tmp_path / "out"
    scan_ok(SAMPLES, "--out", out, "--workers", "2")
    check_exactly_once(out, walked_files(SAMPLES))
    assert manifest_of(out)["options"]["workers"] == 2


# ---- A worker killed mid-run, an interrupted run ----

# The options of a run that slow_env paces: its delay is taken on each
# reading thread, and a local worker reads on the processors divided among
# the workers unless told, so one thread a task keeps the run as slow as
# the delay says.
PACED = ["--threads", "1"]


def slow_env(seconds_per_file, scratch):
    """The tool's own workers wait before each file; its scratch folders
    go below `scratch` (they stay there when a test kills the tool)."""
    os.makedirs(scratch, exist_ok=True)
    return dict(os.environ, TMPDIR=str(scratch), **{DELAY_VARIABLE: str(seconds_per_file)})


def wait_for(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            pytest.fail("timed out waiting for " + what)
        time.sleep(0.02)


def test_a_worker_killed_mid_run_costs_nothing(tmp_path, monkeypatch):
    expected = wide_tree(tmp_path / "tree", 40, 6)
    out = tmp_path / "out"
    monkeypatch.setenv(DELAY_VARIABLE, "0.02")  # the workers below inherit it
    with two_workers(tmp_path / "workers") as cluster, distributed.Client(cluster) as client:
        client.wait_for_workers(2, timeout=60)
        pids = client.run(os.getpid)
        command = [sys.executable, "-m", "zarvo.catalogue", "scan", str(tmp_path / "tree"), "--out", str(out),
                   "--scheduler", cluster.scheduler_address, "--shard-files", "6"]
        with subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True) as scan:
            try:
                victim = sorted(pids.values())[0]
                # Killed while it writes a part: its temporary file (named with its id) is there.
                wait_for(lambda: len(glob.glob(os.path.join(out, catalogue.PART_PATTERN))) >= 3 and
                         victims_parts(out, victim), 120, "parts, and a part being written by the victim")
                os.kill(victim, signal.SIGKILL)
                parts_at_kill = len(glob.glob(os.path.join(out, catalogue.PART_PATTERN)))
                cut_short = victims_parts(out, victim)
                _, stderr = scan.communicate(timeout=RUN_TIMEOUT)
            finally:
                if scan.poll() is None:
                    scan.kill()
        assert scan.returncode == 0, stderr
        assert victim not in client.run(os.getpid).values()  # the nanny started a new worker
    assert parts_at_kill < 40
    records, manifest = check_exactly_once(out, expected)  # and no temporary file left
    assert len(manifest["parts"]) == 40
    for name in cut_short:  # written again, whole, by another attempt
        assert len(list(catalogue.read_part(os.path.join(out, name)))) == 6
    print("worker kill: %d files, %d records, %d duplicates, %d missing; killed at %d of 40 parts, "
          "writing %s" % (len(expected), len(records), len(records) - len(path_counts(records)),
                          len(set(expected) - set(path_counts(records))), parts_at_kill, cut_short))


def victims_parts(out, pid):
    """The parts whose temporary files the process is writing."""
    marker = ".%d." % pid
    return [name[1:name.index(".jsonl.gz") + len(".jsonl.gz")] for name in leftovers(out)
            if name.startswith(TEMP_PREFIX) and marker in name]


def kill_when_parts_are_in(command, folder, parts, env):
    """Runs a scan, its workers slowed by `env`, and kills it, its cluster
    and workers once `folder` holds that many parts."""
    with subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env,
                          start_new_session=True) as interrupted:
        try:
            wait_for(lambda: len(glob.glob(os.path.join(folder, catalogue.PART_PATTERN))) >= parts, 120, "parts")
        finally:
            os.killpg(interrupted.pid, signal.SIGKILL)


def test_resume_after_an_interrupted_run(tmp_path, scheduler):
    expected = wide_tree(tmp_path / "tree", 30, 4)
    out = tmp_path / "out"
    command = [sys.executable, "-m", "zarvo.catalogue", "scan", str(tmp_path / "tree"), "--out", str(out),
               "--workers", "2", "--shard-files", "4", *PACED]
    kill_when_parts_are_in(command, out, 4, slow_env(0.05, tmp_path / "tmp"))
    assert not os.path.exists(os.path.join(out, catalogue.MANIFEST_NAME))
    written = {name: os.stat(name) for name in glob.glob(os.path.join(out, catalogue.PART_PATTERN))}
    assert 4 <= len(written) < 30

    again = run_tool("scan", tmp_path / "tree", "--out", out, "--scheduler", scheduler)
    assert again.returncode == 1
    assert again.stderr.count("\n") == 1 and "already holds a catalogue" in again.stderr

    other = run_tool("scan", tmp_path / "tree", "--out", out, "--scheduler", scheduler, "--shard-files", "3",
                         "--resume")
    assert other.returncode == 1 and "other roots or options" in other.stderr
    # A scan through ZarvoRead is not finished with the other reading.
    other = run_tool("scan", tmp_path / "tree", "--out", out, "--scheduler", scheduler, "--shard-files", "4",
                     "--resume", "--compat")
    assert other.returncode == 1 and "other roots or options" in other.stderr

    scan_ok(tmp_path / "tree", "--out", out, "--scheduler", scheduler, "--shard-files", "4", "--resume")
    for name, status in written.items():
        now = os.stat(name)
        assert (now.st_ino, now.st_mtime_ns) == (status.st_ino, status.st_mtime_ns), name + " was written again"
    records, manifest = check_exactly_once(out, expected)
    assert len(manifest["parts"]) == 30


# ---- Failures of the run ----

def unused_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


@pytest.mark.parametrize("case", ["missing root", "nested roots", "unwritable out", "out is a file", "no scheduler"])
def test_a_failed_start_says_one_line_and_writes_no_manifest(tmp_path, case):
    out = tmp_path / "out"
    args = [SAMPLES, "--out", out, "--workers", "1"]
    expected = {"missing root": "no such file or directory", "nested roots": "the one is in the other",
                "unwritable out": "cannot write the output directory",
                "out is a file": "cannot write the output directory", "no scheduler": "cannot reach the scheduler"}[case]
    if case == "missing root":
        args[0] = tmp_path / "no-such-folder"
    elif case == "nested roots":
        args[1:1] = [os.path.join(SAMPLES, "sample.jpg")]
    elif case == "unwritable out":
        (tmp_path / "file").write_bytes(b"")
        out = tmp_path / "file" / "out"
        args[2] = out
    elif case == "out is a file":
        out.write_bytes(b"")
    else:
        args += ["--scheduler", "tcp://127.0.0.1:%d" % unused_port(), "--connect-timeout", "2"]
    result = run_tool("scan", *args)
    assert result.returncode == 1
    assert result.stderr.startswith("zarvo-catalogue: ") and result.stderr.count("\n") == 1, result.stderr
    assert expected in result.stderr
    assert not os.path.exists(os.path.join(out, catalogue.MANIFEST_NAME))
    if case in ("missing root", "nested roots", "no scheduler"):
        assert not os.path.exists(out)


def test_a_task_that_cannot_write_its_part_fails_the_run(tmp_path):
    """An output directory that goes away mid-run: the run fails, with no
    manifest. (The tool's own cluster, whose workers take the delay.)"""
    out = tmp_path / "out"
    wide_tree(tmp_path / "tree", 3, 2)
    env = slow_env(0.5, tmp_path / "tmp")
    with subprocess.Popen([sys.executable, "-m", "zarvo.catalogue", "scan", str(tmp_path / "tree"), "--out", str(out),
                           "--workers", "2", "--shard-files", "2", *PACED],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env) as scan:
        wait_for(lambda: os.path.exists(os.path.join(out, catalogue.PLAN_NAME)), 60, "the plan")
        os.rename(out, tmp_path / "moved")
        _, stderr = scan.communicate(timeout=RUN_TIMEOUT)
    assert scan.returncode == 1
    assert re.fullmatch(r"zarvo-catalogue: part-0000\d\.jsonl\.gz: FileNotFoundError: .*\n", stderr), stderr
    assert not os.path.exists(out)
    assert catalogue.MANIFEST_NAME not in os.listdir(tmp_path / "moved")


# ---- load, and the queries of docs/catalogue.md ----

def readme_queries():
    """The queries of docs/catalogue.md, each with its outputs on the samples and on
    the corpus: (title, sql, samples output, corpus output)."""
    with open(CATALOGUE_PAGE, encoding="utf-8") as source:
        text = source.read()
    marker = r"(?:<!-- readme-test: [^\n]* -->\n)?"
    pattern = re.compile(marker + r"```sql\n(-- (.*?)\n.*?)```\n+On the samples:\n+" + marker + r"```text\n(.*?)```\n+"
                         r"On the corpus:\n+" + marker + r"```text\n(.*?)```", re.S)
    return [(title, sql, samples, corpus) for sql, title, samples, corpus in pattern.findall(text)]


def query_output(database, sql):
    """Rows as the sqlite3 shell's list mode prints them; "(no rows)" for none."""
    rows = database.execute(sql).fetchall()
    return "".join("|".join("" if value is None else str(value) for value in row) + "\n" for row in rows) or "(no rows)\n"


def test_readme_shows_six_queries():
    assert [title for title, *_ in readme_queries()] == [
        "Photos by camera model", "Photos within a box of latitude and longitude", "Photos per year",
        "Songs by artist, with album and track", "Songs without an artist", "Files that failed, and why"]


@pytest.fixture(scope="module")
def loaded(tmp_path_factory, scheduler):
    """The samples, and the corpus where present, scanned as docs/catalogue.md does
    (from the folder that holds them, so that the paths start with their
    folder's name) and loaded."""
    databases = {}
    for name, root in (("samples", SAMPLES), ("corpus", CORPUS)):
        if not os.path.isdir(root):
            continue
        work = tmp_path_factory.mktemp(name)
        scan_ok(os.path.basename(os.path.abspath(root)), "--out", work / "out", "--scheduler", scheduler,
                cwd=os.path.dirname(os.path.abspath(root)))
        load = run_tool("load", work / "out", "--sqlite", work / "catalogue.db")
        assert load.returncode == 0, load.stderr
        databases[name] = (work / "out", sqlite3.connect(work / "catalogue.db"))
    yield databases
    for _, database in databases.values():
        database.close()


def tags_of(path):
    try:
        return zarvo.read(path)
    except zarvo.Error as error:
        return error.tags


def frame_text_of(tags, name):
    try:
        return tags.text(name)
    except ValueError:
        return None


out_root = {"samples": SAMPLES, "corpus": CORPUS}


@pytest.mark.parametrize("where", ["samples", "corpus"])
def test_load_holds_every_record(loaded, where):
    if where not in loaded:
        pytest.skip("no corpus at %s (set ZARVO_CORPUS_DIR)" % CORPUS)
    out, database = loaded[where]
    records = records_of(out)
    files = {row[0]: row[1:] for row in database.execute("SELECT path, size, mtime, reader, result, message FROM files")}
    assert len(files) == len(records)
    for record in records:
        assert files[record["path"]] == (record["size"], record["mtime"], record["reader"], record["result"],
                                         record["message"])
        items = database.execute("SELECT seq, name, text, bytes FROM items WHERE path = ? ORDER BY seq",
                                 (record["path"],)).fetchall()
        assert [(seq, name, data) for seq, name, _, data in items] == [
            (seq, item["name"], base64.b64decode(item["bytes"]) if "bytes" in item else long_byte_list(item))
            for seq, item in enumerate(record["items"], 1)]
        # Each item's group and tag, as the record holds them.
        assert database.execute("SELECT group_name, tag FROM items WHERE path = ? ORDER BY seq",
                                (record["path"],)).fetchall() == [
            (item["group"], item["tag"]) for item in record["items"]]
        tags = tags_of(os.path.join(os.path.dirname(os.path.abspath(out_root[where])), record["path"]))
        first = set()
        for (seq, name, text, data), item in zip(items, record["items"]):
            if long_byte_list(item) is not None:
                assert text is None  # kept out of the (name, text) index
            elif "text" in item:
                assert text == item["text"]
            elif record["reader"] != "id3":
                assert text is None
            elif name not in first:  # a frame's text, as zarvo.Tags.text gives the first of its name
                first.add(name)
                assert text == frame_text_of(tags, name), (record["path"], name)


def long_byte_list(item):
    """The bytes of an Exif list of bytes too long to be stored as text (a
    maker note), from its text; None for any other item."""
    if "text" not in item or item.get("type") not in (1, 7) or item.get("count", 0) <= MOST_TEXT_BYTES:
        return None
    return bytes(int(number) for number in item["text"].split(";"))


@pytest.mark.parametrize("where", ["samples", "corpus"])
def test_load_has_the_common_fields(loaded, where):
    if where not in loaded:
        pytest.skip("no corpus at %s (set ZARVO_CORPUS_DIR)" % CORPUS)
    out, database = loaded[where]
    for record in records_of(out):
        common = record.get("common", {})
        if record["reader"] not in (None, "id3"):
            row = database.execute("SELECT model, taken_at, latitude, longitude, f_number, iso FROM photos "
                                   "WHERE path = ?", (record["path"],)).fetchone()
            position = common.get("position", {})
            assert row == (common.get("model"), common.get("taken_at"), position.get("latitude"),
                           position.get("longitude"), common.get("f_number"), common.get("iso")), record["path"]
        elif record["reader"] == "id3":
            row = database.execute("SELECT title, artists, track, genres FROM songs WHERE path = ?",
                                   (record["path"],)).fetchone()
            assert row == (common.get("title"), "; ".join(common["artists"]) if "artists" in common else None,
                           common.get("track"),
                           "; ".join(common["genres"]) if "genres" in common else None), record["path"]


@pytest.mark.parametrize("number", range(6))
@pytest.mark.parametrize("where", ["samples", "corpus"])
def test_readme_query_output(loaded, where, number):
    if where not in loaded:
        pytest.skip("no corpus at %s (set ZARVO_CORPUS_DIR)" % CORPUS)
    if where == "corpus" and os.path.basename(os.path.abspath(CORPUS)) != "corpus":
        pytest.skip("docs/catalogue.md shows the paths of a folder named corpus, not %s" % CORPUS)
    title, sql, on_samples, on_corpus = readme_queries()[number]
    _, database = loaded[where]
    assert query_output(database, sql) == (on_samples if where == "samples" else on_corpus), title
    plan = " ".join(row[-1] for row in database.execute("EXPLAIN QUERY PLAN " + sql))
    assert "USING" in plan and "INDEX" in plan, plan


@pytest.mark.parametrize("where, parameters", [
    ("path = ?", ("samples/sample.jpg",)),
    ("name = ? AND text = ?", ("Model", "Canon EOS 40D")),
    ("name = ? AND text LIKE ?", ("Artist", "A%")),
])
def test_items_are_found_through_an_index(loaded, where, parameters):
    """items is a view of file_items joined to files: a query over it by
    path, or by name and text, still runs through indexes, scanning no
    table whole."""
    _, database = loaded["samples"]
    plan = [row[-1] for row in database.execute("EXPLAIN QUERY PLAN SELECT * FROM items WHERE " + where, parameters)]
    assert plan and all("USING" in step for step in plan), plan


def test_load_keeps_a_path_that_is_not_utf8(tmp_path, scheduler):
    mixed_tree(tmp_path / "tree")
    scan_ok(tmp_path / "tree", "--out", tmp_path / "out", "--scheduler", scheduler)
    assert run_tool("load", tmp_path / "out", "--sqlite", tmp_path / "db").returncode == 0
    with contextlib.closing(sqlite3.connect(tmp_path / "db")) as database:
        blobs = [row[0] for row in database.execute("SELECT path FROM files WHERE typeof(path) = 'blob'")]
    assert [os.path.basename(blob) for blob in blobs] == [b"caf\xe9-latin1.mp3"]


def test_load_takes_a_path_named_twice_once(tmp_path, scheduler):
    """A list that names a file twice gives two records; the database holds
    the file, its items (each seq once) and its photo or song row once."""
    listing = tmp_path / "list.txt"
    photo = os.path.join(SAMPLES, "sample.jpg")
    listing.write_text("".join("%s\n" % path for path in (photo, os.path.join(SAMPLES, "sample.mp3"), photo)))
    scan_ok("--files-from", listing, "--out", tmp_path / "out", "--scheduler", scheduler)
    records = records_of(tmp_path / "out")
    assert len(records) == 3
    assert run_tool("load", tmp_path / "out", "--sqlite", tmp_path / "db").returncode == 0
    with contextlib.closing(sqlite3.connect(tmp_path / "db")) as database:
        for table, rows in (("files", 2), ("photos", 1), ("songs", 1)):
            assert database.execute("SELECT count(*), count(DISTINCT path) FROM %s" % table).fetchone() == \
                (rows, rows), table
        seqs = [row[0] for row in database.execute("SELECT seq FROM items WHERE path = ? ORDER BY seq", (photo,))]
        items = next(len(record["items"]) for record in records if record["path"] == photo)
        assert seqs == list(range(1, items + 1))
        with pytest.raises(sqlite3.IntegrityError):  # (file, seq) stays the key of the items
            database.execute("INSERT INTO file_items (file, seq) SELECT id, 1 FROM files WHERE path = ?", (photo,))


def test_load_of_an_unfinished_scan_fails(tmp_path):
    (tmp_path / "out").mkdir()
    result = run_tool("load", tmp_path / "out", "--sqlite", tmp_path / "db")
    assert result.returncode == 1 and result.stderr.count("\n") == 1 and "did not finish" in result.stderr
    assert not os.path.exists(tmp_path / "db")


def test_progress_line_on_a_terminal(tmp_path, scheduler):
    """A terminal gets a line kept up to date (files, files/s, errors);
    redirected standard error gets only the closing counts (above)."""
    import pty
    wide_tree(tmp_path / "tree", 3, 2)
    main, secondary = pty.openpty()
    with subprocess.Popen([sys.executable, "-m", "zarvo.catalogue", "scan", str(tmp_path / "tree"), "--out",
                           str(tmp_path / "out"), "--scheduler", scheduler, "--shard-files", "2"],
                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=secondary) as scan:
        os.close(secondary)
        shown = b""
        with contextlib.suppress(OSError):  # EIO once the tool has gone
            while True:
                chunk = os.read(main, 4096)
                if not chunk:
                    break
                shown += chunk
        scan.wait(timeout=RUN_TIMEOUT)
    os.close(main)
    assert scan.returncode == 0, shown
    text = shown.decode("utf-8")
    assert re.search(r"\rzarvo-catalogue: 6 files, \d+ files/s, 0 errors, 3/3 parts\x1b\[K\r?\n", text), text
    assert text.rstrip().splitlines()[-1].startswith("zarvo-catalogue: 6 files, 141 items, 0 errors in 3 parts")  # 27 a photo, 20 a song
