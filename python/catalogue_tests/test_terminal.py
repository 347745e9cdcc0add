"""Tests of zarvo-catalogue as a person meets it on a terminal: the status
line from the first moment, the total and the time left, one line on
Ctrl-C, a cluster without workers or with workers that cannot import
zarvo, the counts and their words, small folders grouped into shards, lists
with CR LF line ends, and load onto a database that is already there."""
import contextlib
import io
import json
import os
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import threading
import time

import pytest

from zarvo import catalogue
from zarvo.catalogue.cluster import Progress, Tally, copy_held_back
from zarvo.catalogue.console import Console, duration, plural
from zarvo.catalogue.plan import count_list_lines, make_plan, plan_from_json, plan_to_json
from zarvo.catalogue.records import Counts
from zarvo.catalogue.shards import DirsShard, ListShard, ShardNotes
from zarvo.catalogue.tasks import DELAY_VARIABLE, scan_shard

from test_catalogue import (CATALOGUE_PAGE, PACED, REPO, RUN_TIMEOUT, SAMPLES, check_exactly_once,  # noqa: F401
                            manifest_of, plan_args, run_tool, sample_bytes, scan_ok, scheduler, slow_env, stop_group,
                            unused_port, wait_for, wide_tree, write)

distributed = pytest.importorskip("distributed")

PYTHON_PAGE = os.path.join(REPO, "docs", "python.md")
MANUAL = os.path.join(REPO, "docs", "man", "zarvo-catalogue.1")
README = os.path.join(REPO, "README.md")
INTERRUPTED = "zarvo-catalogue: interrupted; finish the run with --resume"


# ---- A terminal for the tool ----

class Terminal:
    """The tool run with its standard error on a pseudo-terminal, in a
    session of its own (so that a signal to its group is what Ctrl-C on a
    terminal sends); what it shows is gathered by a thread."""

    def __init__(self, args, env=None):
        import pty
        self.main, secondary = pty.openpty()
        self.shown = b""
        self.process = subprocess.Popen([sys.executable, "-m", "zarvo.catalogue"] + [os.fsdecode(a) for a in args],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=secondary,
                                        env=env, start_new_session=True)
        os.close(secondary)
        self.reader = threading.Thread(target=self.gather, daemon=True)
        self.reader.start()

    def gather(self):
        with contextlib.suppress(OSError):  # EIO once every process of the terminal has gone
            while True:
                chunk = os.read(self.main, 4096)
                if not chunk:
                    break
                self.shown += chunk

    @property
    def text(self):
        return self.shown.decode("utf-8", "replace")

    def wait_for_text(self, pattern, timeout=120):
        wait_for(lambda: re.search(pattern, self.text) or self.process.poll() is not None, timeout, pattern)
        assert re.search(pattern, self.text), self.text

    def interrupt(self):
        os.killpg(self.process.pid, signal.SIGINT)

    def finish(self):
        try:
            self.process.wait(timeout=RUN_TIMEOUT)
        finally:
            with contextlib.suppress(ProcessLookupError):
                os.killpg(self.process.pid, signal.SIGKILL)  # whatever the tool left behind
            self.reader.join(timeout=30)
            os.close(self.main)
        return self.process.returncode, self.text


def messages(text):
    """The lines that stay on a terminal: each status line rewritten in
    place is gone but its last state, kept when a line break follows it."""
    lines = []
    for line in text.replace("\r\n", "\n").split("\n"):
        lines.append(line.rsplit("\r", 1)[-1].replace("\x1b[K", ""))
    return [line for line in lines if line]


def statuses(text):
    """Every state a status line took, in order."""
    return [piece.replace("\x1b[K", "") for piece in re.findall(r"\r(zarvo-catalogue: [^\r\n]*?)\x1b\[K", text)]


# ---- Words and the status line ----

