"""zarvo-catalogue: the tags of a whole collection, on one machine or on a
Dask cluster.

    zarvo-catalogue scan ROOT... --out DIR     every file below the roots
    zarvo-catalogue scan --files-from LIST --out DIR
    zarvo-catalogue scan ROOT... --out DIR --update   only the files changed since
    zarvo-catalogue load DIR --sqlite FILE     the parts into SQLite
    zarvo-catalogue report DIR --html OUT      a static site to look at

`scan` cuts the work into shards, each a small description: a directory and
a bucket of its entries (names are put in buckets by a CRC-32 of their
bytes), or a byte range of the list file. The client lists only the top of
the trees, until it has planned enough shards; each task lists its own
shard, reads its files with `zarvo.read_many` and writes one part,
`part-NNNNN.jsonl.gz`, under a temporary name that it renames when the part
is complete. The plan is kept in DIR (`_plan.json`), so a part's number is
the same in every attempt and in a `--resume`; the client gets back only
the counts of each part and writes `_manifest.json` when every part is in.
"""

import argparse
import os

import zarvo

from .console import console
from .failure import Failure
from .load import load
from .report import report
from .scan import scan


def seconds(text):
    value = float(text)
    if not value > 0:
        raise argparse.ArgumentTypeError("must be more than 0")
    return value


def positive(text):
    value = int(text)
    if value < 1:
        raise argparse.ArgumentTypeError("must be 1 or more")
    return value


def default_threads(args):
    """The reading threads of each task when --threads is not given: on
    the local cluster, the processors that each worker process has to
    itself (one with a worker a processor, the default), so that fewer
    workers still use the machine; on a cluster of --scheduler, whose
    machines this one does not know, one, the workers being the
    parallelism."""
    if args.scheduler:
        return 1
    return max(1, (os.cpu_count() or 1) // args.workers)


class Parser(argparse.ArgumentParser):
    """The command line's parser: a scan without --threads is given
    default_threads() once its other options are known."""

    def parse_known_args(self, args=None, namespace=None):
        parsed, rest = super().parse_known_args(args, namespace)
        if getattr(parsed, "command", None) == "scan" and parsed.threads is None:
            parsed.threads = default_threads(parsed)
        return parsed, rest


def parser():
    top = Parser(prog="zarvo-catalogue", description=__doc__.split("\n\n")[0])
    commands = top.add_subparsers(dest="command", required=True)
    scan_command = commands.add_parser("scan", help="read every file below the roots into DIR")
    scan_command.add_argument("roots", nargs="*", metavar="ROOT", help="a directory to walk, or a file")
    scan_command.add_argument("--out", required=True, metavar="DIR", help="where the parts and the manifest go")
    scan_command.add_argument("--files-from", metavar="LIST", help="read the paths listed in LIST, one a line")
    scan_command.add_argument("--workers", type=positive, default=os.cpu_count() or 1, metavar="N",
                              help="worker processes of the local cluster (default: the processors)")
    scan_command.add_argument("--scheduler", metavar="ADDRESS", help="run on this Dask scheduler instead")
    scan_command.add_argument("--resume", action="store_true", help="run only the shards whose parts are missing")
    scan_command.add_argument("--update", action="store_true",
                              help="bring the catalogue in DIR up to date: read only the files new or changed since")
    scan_command.add_argument("--reader", choices=zarvo.READERS,
                              help="force a reader for every file (with --compat: exif or id3)")
    scan_command.add_argument("--compat", action="store_true",
                              help="read through the seven exports, as zarvo 0.1 did (their names, no groups)")
    scan_command.add_argument("--threads", type=positive, metavar="N",
                              help="reading threads in each task (default: on the local cluster the processors "
                                   "divided among the workers, at least 1; with --scheduler 1)")
    scan_command.add_argument("--shard-files", type=positive, default=2000, metavar="N",
                              help="about how many files a shard holds (default 2000)")
    scan_command.add_argument("--target-shards", type=positive, default=10000, metavar="N",
                              help="the client lists directories until it has planned this many shards (default 10000)")
    scan_command.add_argument("--connect-timeout", type=float, default=30, metavar="SECONDS",
                              help="how long to try to reach the scheduler (default 30)")
    scan_command.add_argument("--worker-timeout", type=seconds, default=60, metavar="SECONDS",
                              help="fail when the cluster has had no worker this long (default 60)")
    load_command = commands.add_parser("load", help="load the parts of DIR into an SQLite database")
    load_command.add_argument("dir", metavar="DIR")
    load_command.add_argument("--sqlite", required=True, metavar="FILE")
    load_command.add_argument("--overwrite", action="store_true", help="replace FILE when it is there")
    report_command = commands.add_parser("report", help="write a static site of DIR to look at in a browser")
    report_command.add_argument("dir", metavar="DIR")
    report_command.add_argument("--html", required=True, metavar="OUT", help="the folder of the site (replaced when it is a report)")
    return top


def main(argv=None):
    arguments = parser()
    args = arguments.parse_args(argv)
    if args.command == "scan" and not args.roots and not args.files_from:
        arguments.error("scan needs a ROOT or --files-from LIST")
    if args.command == "scan" and args.compat and args.reader not in (None, "exif", "id3"):
        arguments.error("--compat reads JPEG and MP3 files only: --reader exif or id3")
    try:
        return {"scan": scan, "load": load, "report": report}[args.command](args)
    except Failure as failure:
        console.say(str(failure))
        return 1
    except KeyboardInterrupt:
        console.say("interrupted; finish the run with %s" % ("--update --resume" if getattr(args, "update", False)
                                                              else "--resume"))
        return 130
