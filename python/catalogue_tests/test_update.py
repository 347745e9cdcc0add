"""Tests of zarvo-catalogue scan --update: after any change to the tree, an
update gives what a fresh scan gives (the same parts, the same database),
reading only the files that changed; a worker or the client killed during
an update, or while it is put in place, costs nothing; a catalogue of
another zarvo or other options is read again whole."""
import contextlib
import glob
import gzip
import json
import os
import shutil
import signal
import sqlite3
import subprocess
import sys

import pytest

from zarvo import catalogue
from zarvo.catalogue import update as update_module
from zarvo.catalogue.plan import Reading, make_plan
from zarvo.catalogue.shards import ListShard, ShardNotes, TreeShard, shard_to_json
from zarvo.catalogue.tasks import DELAY_VARIABLE, scan_shard

from test_catalogue import (  # noqa: F401 (scheduler: the fixture of the module's cluster)
    PACED, RUN_TIMEOUT, check_exactly_once, kill_when_parts_are_in, manifest_of, mixed_tree, plan_args, run_tool,
    sample_bytes, scan_ok, scheduler, slow_env, two_workers, victims_parts, wait_for, walked_files, wide_tree, write)

distributed = pytest.importorskip("distributed")

SHARDING = ["--shard-files", "4"]


def parts_of(out):
    """The bytes of each part of DIR, by name."""
    return {os.path.basename(path): open(path, "rb").read()
            for path in sorted(glob.glob(os.path.join(out, catalogue.PART_PATTERN)))}


def database_rows(out, scratch):
    """Every table of `load DIR`, its rows sorted."""
    database = os.path.join(scratch, "%s.db" % os.path.basename(out))
    result = run_tool("load", out, "--sqlite", database, "--overwrite")  # the rows of DIR as it is now
    assert result.returncode == 0, result.stderr
    with contextlib.closing(sqlite3.connect(database)) as connection:
        return {table: sorted(connection.execute("SELECT * FROM %s" % table).fetchall(), key=repr)
                for table in ("files", "items", "photos", "songs")}


def same_as_fresh(tmp_path, out, roots, scheduler, *options):
    """The updated DIR holds what a fresh scan of the tree writes: the same
    parts byte for byte, counts and skipped files, and the same database."""
    fresh = tmp_path / "fresh"
    shutil.rmtree(fresh, ignore_errors=True)
    scan_ok(*roots, "--out", fresh, "--scheduler", scheduler, *SHARDING, *options)
    assert parts_of(out) == parts_of(fresh)
    updated, expected = manifest_of(out), manifest_of(fresh)
    for member in ("counts", "skipped", "skipped_kinds", "parts", "listing_errors", "version"):
        assert updated[member] == expected[member], member
    assert not os.path.exists(os.path.join(out, update_module.UPDATE_DIR))
    assert database_rows(str(out), tmp_path) == database_rows(str(fresh), tmp_path)


# ---- What changed, and what an update reads ----
# Each change gives the number of files that an update reads, and of those
# that are gone.

def add_file(tree):
    write(os.path.join(tree, "wide", "f001", "new.jpg"), sample_bytes("sample.jpg"))
    return 1, 0


def remove_file(tree):
    os.unlink(os.path.join(tree, "wide", "f001", "0001.jpg"))
    return 0, 1


def rewrite_keeping_size_and_time(tree):
    """New content of the same size, its modification time put back: only
    the change time tells."""
    path = os.path.join(tree, "photos", "2026", "a.jpg")
    before = os.stat(path)
    data = bytearray(open(path, "rb").read())
    data[-3] ^= 0xFF
    write(path, bytes(data))
    os.utime(path, ns=(before.st_atime_ns, before.st_mtime_ns))
    return 1, 0


def change_size(tree):
    write(os.path.join(tree, "music", "song.mp3"), sample_bytes("sample.mp3")[:400])
    return 2, 0  # the song, and music/link-to-song.mp3 that points to it


def rename_file(tree):
    os.rename(os.path.join(tree, "wide", "f000", "0000.mp3"), os.path.join(tree, "wide", "f000", "renamed.mp3"))
    return 1, 1


def move_folder(tree):
    os.rename(os.path.join(tree, "wide", "f002"), os.path.join(tree, "photos", "f002"))
    return 6, 6  # every file of the folder has a new path


def touch_only(tree):
    os.utime(os.path.join(tree, "wide", "f001", "0002.mp3"))
    return 1, 0