@pytest.mark.parametrize("count, word, words, expected", [
    (0, "file", None, "0 files"), (1, "file", None, "1 file"), (2, "file", None, "2 files"),
    (1, "directory", "directories", "1 directory"), (30, "directory", "directories", "30 directories"),
])
def test_plural_words(count, word, words, expected):
    assert plural(count, word, words) == expected


@pytest.mark.parametrize("seconds, expected", [(0.4, "0 s"), (59.4, "59 s"), (61, "1 min 01 s"),
                                               (3600 * 2 + 125, "2 h 02 min")])
def test_durations(seconds, expected):
    assert duration(seconds) == expected


class FakeTerminal(io.StringIO):
    def isatty(self):
        return True


def test_a_message_after_the_status_line_starts_a_line_of_its_own():
    screen = FakeTerminal()
    console = Console(screen)
    console.status("3 of 9 files")
    console.say("interrupted; finish the run with --resume")
    console.say("another")
    assert screen.getvalue() == ("\rzarvo-catalogue: 3 of 9 files\x1b[K\n"
                                 "zarvo-catalogue: interrupted; finish the run with --resume\n"
                                 "zarvo-catalogue: another\n")
    redirected = io.StringIO()
    Console(redirected).status("not shown off a terminal")
    assert redirected.getvalue() == ""


def counts_of(files, without_metadata, errors):
    counts = Counts()
    counts.merge({"files": files, "items": 0, "without_metadata": without_metadata,
                  "results": {"0": files - errors, "-8": errors} if errors else {"0": files}})
    return counts


@pytest.mark.parametrize("parts, total_parts, counts, done, total, workerless, last, expected", [
    # Before every shard's files are counted: no total, no time left.
    (1, 4, counts_of(10, 0, 0), 10, None, 0, False, r"10 files, \d+ files/s, 0 errors, 1/4 parts"),
    # With the total: the time left; files without metadata apart from the errors.
    (2, 4, counts_of(20, 3, 1), 20, 40, 0, False,
     r"20 of 40 files, \d+ files/s, 1 error, 3 without metadata, 2/4 parts, about \d+ s left"),
    # More files done than counted (some came since): the total follows.
    (3, 4, counts_of(45, 0, 0), 45, 40, 0, False, r"45 of 45 files, \d+ files/s, 0 errors, 3/4 parts, about 0 s left"),
    # No worker: said instead of the time left.
    (1, 4, counts_of(1, 0, 0), 1, 40, 12, False, r"1 of 40 files, \d+ files/s, 0 errors, 1/4 parts, no workers for 12 s"),
    # The last line: the files done, and a line break.
    (1, 1, counts_of(1, 0, 0), 1, 1, 0, True, r"1 file, \d+ files/s, 0 errors, 1/1 part"),
])
def test_the_progress_line(monkeypatch, parts, total_parts, counts, done, total, workerless, last, expected):
    screen = FakeTerminal()
    monkeypatch.setattr("zarvo.catalogue.cluster.console", Console(screen))
    progress = Progress(total_parts, total)
    progress.started -= 2  # two seconds of reading, so that a rate is there
    progress.update(parts, counts, done, workerless, last=last)
    assert re.fullmatch(r"\rzarvo-catalogue: %s\x1b\[K%s" % (expected, "\n" if last else ""), screen.getvalue()), \
        screen.getvalue()


@pytest.mark.parametrize("target_shards, parts", [(10000, 6), (2, 2)],
                         ids=["listed by the client", "subtrees counted by tasks"])
