"""The cluster: a Dask client, the check of its workers, the tasks of a
plan run on it, and the progress line."""

import collections
import contextlib
import logging
import os
import re
import select
import signal
import sys
import tempfile
import threading
import time
import uuid
import warnings

import zarvo

from .console import console, duration, plural
from .failure import Failure, one_line
from .parts import part_name
from .records import Counts
from .shards import LISTING_ERROR_EXAMPLES, PathsShard, add_skipped_kinds
from .tasks import count_files, count_part, scan_shard

POLL_SECONDS = 0.5  # how often the client looks at the tasks and the workers while it waits
COUNT_PRIORITY = 1  # the count tasks run before the scan tasks (Dask runs higher first)
COUNTS = (count_files.__name__, count_part.__name__)  # the tasks whose answers make the total


@contextlib.contextmanager
def dask_client(args):
    """A client of the cluster named by --scheduler, or of a local cluster
    of --workers processes that lives as long as the run."""
    quiet_engine()
    import distributed
    if args.scheduler:
        console.status("connecting to the scheduler at %s" % args.scheduler)
        try:
            client = distributed.Client(args.scheduler, timeout=args.connect_timeout)
        except (OSError, TimeoutError, ValueError) as error:
            raise Failure("cannot reach the scheduler at %s: %s" % (args.scheduler, error)) from None
        with client:
            yield client
        return
    console.status("starting a local cluster of %s" % plural(args.workers, "worker"))
    # The worker processes log only errors (they read this when they start),
    # and keep their scratch space in a folder of this run, taken away after.
    os.environ["DASK_LOGGING__DISTRIBUTED"] = "error"
    with tempfile.TemporaryDirectory(prefix="zarvo-catalogue-workers-") as scratch, worker_output_relayed(), \
            distributed.LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                                     dashboard_address="127.0.0.1:0", silence_logs=logging.CRITICAL,
                                     local_directory=scratch) as cluster:
        with distributed.Client(cluster, timeout=args.connect_timeout) as client:
            yield client


def quiet_engine():
    """The engine's own notices (logging, warnings) would bury the run's
    lines: they are silenced, on the interrupt path too."""
    for module in ("distributed", "tornado", "dask"):
        warnings.filterwarnings("ignore", module=module)
    for name in ("distributed", "tornado", "asyncio"):
        logging.getLogger(name).setLevel(logging.CRITICAL)


RELAY_DELAY = 0.2  # seconds the workers' output waits, so that an interrupt that caused it can drop it


@contextlib.contextmanager
def worker_output_relayed():
    """The processes of the local cluster write to the standard error that
    they inherit. It is made a pipe, which a thread copies to the client's
    standard error (after the status line); the client writes to its own
    copy of that. A Ctrl-C on the terminal reaches every process of the
    group: each worker then prints the traceback of its interrupt, and the
    engine more as the cluster is closed, some of it only as the process
    exits. So from the interrupt on, the copy stops and the pipe stays
    standard error to the end, while the run's messages go to the copy:
    its one line stays alone. Each piece waits RELAY_DELAY before it is
    copied, so that an interrupt that the client takes just after the
    workers do is enough to drop what they wrote."""
    if threading.current_thread() is not threading.main_thread():
        yield  # signals reach the main thread only: no interrupt path to mind
        return
    dropping = threading.Event()
    terminal = os.dup(2)
    reading, writing = os.pipe()
    client_stderr = sys.stderr
    previous = signal.getsignal(signal.SIGINT)

    def on_interrupt(number, frame):
        dropping.set()
        raise KeyboardInterrupt

    def relay():
        with open(terminal, "wb", buffering=0, closefd=False) as out:
            copy_held_back(reading, out, dropping)

    client_stderr.flush()
    own = open(terminal, "w", closefd=False, errors="backslashreplace")
    sys.stderr = own
    os.dup2(writing, 2)
    os.close(writing)
    copier = threading.Thread(target=relay, name="zarvo-catalogue workers' output", daemon=True)
    copier.start()
    signal.signal(signal.SIGINT, on_interrupt)
    try:
        yield
    except KeyboardInterrupt:
        dropping.set()
        console.stream = own  # the pipe stays standard error, dropping, until the process ends
        raise
    finally:
        signal.signal(signal.SIGINT, previous)
        sys.stderr = client_stderr
        if not dropping.is_set():
            restore_stderr(own, terminal, copier)