def replace_by_a_copy(tree):
    """Another file, same bytes, same times: a new inode."""
    path = os.path.join(tree, "wide", "f000", "0003.jpg")
    before = os.stat(path)
    shutil.copyfile(path, path + ".new")
    os.utime(path + ".new", ns=(before.st_atime_ns, before.st_mtime_ns))
    os.replace(path + ".new", path)
    return 1, 0


def add_skipped_file(tree):
    write(os.path.join(tree, "other", "more.txt"), b"just text\n" * 30)
    return 1, 0  # read once, to know that no reader fits it


def nothing(tree):
    return 0, 0


CHANGES = [add_file, remove_file, rewrite_keeping_size_and_time, change_size, rename_file, move_folder, touch_only,
           replace_by_a_copy, add_skipped_file, nothing]


def tree_of_changes(root):
    """A tree of every kind of file (mixed_tree's), and 3 folders of 6."""
    mixed_tree(root)
    wide_tree(os.path.join(root, "wide"), 3, 6)


def walked_count(root):
    """The files below root that a scan reads or skips (plain files)."""
    return sum(1 for directory, _, names in os.walk(root) for name in names
               if os.path.isfile(os.path.join(directory, name)))


@pytest.mark.parametrize("change", CHANGES, ids=[change.__name__ for change in CHANGES])
def test_an_update_gives_what_a_fresh_scan_gives(tmp_path, scheduler, change):
    tree, out = tmp_path / "tree", tmp_path / "out"
    tree_of_changes(tree)
    scan_ok(tree, "--out", out, "--scheduler", scheduler, *SHARDING)
    read, gone = change(str(tree))  # the files to read, and those gone
    result = scan_ok(tree, "--out", out, "--scheduler", scheduler, *SHARDING, "--update")
    update = manifest_of(out)["update"]
    assert (update["read"], update["kept"], update["gone"]) == (read, walked_count(tree) - read, gone)
    assert result.stderr.splitlines()[-1] == "zarvo-catalogue: update: %d file%s read (new or changed), " \
        "%d unchanged, %d gone" % (read, "" if read == 1 else "s", walked_count(tree) - read, gone)
    same_as_fresh(tmp_path, out, [tree], scheduler)


def test_updates_one_after_another_and_a_list(tmp_path, scheduler):
    """A catalogue updated twice; and one of named files (--files-from),
    whose list gains and loses lines."""
    tree, out = tmp_path / "tree", tmp_path / "out"
    tree_of_changes(tree)
    scan_ok(tree, "--out", out, "--scheduler", scheduler, *SHARDING)
    for change in (add_file, move_folder):
        change(str(tree))
        scan_ok(tree, "--out", out, "--scheduler", scheduler, *SHARDING, "--update")
        same_as_fresh(tmp_path, out, [tree], scheduler)

    listing, listed = tmp_path / "list", tmp_path / "listed"
    paths = walked_files(tree)
    listing.write_bytes(b"".join(path + b"\n" for path in paths[1:]))
    scan_ok("--files-from", listing, "--out", listed, "--scheduler", scheduler, *SHARDING)
    listing.write_bytes(b"".join(path + b"\n" for path in paths[:-3] + [paths[2], b"/no/such/file.jpg"]))
    scan_ok("--files-from", listing, "--out", listed, "--scheduler", scheduler, *SHARDING, "--update")
    update = manifest_of(listed)["update"]
    assert (update["read"], update["gone"]) == (2, 2)  # the first path and the missing one; the last two
    same_as_fresh(tmp_path, listed, ["--files-from", listing], scheduler)


# (--shard-files, --target-shards) of the old and the new plan, with what
# they cut the tree into: one subtree; every folder in one group of
# folders; groups beside file buckets and subtrees.
CUTS = [
    pytest.param(("1", "1"), ("1000", "1000"), id="subtree-to-group"),
    pytest.param(("1000", "1000"), ("1", "1"), id="group-to-subtree"),
    pytest.param(("2", "3"), ("5", "2"), id="mixed-to-mixed"),
    pytest.param(("1000", "1"), ("1", "1000"), id="subtree-to-buckets-and-groups"),
    pytest.param(("1000", "1000"), ("1", "1000"), id="group-to-buckets-and-groups"),
    pytest.param(("4", "1000"), ("1000", "1000"), id="buckets-and-groups-to-group"),
    pytest.param(("3", "10"), ("3", "10"), id="same-cut"),
]