def test_the_terminal_shows_each_stage_at_once(tmp_path, target_shards, parts):
    """From the first moment a line: the cluster starting, the listing,
    then the parts with the total and the time left, and the counts."""
    wide_tree(tmp_path / "tree", 6, 10)
    terminal = Terminal(["scan", tmp_path / "tree", "--out", tmp_path / "out", "--workers", "2", "--shard-files", "10",
                         "--target-shards", str(target_shards), *PACED], env=slow_env(0.01, tmp_path / "tmp"))
    status, text = terminal.finish()
    assert status == 0, text
    shown = statuses(text)
    assert shown[0] == "zarvo-catalogue: starting a local cluster of 2 workers", shown
    assert shown.index("zarvo-catalogue: listing the roots") < min(
        number for number, line in enumerate(shown) if " parts" in line)
    assert any(re.fullmatch(r"zarvo-catalogue: \d+ of 60 files, \d+ files/s, 0 errors, \d/%d parts, about .* left" % parts,
                            line) for line in shown), shown
    assert messages(text)[-2:] == [shown[-1], messages(text)[-1]]
    assert re.fullmatch(r"zarvo-catalogue: 60 files, 1410 items, 0 errors in %d parts, .*" % parts, messages(text)[-1])


@pytest.mark.parametrize("target_shards", [10000, 2], ids=["listed by the client", "subtrees counted by tasks"])
def test_an_updates_progress_counts_the_tree_as_it_is(tmp_path, scheduler, target_shards):
    """During scan --update the total is that of the tree now, the files
    kept with those read: one file added, a folder of ten removed."""
    tree, out = tmp_path / "tree", tmp_path / "out"
    wide_tree(tree, 6, 10)
    options = ["--shard-files", "10", "--target-shards", str(target_shards)]
    scan_ok(tree, "--out", out, "--scheduler", scheduler, *options)
    write(os.path.join(tree, "f000", "added.jpg"), sample_bytes("sample.jpg"))
    shutil.rmtree(os.path.join(tree, "f005"))
    terminal = Terminal(["scan", tree, "--out", out, "--workers", "2", *options, "--update", *PACED],
                        env=slow_env(0.01, tmp_path / "tmp"))
    status, text = terminal.finish()
    assert status == 0, text
    totals = {int(total) for total in re.findall(r": \d+ of (\d+) files", "\n".join(statuses(text)))}
    assert totals == {51}, statuses(text)
    assert re.match(r"zarvo-catalogue: 51 files, ", messages(text)[-2]), messages(text)


@pytest.mark.parametrize("dropping", [False, True], ids=["copied", "dropped after an interrupt"])
def test_the_workers_output_is_copied_whole_or_dropped(dropping):
    """The workers' standard error goes through a pipe that the client
    copies: much more than the pipe holds is copied whole and in order,
    without holding the writer back; after an interrupt, nothing is."""
    reading, writing = os.pipe()
    out = io.BytesIO()
    stop = threading.Event()
    if dropping:
        stop.set()
    copier = threading.Thread(target=copy_held_back, args=(reading, out, stop))
    copier.start()
    data = b"".join(b"line %06d of a worker\n" % number for number in range(50000))  # 1.1 MB
    with open(writing, "wb", buffering=0) as pipe:
        for start in range(0, len(data), 4096):
            pipe.write(data[start:start + 4096])
    copier.join(timeout=60)
    assert not copier.is_alive()
    assert out.getvalue() == (b"" if dropping else data)


# ---- Ctrl-C ----

@pytest.mark.parametrize("moment", ["while the cluster starts", "while the parts come in"])
def test_ctrl_c_says_one_line(tmp_path, moment):
    """Ctrl-C on the terminal reaches the tool and every process of its
    local cluster: one line says so, on a line of its own, and nothing
    else (no worker's traceback), and --resume then finishes the run."""
    expected = wide_tree(tmp_path / "tree", 30, 4)
    out = tmp_path / "out"
    terminal = Terminal(["scan", tmp_path / "tree", "--out", out, "--workers", "2", "--shard-files", "4", *PACED],
                        env=slow_env(0.05, tmp_path / "tmp"))
    if moment == "while the cluster starts":
        terminal.wait_for_text("starting a local cluster")
    else:
        terminal.wait_for_text(r" [2-9]/30 parts")
    terminal.interrupt()
    status, text = terminal.finish()
    assert status == 130, text
    assert "Traceback" not in text and "Error" not in text, text
    shown = messages(text)
    assert shown[-1] == INTERRUPTED and all(line.startswith("zarvo-catalogue: ") for line in shown), shown
    assert text.count(INTERRUPTED) == 1 and text.endswith("\n" + INTERRUPTED + "\r\n"), text
    if moment == "while the parts come in":
        # The total of a --resume counts the parts written before, and the shards left.
        again = Terminal(["scan", tmp_path / "tree", "--out", out, "--workers", "2", "--shard-files", "4", "--resume",
                          *PACED],
                         env=slow_env(0.01, tmp_path / "tmp"))
        status, text = again.finish()
        assert status == 0, text
        assert any(re.search(r": \d+ of 120 files, .* left$", line) for line in statuses(text)), text
        check_exactly_once(out, expected)