def copy_held_back(reading, out, dropping):
    """Copies what comes through the pipe to `out`, each piece RELAY_DELAY
    after it came, and nothing once `dropping` is set. The pipe is read as
    it fills, whatever waits to be copied: a worker is never held back
    writing to it."""
    held = collections.deque()  # (when it came, the piece)
    try:
        while True:
            now = time.monotonic()
            if dropping.is_set():
                held.clear()
            while held and held[0][0] + RELAY_DELAY <= now:
                console.end_status()
                out.write(held.popleft()[1])
            wait = held[0][0] + RELAY_DELAY - now if held else None
            if select.select([reading], [], [], wait)[0]:
                piece = os.read(reading, 1 << 16)
                if not piece:
                    break
                held.append((time.monotonic(), piece))
        if held and not dropping.wait(RELAY_DELAY):  # the end of the pipe: the last pieces after their delay
            console.end_status()
            out.write(b"".join(piece for _, piece in held))
    finally:
        os.close(reading)


def restore_stderr(own, terminal, copier):
    """Standard error back on its own file, once the copy has had the time
    to copy what the closed cluster wrote last. The copy ends when every
    process that holds the pipe has ended; the engine's resource tracker
    lives as long as the client, so it is not waited for (a daemon thread,
    it ends with the process)."""
    own.flush()
    os.dup2(terminal, 2)
    own.close()
    copier.join(timeout=2 * RELAY_DELAY)
    if not copier.is_alive():
        os.close(terminal)


# ---- The workers ----

def installed_zarvo():
    """Run on each worker: its zarvo's version, or why it cannot import it.
    It is sent by value (as if written in the client's script), so that a
    worker without this package can run it."""
    try:
        import zarvo
        return {"version": zarvo.__version__}
    except Exception as error:  # the worker's own: said in the client's one line
        return {"error": "%s: %s" % (type(error).__name__, error)}


installed_zarvo.__module__ = "__main__"


def worker_command(client):
    """What to run to start a worker that has this package."""
    address = getattr(client.scheduler, "address", None) or "tcp://HOST:8786"
    return "%s -m dask worker %s" % (sys.executable, address)


def check_workers(client, worker_timeout):
    """Waits until the cluster has a worker (at most worker_timeout seconds),
    then checks that every worker imports zarvo at the client's version."""
    wait_for_a_worker(client, worker_timeout)
    try:
        found = client.run(installed_zarvo)
    except Exception as error:  # a worker lost while it answers, a scheduler gone
        raise Failure("cannot ask the workers for their zarvo: %s" % one_line(error)) from None
    wrong = {address: answer for address, answer in found.items() if answer.get("version") != zarvo.__version__}
    if not wrong:
        return
    address, answer = sorted(wrong.items())[0]
    who = "the worker at %s" % address if len(found) == 1 else "%d of %s (%s)" % (
        len(wrong), plural(len(found), "worker"), address + (", ..." if len(wrong) > 1 else ""))
    if "error" in answer:
        problem = "cannot import zarvo (%s)" % " ".join(answer["error"].split())
    else:
        problem = "has zarvo %s, this client %s" % (answer["version"], zarvo.__version__)
    raise Failure("%s %s; start the workers with the interpreter that has zarvo %s: %s" %
                  (who, problem, zarvo.__version__, worker_command(client)))


def wait_for_a_worker(client, worker_timeout):
    started = time.monotonic()
    while not client.nthreads():
        waited = time.monotonic() - started
        if waited >= worker_timeout:
            raise no_workers(worker_timeout, "run the scan again")
        console.status("no workers for %s (waiting up to %s)" % (duration(waited), duration(worker_timeout)))
        time.sleep(POLL_SECONDS)


