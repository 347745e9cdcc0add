"""The cluster: a Dask client, the tasks of a plan run on it, and the
progress line."""

import collections
import contextlib
import logging
import os
import sys
import tempfile
import time
import uuid
import warnings

from .failure import Failure, one_line
from .parts import part_name
from .records import Counts
from .shards import LISTING_ERROR_EXAMPLES, add_skipped_kinds
from .tasks import count_part, scan_shard


@contextlib.contextmanager
def dask_client(args):
    """A client of the cluster named by --scheduler, or of a local cluster
    of --workers processes that lives as long as the run."""
    # The engine's own notices (logging, warnings) would bury the run's one line.
    for module in ("distributed", "tornado", "dask"):
        warnings.filterwarnings("ignore", module=module)
    import distributed
    for name in ("distributed", "tornado", "asyncio"):
        logging.getLogger(name).setLevel(logging.CRITICAL)
    if args.scheduler:
        try:
            client = distributed.Client(args.scheduler, timeout=args.connect_timeout)
        except (OSError, TimeoutError, ValueError) as error:
            raise Failure("cannot reach the scheduler at %s: %s" % (args.scheduler, error)) from None
        with client:
            yield client
        return
    # The worker processes log only errors (they read this when they start),
    # and keep their scratch space in a folder of this run, taken away after.
    os.environ["DASK_LOGGING__DISTRIBUTED"] = "error"
    with tempfile.TemporaryDirectory(prefix="zarvo-catalogue-workers-") as scratch:
        with distributed.LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                                      dashboard_address="127.0.0.1:0", silence_logs=logging.CRITICAL,
                                      local_directory=scratch) as cluster:
            with distributed.Client(cluster, timeout=args.connect_timeout) as client:
                yield client


class Progress:
    """A line on standard error, when it is a terminal: files done, files/s
    and errors, after each part."""

    def __init__(self, total_parts, stream=sys.stderr):
        self.total_parts = total_parts
        self.stream = stream
        self.shown = stream.isatty()
        self.started = time.monotonic()
        self.last = 0.0

    def update(self, parts, counts, last=False):
        if not self.shown:
            return
        now = time.monotonic()
        if not last and now - self.last < 0.25:
            return
        self.last = now
        rate = counts.files / max(now - self.started, 1e-9)
        self.stream.write("\rzarvo-catalogue: %d files, %.0f files/s, %d errors, %d/%d parts\x1b[K" %
                          (counts.files, rate, counts.errors, parts, self.total_parts))
        if last:
            self.stream.write("\n")
        self.stream.flush()


def submit_shards(client, plan, resume, previous=None):
    """A task per shard: a count task for a part already written by an
    earlier run (with --resume), else a scan task (given the shard's
    Previous, with scan --update). Returns the futures."""
    out, width = plan.reading.out, plan.reading.width
    written = [resume and os.path.exists(os.path.join(out, part_name(shard.part, width))) for shard in plan.shards]
    run = uuid.uuid4().hex[:8]
    futures = []
    for task, shards in ((scan_shard, [s for s, w in zip(plan.shards, written) if not w]),
                         (count_part, [s for s, w in zip(plan.shards, written) if w])):
        if shards:
            keys = ["zarvo-%s-%s-%d" % (task.__name__, run, shard.part) for shard in shards]
            extra = [[previous[shard.part] for shard in shards]] if previous and task is scan_shard else []
            futures += client.map(task, shards, [plan.reading] * len(shards), *extra, key=keys, pure=False,
                                  retries=2)
    return futures


class Tally:
    """What the tasks return, added up: the counts, each part's line of the
    manifest, the files skipped and the listing errors."""

    def __init__(self, plan):
        self.width = plan.reading.width
        self.counts = Counts()
        self.parts = [None] * len(plan.shards)
        self.skipped = 0
        self.skipped_kinds = {}
        self.listing = {"count": 0, "examples": []}
        self.update = collections.Counter()  # the files of an update's parts known to and kept from the catalogue

    def add(self, part):
        self.counts.merge(part)
        self.skipped += part["skipped"]
        add_skipped_kinds(self.skipped_kinds, part.get("skipped_kinds", {}))  # a part of 0.1 has none
        self.update.update(part.get("update", {}))
        self.listing["count"] += part["listing_errors"]
        self.listing["examples"] = (self.listing["examples"] + part["listing_examples"])[:LISTING_ERROR_EXAMPLES]
        self.parts[part["part"]] = {"name": part_name(part["part"], self.width), "files": part["files"],
                                    "items": part["items"], "errors": part["errors"]}

    def notes(self):
        return {"skipped": self.skipped, "skipped_kinds": self.skipped_kinds, "listing_errors": self.listing,
                "update": dict(self.update)}


def run_shards(client, plan, resume, previous=None):
    """Runs the plan's tasks and adds up what they return."""
    import distributed
    futures = submit_shards(client, plan, resume, previous)
    shard_of = {future.key: int(future.key.rsplit("-", 1)[1]) for future in futures}
    tally = Tally(plan)
    progress = Progress(len(futures))
    done = 0
    try:
        for future in distributed.as_completed(futures):
            try:
                part = future.result()
            except Exception as error:
                name = part_name(shard_of[future.key], plan.reading.width)
                raise Failure("%s: %s" % (name, one_line(error))) from None
            done += 1
            tally.add(part)
            progress.update(done, tally.counts)
    finally:
        client.cancel(futures)
    progress.update(done, tally.counts, last=True)
    return tally.counts, tally.parts, tally.notes()