# ---- The workers of a cluster started by hand ----

def recipe():
    """The commands of docs/catalogue.md's cluster section."""
    with open(CATALOGUE_PAGE, encoding="utf-8") as source:
        text = source.read()
    section = text[text.index("## Running on a cluster"):]
    block = re.search(r"```sh\n(.*?)```", section, re.S).group(1)
    return [line.split("  #")[0].strip() for line in block.splitlines() if line.strip()]


def installed_python():
    """The interpreter of docs/python.md's install, into its environment."""
    with open(PYTHON_PAGE, encoding="utf-8") as source:
        text = source.read()
    return re.search(r"^(\S+/bin/python) -m pip install", text, re.M).group(1)


def test_the_cluster_recipe_uses_the_interpreter_of_the_install():
    python = installed_python()
    commands = recipe()
    assert [command.split()[:4] for command in commands[:2]] == [[python, "-m", "dask", "scheduler"],
                                                                [python, "-m", "dask", "worker"]]
    assert commands[2].startswith(os.path.join(os.path.dirname(python), "zarvo-catalogue") + " scan ")
    with open(MANUAL, encoding="utf-8") as source:
        manual = source.read().replace("\\-", "-").replace("\\e\n", "\\\n")
    for command in commands[:2]:
        assert command.split("  ")[0] in manual


@pytest.mark.parametrize("where", [README, CATALOGUE_PAGE, MANUAL, PYTHON_PAGE])
def test_the_docs_name_commands_that_the_install_makes(where):
    """After the install into an environment, Debian's interpreter does not
    have the package: no page tells to run it with that."""
    with open(where, encoding="utf-8") as source:
        text = source.read().replace("\\-", "-")
    assert not re.search(r"/usr/bin/python3 -m zarvo", text), where
    assert not re.search(r"^\s*dask (scheduler|worker)", text, re.M), where


@contextlib.contextmanager
def cluster_by_hand(tmp_path, worker_env=None, nanny=True):
    """A scheduler and one worker started as the docs' recipe starts them
    (the interpreter of the tests standing for that of the install), on
    this machine's loopback. Yields the scheduler's address and the worker."""
    python = installed_python()
    port = unused_port()
    commands = [command.replace(python, sys.executable).replace("tcp://HOST:8786", "tcp://127.0.0.1:%d" % port).split()
                for command in recipe()[:2]]
    commands[0] += ["--host", "127.0.0.1", "--port", str(port), "--no-dashboard"]
    commands[1][commands[1].index("--nworkers") + 1:] = ["1", "--no-dashboard", "--local-directory",
                                                         str(tmp_path / "workers")] + ([] if nanny else ["--no-nanny"])
    with contextlib.ExitStack() as stack:
        def start(command, env=None):
            process = stack.enter_context(subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                                           env=env, start_new_session=True, cwd=str(tmp_path)))
            stack.callback(stop_group, process)
            return process
        start(commands[0])
        address = "tcp://127.0.0.1:%d" % port
        worker = start(commands[1], env=worker_env) if worker_env is not False else None
        yield address, worker