def no_workers(worker_timeout, then):
    return Failure("no workers for %s (--worker-timeout); start workers, then %s" % (duration(worker_timeout), then))


def missing_zarvo(error, client):
    """The run's failure for a task whose worker cannot import zarvo (one
    that joined after the check), or None for any other error."""
    if not isinstance(error, ImportError) or not re.search(r"No module named '?zarvo\b", str(error)):
        return None
    return Failure("a worker cannot import zarvo (%s); start the workers with the interpreter that has zarvo %s: "
                   "%s" % (one_line(error), zarvo.__version__, worker_command(client)))


class Progress:
    """The status line of the tasks, on a terminal: files done (read or
    skipped) of the total once every shard's files are counted, files/s,
    errors and files without metadata, parts done, and the time left; and
    how long the cluster has had no worker, when it has none."""

    def __init__(self, total_parts, total_files=None):
        self.total_parts = total_parts
        self.total_files = total_files  # None until every shard's files are counted
        self.started = time.monotonic()
        self.last = 0.0

    def update(self, parts, counts, done_files, workerless=0.0, last=False):
        now = time.monotonic()
        if not last and now - self.last < 0.25:
            return
        self.last = now
        elapsed = max(now - self.started, 1e-9)
        rate = done_files / elapsed
        if self.total_files is not None and not last:
            total = max(self.total_files, done_files)
            files = "%d of %s" % (done_files, plural(total, "file"))
        else:
            total = None
            files = plural(done_files, "file")
        fields = [files, "%.0f files/s" % rate, plural(counts.errors, "error")]
        if counts.without_metadata:
            fields.append("%d without metadata" % counts.without_metadata)
        fields.append("%d/%s" % (parts, plural(self.total_parts, "part")))
        if workerless:
            fields.append("no workers for %s" % duration(workerless))
        elif total is not None and done_files:
            fields.append("about %s left" % duration((total - done_files) / rate))
        console.status(", ".join(fields))
        if last:
            console.end_status()


def submit_shards(client, plan, resume, previous=None):
    """A task per shard: a count task for a part already written by an
    earlier run (with --resume), else a scan task (given the shard's
    Previous, with scan --update); and, for the progress line, a count of
    the files of each shard to scan that the client did not count while it
    planned. The counts run first. Returns the futures."""
    out, width = plan.reading.out, plan.reading.width
    written = [resume and os.path.exists(os.path.join(out, part_name(shard.part, width))) for shard in plan.shards]
    run = uuid.uuid4().hex[:8]
    futures = []
    uncounted = [s for s, w in zip(plan.shards, written)
                 if not w and s.part not in plan.listed.parts and not isinstance(s, PathsShard)]
    for task, shards, priority in ((count_files, uncounted, COUNT_PRIORITY),
                                   (scan_shard, [s for s, w in zip(plan.shards, written) if not w], 0),
                                   (count_part, [s for s, w in zip(plan.shards, written) if w], COUNT_PRIORITY)):
        if shards:
            keys = [task_key(task, run, shard.part) for shard in shards]
            extra = [[previous[shard.part] for shard in shards]] if previous and task is scan_shard else []
            futures += client.map(task, shards, [plan.reading] * len(shards), *extra, key=keys, pure=False,
                                  retries=2, priority=priority)
    return futures


def task_key(task, run, part):
    return "zarvo-%s-%s-%d" % (task.__name__, run, part)


def key_task_part(key):
    """The task's name and the part of a key of task_key."""
    _, name, _, part = key.rsplit("-", 3)
    return name, int(part)


