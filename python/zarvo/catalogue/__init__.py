"""zarvo-catalogue: the tags of a whole collection, on one machine or on a
Dask cluster (see cli for the commands).

Its modules, in the order a scan uses them:

    cli      the command line
    scan     the scan command: roots, plan, cluster, manifest
    plan     the shards of a scan, and the plan file that keeps them
    shards   what one task reads, and the listing of their paths
    cluster  the Dask client and the tasks run on it
    tasks    what a worker runs for a shard (found there by this name)
    update   scan --update: the parts' indexes, the records kept, the
             update put in place
    records  one record a file, and the counts of a part
    parts    the parts: gzip'd JSON lines of records
    out      the output folder: names, whole-or-nothing writes, the lock
    load     the load command: the parts into SQLite
    console  standard error: messages, and the status line on a terminal
    report   the report command: a static site of the parts
    failure  the failure of a run, said in one line
"""

from .cli import main
from .out import MANIFEST_NAME, PART_PATTERN, PLAN_NAME
from .parts import read_part
from .records import record_path

__all__ = ["main", "read_part", "record_path", "MANIFEST_NAME", "PART_PATTERN", "PLAN_NAME"]