def fake_zarvo(folder, version):
    """A folder that gives a worker a package zarvo of another version."""
    write(os.path.join(folder, "zarvo", "__init__.py"), ("__version__ = %r\n" % version).encode())
    return str(folder)


def wait_for_workers(address, count):
    with distributed.Client(address, timeout=60) as client:
        client.wait_for_workers(count, timeout=60)


@pytest.mark.parametrize("case", ["the recipe", "no zarvo", "another version"])
def test_a_scan_checks_the_workers_before_it_plans(tmp_path, case):
    """The docs' recipe gives workers that read; a worker whose interpreter
    cannot import zarvo, or has another version of it, fails the scan
    before it plans, in one line that says what to run."""
    env = dict(os.environ)
    if case == "no zarvo":
        env["PYTHONPATH"] = str(tmp_path)  # Debian's packages, without zarvo
    elif case == "another version":
        env["PYTHONPATH"] = fake_zarvo(tmp_path / "old", "0.1.0")
    out = tmp_path / "out"
    with cluster_by_hand(tmp_path, env) as (address, _):
        wait_for_workers(address, 1)
        result = run_tool("scan", SAMPLES, "--out", out, "--scheduler", address)
    if case == "the recipe":
        assert result.returncode == 0, result.stderr
        return
    assert result.returncode == 1 and result.stderr.count("\n") == 1, result.stderr
    problem = "cannot import zarvo (ModuleNotFoundError" if case == "no zarvo" else "has zarvo 0.1.0, this client"
    assert re.fullmatch(r"zarvo-catalogue: the worker at tcp://127\.0\.0\.1:\d+ %s.*; start the workers with the "
                        r"interpreter that has zarvo [\d.]+: %s -m dask worker %s\n" %
                        (re.escape(problem), re.escape(sys.executable), re.escape(address)), result.stderr)
    assert not os.path.exists(out)  # nothing planned, the folder made for the run taken away


@pytest.mark.parametrize("when", ["before the first part", "mid-run"])
def test_a_cluster_without_workers_fails_after_the_timeout(tmp_path, when):
    """Workers killed (no nanny starts them again), or none at all: the
    progress line says for how long, and the scan fails after
    --worker-timeout seconds, with no manifest."""
    wide_tree(tmp_path / "tree", 10, 2)
    out = tmp_path / "out"
    args = ["scan", tmp_path / "tree", "--out", out, "--shard-files", "2", "--worker-timeout", "3"]
    env = dict(os.environ, **{DELAY_VARIABLE: "0.2"})
    with cluster_by_hand(tmp_path, env if when == "mid-run" else False, nanny=False) as (address, worker):
        if worker is not None:
            wait_for_workers(address, 1)
        terminal = Terminal(args + ["--scheduler", address], env=env)
        if worker is not None:
            terminal.wait_for_text(r" [1-9]/10 parts")
            os.killpg(worker.pid, signal.SIGKILL)
        status, text = terminal.finish()
    assert status == 1, text
    shown = messages(text)
    then = "finish the run with --resume" if when == "mid-run" else "run the scan again"
    assert shown[-1] == "zarvo-catalogue: no workers for 3 s (--worker-timeout); start workers, then " + then, shown
    assert any("no workers for" in line for line in statuses(text)), text
    assert not os.path.exists(os.path.join(out, catalogue.MANIFEST_NAME))


# ---- Shards of small folders ----

def small_folders(root, folders, files_each):
    return wide_tree(root, folders, files_each)


