"""The scan command: checks the roots, makes or loads the plan, runs it on
the cluster and writes the manifest."""

import contextlib
import dataclasses
import datetime
import os
import time

import zarvo

from .cluster import check_workers, dask_client, run_shards
from .console import console, plural
from .failure import Failure
from .out import MANIFEST_NAME, locked, prepare_out, remove_temporaries, write_out_file
from .plan import load_plan, make_plan, save_plan
from .shards import absolute, skipped_words
from .update import begin as begin_update, finish_putting_in_place, say_update


def scan(args):
    cwd = os.getcwd()
    check_roots(args.roots, cwd)
    if args.files_from and not os.path.isfile(absolute(args.files_from, cwd)):
        raise Failure("%s: no such file" % args.files_from)
    out = os.path.abspath(args.out)
    made = prepare_out(out, args.resume or args.update)
    try:
        with locked(out):
            finish_putting_in_place(out)  # an update that a killed run left half put in place
            update = begin_update(out, args) if args.update else None
            work = update.staging if update else out  # where the run writes
            with dask_client(args) as client:
                if update:
                    update.say_start()
                started = time.time()
                check_workers(client, args.worker_timeout)
                plan = load_plan(work, args) if args.resume else None
                if plan is None:
                    console.status("listing the roots")
                    plan = make_plan(args, cwd)
                    plan = dataclasses.replace(plan, reading=dataclasses.replace(plan.reading, out=work))
                    save_plan(plan)
                    if plan.listed.crlf_list:
                        console.say("%s: every line ends in CR LF; read as lines of a list written on Windows" %
                                    args.files_from)
                remove_temporaries(work)  # an interrupted run's
                counts, parts, notes = run_shards(client, plan, args.resume, args.worker_timeout,
                                                  update and update.previous_of(plan))
                remove_temporaries(work)
                finished = time.time()
                manifest = manifest_of(args, plan, counts, parts, notes, started, finished)
                if update:
                    manifest["update"] = update.summary(counts, notes)
                write_out_file(work, MANIFEST_NAME, manifest)
                if update:
                    finish_putting_in_place(out)
    except BaseException:
        if made:
            with contextlib.suppress(OSError):
                os.rmdir(out)  # only when empty
        raise
    say_counts(manifest)
    if update:
        say_update(manifest)
    return 0


def check_roots(roots, cwd):
    """Every root exists, and no tree is named twice (a root below another
    would give its files two records)."""
    seen = []
    for root in roots:
        if not os.path.exists(absolute(root, cwd)):
            raise Failure("%s: no such file or directory" % root)
        real = os.path.realpath(absolute(root, cwd))
        for earlier, earlier_real in seen:
            if os.path.commonpath([real, earlier_real]) in (real, earlier_real):
                raise Failure("%s and %s: the one is in the other; give each tree once" % (earlier, root))
        seen.append((root, real))


def manifest_of(args, plan, counts, parts, notes, started, finished):
    def stamp(seconds):
        return datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc).isoformat(timespec="seconds")
    return {
        "tool": "zarvo-catalogue",
        "version": zarvo.__version__,  # the library's: an update keeps no record of another's
        "roots": plan.job["roots"],
        "files_from": plan.job["files_from"],
        "options": {"reader": args.reader, "compat": args.compat, "threads": args.threads, "shard_files": args.shard_files,
                    "target_shards": args.target_shards, "resume": args.resume, "update": args.update,
                    "scheduler": args.scheduler, "workers": None if args.scheduler else args.workers},
        "started": stamp(started),
        "finished": stamp(finished),
        "seconds": round(finished - started, 3),
        "counts": counts.as_dict(),
        "skipped": notes["skipped"],  # found below a root, no reader fits them
        "skipped_kinds": notes["skipped_kinds"],  # by the kind of their first bytes (none with --compat)
        "listing_errors": notes["listing_errors"],
        "parts": parts,
    }


def say_counts(manifest):
    counts = manifest["counts"]
    by_result = ", ".join("result %s: %d" % item for item in counts["results"].items() if item[0] != "0")
    seconds = manifest["seconds"]
    without = counts.get("without_metadata", 0)
    console.say("%s, %s, %s%s%s in %s, %.1f s (%.0f files/s)" % (
        plural(counts["files"], "file"), plural(counts["items"], "item"),
        "%d without metadata, " % without if without else "", plural(counts["errors"], "error"),
        " (%s)" % by_result if by_result else "", plural(len(manifest["parts"]), "part"), seconds,
        counts["files"] / max(seconds, 1e-9)))
    if manifest["skipped"]:
        console.say(skipped_words(manifest["skipped"], manifest["skipped_kinds"]))
    listing = manifest["listing_errors"]["count"]
    if listing:
        console.say("%s could not be listed or %s (see %s)" % (
            plural(listing, "directory or path", "directories or paths"),
            "was not a plain file" if listing == 1 else "were not plain files", MANIFEST_NAME))
