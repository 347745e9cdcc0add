"""zarvo-catalogue report's benchmark: the time to make the report of a large
catalogue, and the size of its largest files.

    /usr/bin/python3 report_bench.py CATALOGUE --work DIR [--count N]

The large catalogue is made from a finished scan, CATALOGUE, by repeating
its records until there are N (100,000 by default): each copy under its own
folder name, its photos moved by a year per copy (over 25 years), so that
the months, the chunks and the filters are those of a collection that
size. It is written once to DIR/catalogue-N and reused; the report goes to
DIR/report-N. Markdown goes to standard output."""
import argparse
import contextlib
import json
import os
import sys
import time

from zarvo.catalogue.out import MANIFEST_NAME, PLAN_NAME, read_json
from zarvo.catalogue.parts import part_name, read_part, write_records
from zarvo.catalogue.report import write_report

RECORDS_A_PART = 2000
YEARS = 25


def source_records(catalogue):
    manifest = read_json(os.path.join(catalogue, MANIFEST_NAME))
    for part in manifest["parts"]:
        yield from read_part(os.path.join(catalogue, part["name"]))


def copy_of(record, number):
    """The record as a copy in folder copy-NUMBER, its photo's time moved by
    a year per copy."""
    copy = dict(record, path="copy-%06d/%s" % (number, record["path"]))
    copy.pop("path_bytes", None)
    common = record.get("common")
    taken_at = (common or {}).get("taken_at")
    if isinstance(taken_at, str) and taken_at[:4].isdigit():
        copy["common"] = dict(common, taken_at="%04d%s" % (int(taken_at[:4]) + number % YEARS, taken_at[4:]))
    return copy


def replicated(records, count):
    made = 0
    while made < count:
        for record in records:
            if made == count:
                return
            yield copy_of(record, made // len(records)) if made >= len(records) else record
            made += 1


def make_catalogue(source, target, count):
    """target: a catalogue of `count` records copied from `source`, unless it is there."""
    if os.path.isfile(os.path.join(target, MANIFEST_NAME)):
        return
    os.makedirs(target, exist_ok=True)
    records = list(source_records(source))
    parts, batch = [], []

    def flush():
        name = part_name(len(parts), 5)
        counts = write_records(os.path.join(target, name), batch)
        parts.append(dict(counts.as_dict(), name=name))

    for record in replicated(records, count):
        batch.append(record)
        if len(batch) == RECORDS_A_PART:
            flush()
            batch = []
    if batch:
        flush()
    manifest = read_json(os.path.join(source, MANIFEST_NAME))
    manifest.update(parts=[{"name": p["name"], "files": p["files"]} for p in parts],
                    counts={"files": sum(p["files"] for p in parts), "items": sum(p["items"] for p in parts)})
    with open(os.path.join(target, PLAN_NAME), "w", encoding="utf-8") as out:
        json.dump({"cwd": read_json(os.path.join(source, PLAN_NAME))["cwd"]}, out)
    with open(os.path.join(target, MANIFEST_NAME), "w", encoding="utf-8") as out:
        json.dump(manifest, out)


def sizes(site):
    """(bytes, name) of every file of the site, the largest first, and the files' count."""
    found = []
    for folder, _, names in os.walk(site):
        for name in names:
            path = os.path.join(folder, name)
            found.append((os.path.getsize(path), os.path.relpath(path, site)))
    return sorted(found, reverse=True)


def largest(found, folder):
    return next(((size, name) for size, name in found if name.startswith(folder)), (0, "none"))


def main():
    arguments = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    arguments.add_argument("catalogue", help="a finished scan")
    arguments.add_argument("--work", required=True)
    arguments.add_argument("--count", type=int, default=100000)
    args = arguments.parse_args()
    catalogue = os.path.join(args.work, "catalogue-%d" % args.count)
    site = os.path.join(args.work, "report-%d" % args.count)
    make_catalogue(args.catalogue, catalogue, args.count)
    started = time.perf_counter()
    counts = write_report(catalogue, site)
    seconds = time.perf_counter() - started
    found = sizes(site)
    pages = [entry for entry in found if entry[1].endswith(".html")]
    print("| what | figure |\n|---|---|")
    print("| records | %d (%d photos, %d with a thumbnail, %d with a position, %d songs, %d failures) |"
          % (counts["files"], counts["photos"], counts["thumbnails"], counts["positions"], counts["songs"], counts["failures"]))
    print("| time to make the report | %.1f s |" % seconds)
    print("| files of the site | %d, %.1f MB |" % (len(found), sum(size for size, _ in found) / 1e6))
    for words, folder in (("largest data file", "data/"), ("largest thumbnail", "thumbs/")):
        size, name = largest(found, folder)
        print("| %s | %s: %.1f kB |" % (words, name, size / 1e3))
    print("| largest page | %s: %.1f kB |" % (pages[0][1], pages[0][0] / 1e3))
    return 0


if __name__ == "__main__":
    with contextlib.suppress(BrokenPipeError):
        sys.exit(main())