@pytest.mark.parametrize("folders, files_each, shard_files, target_shards, most_shards", [
    (60, 3, 20, 10000, 10),     # six folders a shard
    (130, 19, 2000, 10000, 2),  # the measured tree, cut small: 2,470 files in two shards
    (5, 3, 1, 10000, 15),       # folders bigger than a shard: their buckets
    (40, 2, 10, 8, 8),          # too many folders for the client: the rest whole subtrees
])
def test_small_folders_are_grouped_into_shards(tmp_path, folders, files_each, shard_files, target_shards, most_shards):
    expected = small_folders(tmp_path / "tree", folders, files_each)
    plan = make_plan(plan_args([str(tmp_path / "tree")], str(tmp_path / "out"), shard_files, target_shards), "/")
    assert len(plan.shards) <= most_shards, plan.shards
    errors = ShardNotes()
    listed = [os.fsencode(path) for shard in plan.shards for path in shard.paths("/", errors)]
    assert sorted(listed) == expected  # each file once
    groups = [shard for shard in plan.shards if isinstance(shard, DirsShard)]
    assert all(sum(len(os.listdir(d)) for d in shard.directories) <= max(shard_files, files_each) for shard in groups)
    # What the client counted, for the total of the progress line.
    counted = sum(1 for shard in plan.shards if shard.part in plan.listed.parts
                  for _ in shard.paths("/", ShardNotes()))
    assert plan.listed.files == counted
    # A group is kept in the plan file, and read back as itself.
    assert plan_from_json(json.loads(json.dumps(plan_to_json(plan))), plan.reading.out, 1).shards == plan.shards


def test_a_tree_of_small_folders_is_few_tasks(tmp_path, scheduler):
    expected = small_folders(tmp_path / "tree", 40, 5)
    out = tmp_path / "out"
    scan_ok(tmp_path / "tree", "--out", out, "--scheduler", scheduler, "--shard-files", "50")
    _, manifest = check_exactly_once(out, expected)
    assert len(manifest["parts"]) == 4


# ---- A directory that cannot be listed, counted once ----

def test_a_directory_gone_is_counted_once(tmp_path):
    """A directory of several buckets of files and of subdirectories, gone
    between the plan and its tasks: every shard of it fails to list it,
    and the counts say one directory."""
    root = tmp_path / "tree"
    for number in range(12):
        write(os.path.join(root, "big", "%02d.mp3" % number), sample_bytes("sample.mp3"))
    for number in range(3):
        write(os.path.join(root, "big", "sub%d" % number, "x.mp3"), sample_bytes("sample.mp3"))
    # Four shards of its files' buckets, two of its subdirectories' (more than target_shards).
    plan = make_plan(plan_args([str(root)], str(tmp_path / "out"), 3, 2), "/")
    of_big = [shard for shard in plan.shards if getattr(shard, "directory", "").endswith("/big")]
    assert len(of_big) == len(plan.shards) == 6, plan.shards
    shutil.rmtree(root / "big")
    (tmp_path / "out").mkdir()
    tally = Tally(plan)
    for shard in plan.shards:
        tally.add(scan_shard(shard, plan.reading))
    listing = tally.notes()["listing_errors"]
    gone = [example["path"] for example in listing["examples"]]
    assert listing["count"] == len(gone) == len(set(gone)), listing
    assert gone.count(str(root / "big")) == 1


# ---- Files without metadata ----