@pytest.mark.parametrize("old, new", CUTS)
def test_every_file_is_found_in_the_old_parts_whatever_the_cut(tmp_path, old, new):
    """However the old and new plans cut the tree (subtrees, a folder's
    files in buckets, small folders grouped), the old part of each file is
    among those that its new shard's task looks into (a file not found
    there would be read again)."""
    tree = tmp_path / "tree"
    tree_of_changes(tree)
    for number in range(5):
        write(os.path.join(tree, "many", "d%d" % number, "x.mp3"), b"")

    def listed(shard_files, target_shards):
        plan = make_plan(plan_args([str(tree)], str(tmp_path / "out"), int(shard_files), int(target_shards)), "/")
        return plan, {path: shard for shard in plan.shards for path in shard.paths("/", ShardNotes())}

    old_plan, old_shard_of = listed(*old)
    new_plan, new_shard_of = listed(*new)
    finder = update_module.OldShards([shard_to_json(shard) for shard in old_plan.shards], "/")
    assert set(old_shard_of) == set(new_shard_of)
    for path, shard in new_shard_of.items():
        assert old_shard_of[path].part in finder.candidates(shard, "/"), path


def damage(out, case):
    """The first part of a catalogue, or its index, damaged. Returns the
    number of files that an update then reads."""
    part = os.path.join(out, "part-00000.jsonl.gz")
    index = os.path.join(out, "part-00000.files.gz")
    lines = gzip.open(part, "rb").read().splitlines(keepends=True)
    if case == "no index":
        os.unlink(index)
    elif case in ("index cut short", "part cut short"):
        path = index if case == "index cut short" else part
        data = open(path, "rb").read()
        with open(path, "wb") as cut:
            cut.write(data[:len(data) // 2])
    elif case == "a line of another attempt":  # the index of one attempt, the part of another
        record = json.loads(lines[-1])  # the last: the lines before it keep their CRCs
        record["mtime"] += 1
        lines[-1] = json.dumps(record, ensure_ascii=False, separators=(",", ":")).encode("utf-8") + b"\n"
        with gzip.open(part, "wb") as rewritten:
            rewritten.write(b"".join(lines))
        return 1
    return len(lines)


@pytest.mark.parametrize("case", ["no index", "index cut short", "part cut short", "a line of another attempt"])
def test_a_damaged_part_is_read_again(tmp_path, scheduler, case):
    """An old part whose index is missing, damaged or not of its attempt:
    its files are read again, and the update is a fresh scan's."""
    tree, out = tmp_path / "tree", tmp_path / "out"
    wide_tree(tree, 2, 4)
    scan_ok(tree, "--out", out, "--scheduler", scheduler, *SHARDING)
    read = damage(str(out), case)
    scan_ok(tree, "--out", out, "--scheduler", scheduler, *SHARDING, "--update")
    assert manifest_of(out)["update"]["read"] == read
    same_as_fresh(tmp_path, out, [tree], scheduler)


@pytest.mark.parametrize("kind", ["tree", "list among other lists"])
def test_an_unchanged_shard_takes_its_old_part_whole(tmp_path, monkeypatch, kind):
    """A shard whose files are one old part's, all unchanged, copies that
    part: nothing is read or written again, and the bytes are the same."""
    tree = tmp_path / "tree"
    paths = wide_tree(tree, 2, 3)
    old, new = tmp_path / "old", tmp_path / "new"
    old.mkdir(), new.mkdir()
    if kind == "tree":
        shards = [TreeShard(str(tree))]
    else:
        lists = [tmp_path / "a", tmp_path / "b"]
        lists[0].write_bytes(b"".join(path + b"\n" for path in paths[:4]))
        lists[1].write_bytes(b"".join(path + b"\n" for path in paths[4:]))
        shards = [ListShard(str(listing), 0, listing.stat().st_size, part=number)
                  for number, listing in enumerate(lists)]
    for shard in shards:
        scan_shard(shard, Reading(cwd="/", out=str(old), width=5, reader=None, threads=1))
    previous = update_module.Previous(out=str(old), width=5, cwd="/", parts=tuple(range(len(shards))))

    def no_writing(*args):
        raise AssertionError("the part was written again")
    for way in ("write_records", "pack_shard"):  # the part made in Python, and by the compiled part
        monkeypatch.setattr("zarvo.catalogue.tasks." + way, no_writing)
    summary = scan_shard(shards[0], Reading(cwd="/", out=str(new), width=5, reader=None, threads=1), previous)
    assert summary["update"] == {"known": summary["files"], "kept": summary["files"]} and summary["files"] > 0
    for name in ("part-00000.jsonl.gz", "part-00000.files.gz"):
        assert (new / name).read_bytes() == (old / name).read_bytes(), name


# ---- What is read again whole, and what is refused ----

@pytest.mark.parametrize("case", ["another zarvo", "a catalogue of 0.2", "--reader", "--compat"])
def test_a_catalogue_of_other_options_is_read_again(tmp_path, scheduler, case):
    tree, out = tmp_path / "tree", tmp_path / "out"
    wide_tree(tree, 2, 4)
    options = {"--reader": ["--reader", "id3"], "--compat": ["--compat"]}.get(case, [])
    scan_ok(tree, "--out", out, "--scheduler", scheduler, *SHARDING)
    if case in ("another zarvo", "a catalogue of 0.2"):
        manifest = manifest_of(out)
        if case == "another zarvo":
            manifest["version"] = "0.0.1"
        else:
            del manifest["version"]
            for index in glob.glob(os.path.join(out, "part-*.files.gz")):
                os.unlink(index)  # nor the parts' indexes
        with open(os.path.join(out, catalogue.MANIFEST_NAME), "w", encoding="utf-8") as manifest_file:
            json.dump(manifest, manifest_file)
    result = scan_ok(tree, "--out", out, "--scheduler", scheduler, *SHARDING, "--update", *options)
    said = [line for line in result.stderr.splitlines() if "every file is read again" in line]
    assert len(said) == 1, result.stderr
    assert {"another zarvo": "zarvo 0.0.1", "a catalogue of 0.2": "an earlier zarvo-catalogue", "--reader": "--reader",
            "--compat": "--compat"}[case] in said[0]
    update = manifest_of(out)["update"]
    assert (update["read"], update["kept"], update["gone"]) == (8, 0, None)
    same_as_fresh(tmp_path, out, [tree], scheduler, *options)


@pytest.mark.parametrize("case", ["missing DIR", "empty DIR", "unfinished scan"])
def test_an_update_needs_a_finished_catalogue(tmp_path, case):
    out = tmp_path / "out"
    expected = "holds no catalogue to update"
    if case == "empty DIR":
        out.mkdir()
    elif case == "unfinished scan":
        out.mkdir()
        (out / catalogue.PLAN_NAME).write_text("{}")
        expected = "finish it with --resume before --update"
    result = run_tool("scan", os.path.join(os.path.dirname(__file__), "..", "..", "samples"), "--out", out,
                      "--workers", "1", "--update")
    assert result.returncode == 1
    assert result.stderr.count("\n") == 1 and expected in result.stderr, result.stderr
    assert os.path.exists(out) == (case != "missing DIR")
    if case != "missing DIR":
        assert sorted(os.listdir(out)) == ([catalogue.PLAN_NAME] if case == "unfinished scan" else [])


# ---- Kills ----

def changed_wide_tree(tree):
    """A wide tree, scanned; then 3 files added, 2 rewritten, a folder
    removed."""
    for number in range(3):
        write(os.path.join(tree, "f005", "added-%d.jpg" % number), sample_bytes("sample.jpg"))
    for name in ("f010/0001.jpg", "f020/0002.mp3"):
        write(os.path.join(tree, name), sample_bytes("sample.mp3"))
    shutil.rmtree(os.path.join(tree, "f025"))


def test_a_worker_killed_during_an_update_costs_nothing(tmp_path, scheduler, monkeypatch):
    tree, out = tmp_path / "tree", tmp_path / "out"
    wide_tree(tree, 40, 6)
    scan_ok(tree, "--out", out, "--scheduler", scheduler, "--shard-files", "6")
    changed_wide_tree(tree)
    monkeypatch.setenv(DELAY_VARIABLE, "0.02")  # the workers below inherit it
    with two_workers(tmp_path / "workers") as cluster, distributed.Client(cluster) as client:
        client.wait_for_workers(2, timeout=60)
        victim = sorted(client.run(os.getpid).values())[0]
        staging = os.path.join(out, update_module.UPDATE_DIR)
        command = [sys.executable, "-m", "zarvo.catalogue", "scan", str(tree), "--out", str(out), "--scheduler",
                   cluster.scheduler_address, "--shard-files", "6", "--update"]
        with subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True) as scan:
            try:
                wait_for(lambda: os.path.isdir(staging) and len(glob.glob(os.path.join(
                    staging, catalogue.PART_PATTERN))) >= 3 and victims_parts(staging, victim), 120,
                    "parts, and a part being written by the victim")
                os.kill(victim, signal.SIGKILL)
                _, stderr = scan.communicate(timeout=RUN_TIMEOUT)
            finally:
                if scan.poll() is None:
                    scan.kill()
        assert scan.returncode == 0, stderr
    monkeypatch.delenv(DELAY_VARIABLE)
    check_exactly_once(out, walked_files(tree))
    assert manifest_of(out)["update"]["read"] == 5
    same_as_fresh(tmp_path, out, [tree], scheduler, "--shard-files", "6")


def test_a_client_killed_during_an_update_leaves_the_catalogue(tmp_path, scheduler):
    """The client and its cluster killed mid-update: DIR still loads as the
    catalogue it was; --update --resume finishes the update."""
    tree, out = tmp_path / "tree", tmp_path / "out"
    wide_tree(tree, 30, 4)
    scan_ok(tree, "--out", out, "--scheduler", scheduler, "--shard-files", "4")
    before = database_rows(str(out), tmp_path)
    changed_wide_tree(tree)
    staging = os.path.join(out, update_module.UPDATE_DIR)
    command = [sys.executable, "-m", "zarvo.catalogue", "scan", str(tree), "--out", str(out), "--workers", "2",
               "--shard-files", "4", "--update", *PACED]
    kill_when_parts_are_in(command, staging, 4, slow_env(0.05, tmp_path / "tmp"))
    assert not os.path.exists(os.path.join(staging, catalogue.MANIFEST_NAME))
    assert database_rows(str(out), tmp_path) == before
    written = {name: os.stat(name) for name in glob.glob(os.path.join(staging, catalogue.PART_PATTERN))}
    scan_ok(tree, "--out", out, "--scheduler", scheduler, "--shard-files", "4", "--update", "--resume")
    for name, status in written.items():  # kept by the resume, then put in place
        now = os.stat(os.path.join(out, os.path.basename(name)))
        assert (now.st_ino, now.st_mtime_ns) == (status.st_ino, status.st_mtime_ns), name
    check_exactly_once(out, walked_files(tree))
    same_as_fresh(tmp_path, out, [tree], scheduler, "--shard-files", "4")


@pytest.fixture(scope="module")
def two_catalogues(tmp_path_factory, scheduler):
    """A catalogue of a tree of 30 parts, and one of the tree after a
    change that leaves 20 parts: an update's before and after."""
    work = tmp_path_factory.mktemp("two")
    tree = work / "tree"
    wide_tree(tree, 30, 4)
    scan_ok(tree, "--out", work / "before", "--scheduler", scheduler, "--shard-files", "4")
    for number in range(20, 30):
        shutil.rmtree(os.path.join(tree, "f%03d" % number))
    write(os.path.join(tree, "f000", "added.jpg"), sample_bytes("sample.jpg"))
    scan_ok(tree, "--out", work / "after", "--scheduler", scheduler, "--shard-files", "4")
    return work / "before", work / "after"


@pytest.mark.parametrize("step", [0, 1, 5, 30, 62, 70, 90])
def test_an_update_killed_while_put_in_place_is_finished_by_the_next_run(tmp_path, two_catalogues, step,
                                                                         monkeypatch):
    """The run dies at a step of putting the update in place (a file moved
    or removed): DIR has no manifest, or the update's; the next scan puts
    the rest in place."""
    before, after = two_catalogues
    out = tmp_path / "out"
    shutil.copytree(before, out)
    shutil.copytree(after, out / update_module.UPDATE_DIR)
    steps = [0]

    def dying(real):
        def step_or_die(*args):
            if steps[0] == step:
                raise KeyboardInterrupt  # killed here
            steps[0] += 1
            return real(*args)
        return step_or_die

    with monkeypatch.context() as patch:
        patch.setattr(os, "replace", dying(os.replace))
        patch.setattr(os, "unlink", dying(os.unlink))
        with pytest.raises(KeyboardInterrupt):
            update_module.put_in_place(str(out))
    if not os.path.exists(out / catalogue.MANIFEST_NAME):
        load = run_tool("load", out, "--sqlite", tmp_path / "db")
        assert load.returncode == 1 and "did not finish" in load.stderr
    elif manifest_of(out) == manifest_of(before):  # died before the first step: the old catalogue, whole
        assert parts_of(out) == parts_of(before)
    else:
        assert manifest_of(out) == manifest_of(after)
    update_module.finish_putting_in_place(str(out))
    assert sorted(os.listdir(out)) == sorted(os.listdir(after))
    assert parts_of(out) == parts_of(after) and manifest_of(out) == manifest_of(after)