class Tally:
    """What the tasks return, added up: the counts, each part's line of the
    manifest, the files skipped and the listing errors (a directory that
    the shards of its buckets could not list counted once)."""

    def __init__(self, plan):
        self.width = plan.reading.width
        self.counts = Counts()
        self.parts = [None] * len(plan.shards)
        self.skipped = 0
        self.skipped_kinds = {}
        self.listing = {"count": 0, "examples": []}
        self.update = collections.Counter()  # the files of an update's parts known to and kept from the catalogue
        self.shared_seen = set()

    def add(self, part):
        self.counts.merge(part)
        self.skipped += part["skipped"]
        add_skipped_kinds(self.skipped_kinds, part.get("skipped_kinds", {}))  # a part of 0.1 has none
        self.update.update(part.get("update", {}))
        shared = part.get("listing_shared")  # none in a part of 0.2.0
        examples = part["listing_examples"]
        count = part["listing_errors"]
        if shared is not None and shared["path"] not in self.shared_seen:
            self.shared_seen.add(shared["path"])
            count += 1
            examples = [shared] + examples
        self.listing["count"] += count
        self.listing["examples"] = (self.listing["examples"] + examples)[:LISTING_ERROR_EXAMPLES]
        self.parts[part["part"]] = {"name": part_name(part["part"], self.width), "files": part["files"],
                                    "items": part["items"], "errors": part["errors"]}

    @property
    def done_files(self):
        return self.counts.files + self.skipped

    def notes(self):
        return {"skipped": self.skipped, "skipped_kinds": self.skipped_kinds, "listing_errors": self.listing,
                "update": dict(self.update)}


class Totals:
    """The files of the plan, as the count tasks come in (and the counts of
    the parts an earlier run wrote): known once every shard's are."""

    def __init__(self, plan, futures):
        self.files = plan.listed.files
        self.waiting = sum(key_task_part(future.key)[0] in COUNTS for future in futures)

    def add(self, files):
        self.files += files
        self.waiting -= 1

    @property
    def known(self):
        return self.files if self.waiting == 0 else None


def run_shards(client, plan, resume, worker_timeout, previous=None):
    """Runs the plan's tasks and adds up what they return. Fails when the
    cluster has had no worker for worker_timeout seconds."""
    futures = submit_shards(client, plan, resume, previous)
    tally = Tally(plan)
    totals = Totals(plan, futures)
    progress = Progress(sum(key_task_part(f.key)[0] != count_files.__name__ for f in futures), totals.known)
    done = 0
    try:
        for future, workerless in completed(client, futures, worker_timeout):
            if future is not None:
                task, number = key_task_part(future.key)
                if task == count_files.__name__:
                    counted = future.exception() is None  # a count that failed leaves the total unknown
                    if counted:
                        totals.add(future.result())
                        progress.total_files = totals.known
                    continue
                try:
                    part = future.result()
                except Exception as error:
                    raise missing_zarvo(error, client) or Failure(
                        "%s: %s" % (part_name(number, plan.reading.width), one_line(error))) from None
                done += 1
                tally.add(part)
                if task == count_part.__name__:
                    totals.add(part["files"] + part["skipped"])
                    progress.total_files = totals.known
            progress.update(done, tally.counts, tally.done_files, workerless)
    finally:
        client.cancel(futures)
    progress.update(done, tally.counts, tally.done_files, last=True)
    return tally.counts, tally.parts, tally.notes()


def completed(client, futures, worker_timeout):
    """Each future as it completes, with how long the cluster has been
    without a worker (0 when it has one); (None, seconds) at each look
    between. Raises Failure once it has had none for worker_timeout s."""
    import distributed
    pending = set(futures)
    workerless_since = None
    while pending:
        try:
            done, pending = distributed.wait(pending, timeout=POLL_SECONDS, return_when="FIRST_COMPLETED")
        except TimeoutError:
            done = ()
        now = time.monotonic()
        if client.nthreads():
            workerless_since = None
        elif workerless_since is None:
            workerless_since = now
        workerless = now - workerless_since if workerless_since is not None else 0.0
        if workerless >= worker_timeout:
            raise no_workers(worker_timeout, "finish the run with --resume")
        for future in done:
            yield future, workerless
        yield None, workerless