def plain_jpeg():
    """A JPEG with no metadata at all: a JFIF header and the end marker."""
    return (b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00" + b"\xff\xd9")


@pytest.mark.parametrize("mode", [[], ["--compat"]], ids=["zarvo-read", "compat"])
def test_files_without_metadata_are_no_errors(tmp_path, scheduler, mode):
    write(os.path.join(tmp_path, "tree", "plain.jpg"), plain_jpeg())
    write(os.path.join(tmp_path, "tree", "b", "plain.jpg"), plain_jpeg())
    write(os.path.join(tmp_path, "tree", "photo.jpg"), sample_bytes("sample.jpg"))
    write(os.path.join(tmp_path, "tree", "damaged.jpg"), b"\xff\xd8\xff\xe0" + b"\x00" * 60)
    result = scan_ok(tmp_path / "tree", "--out", tmp_path / "out", "--scheduler", scheduler, *mode)
    counts = manifest_of(tmp_path / "out")["counts"]
    assert (counts["files"], counts["without_metadata"], counts["errors"]) == (4, 2, 1), counts
    assert re.match(r"zarvo-catalogue: 4 files, \d+ items, 2 without metadata, 1 error \(result -?\d+: 1", result.stderr), \
        result.stderr


# ---- Lists with CR LF line ends ----

@pytest.mark.parametrize("ends, crlf", [
    ([b"\r\n"] * 4, True),
    ([b"\r\n"] * 3 + [b""], True),        # the last line without a line end
    ([b"\r\n", b"\n", b"\r\n", b"\r\n"], False),  # one line of another kind: no line loses a byte
    ([b"\n"] * 4, False),
])
def test_a_list_whose_every_line_ends_in_crlf(tmp_path, ends, crlf):
    names = [b"a.mp3", b"b c.jpg", b"\r-starts.mp3", b"d.mp3"]
    listing = tmp_path / "list"
    listing.write_bytes(b"".join(name + end for name, end in zip(names, ends)))
    assert count_list_lines(str(listing)) == (4, crlf)
    size = listing.stat().st_size
    for step in (1, 3, 7, size):
        shards = [ListShard(str(listing), start, min(start + step, size), crlf=crlf) for start in range(0, size, step)]
        listed = [os.fsencode(path) for shard in shards for path in shard.paths("/", ShardNotes())]
        kept = [name + end[:-1] if end.endswith(b"\n") else name + end for name, end in zip(names, ends)]
        assert listed == (names if crlf else kept)


def test_count_list_lines_across_blocks(tmp_path, monkeypatch):
    monkeypatch.setattr("zarvo.catalogue.plan.LIST_BLOCK", 3)
    listing = tmp_path / "list"
    listing.write_bytes(b"ab\r\ncd\r\n\r\nefg\r\nh")
    assert count_list_lines(str(listing)) == (5, True)
    listing.write_bytes(b"ab\r\ncd\ne\r\n")
    assert count_list_lines(str(listing)) == (3, False)


def test_a_crlf_list_is_read_with_a_note(tmp_path, scheduler):
    expected = wide_tree(tmp_path / "tree", 2, 3)
    listing = tmp_path / "list.txt"
    listing.write_bytes(b"".join(path + b"\r\n" for path in expected))
    out = tmp_path / "out"
    result = scan_ok("--files-from", listing, "--out", out, "--scheduler", scheduler, "--shard-files", "2")
    records, manifest = check_exactly_once(out, expected)
    assert manifest["counts"]["errors"] == 0
    assert result.stderr.splitlines()[0] == ("zarvo-catalogue: %s: every line ends in CR LF; read as lines of a list "
                                             "written on Windows" % listing)


# ---- load onto a database that is there ----

@pytest.fixture(scope="module")
def finished_scan(tmp_path_factory, scheduler):
    out = tmp_path_factory.mktemp("scan") / "out"
    scan_ok(SAMPLES, "--out", out, "--scheduler", scheduler)
    return out


@pytest.mark.parametrize("overwrite", [False, True])
def test_load_onto_an_existing_database(tmp_path, finished_scan, overwrite):
    target = tmp_path / "mine.db"
    with contextlib.closing(sqlite3.connect(target)) as database:
        database.execute("CREATE TABLE notes (text)")
        database.execute("INSERT INTO notes VALUES ('keep me')")
        database.commit()
    result = run_tool("load", finished_scan, "--sqlite", target, *(["--overwrite"] if overwrite else []))
    with contextlib.closing(sqlite3.connect(target)) as database:
        tables = {row[0] for row in database.execute("SELECT name FROM sqlite_master WHERE type IN ('table', 'view')")}
    if overwrite:
        assert result.returncode == 0, result.stderr
        assert tables == {"files", "file_items", "items", "photos", "songs"}
        return
    assert result.returncode == 1 and result.stderr == (
        "zarvo-catalogue: %s: is already there; give --overwrite to replace it\n" % target)
    assert tables == {"notes"}
