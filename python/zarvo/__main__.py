"""python3 -m zarvo PATH...: the JSON that zarvo-dump --json writes.

One document for the run: an array with one object a file read, in the
order of the paths (path, reader, result, message, warnings, items, each
item with its group, name, tag, type, count and offset); --compat reads
through the seven exports, as zarvo-dump --json --compat does, and writes
their objects (path, reader, result, message, items of name and value). A failure names
the file and gives the library's message on standard error (and a file read with damaged
parts skipped says so there too); a file that no reader fits
prints no object (zarvo-dump refuses it), while a path that names no
file prints the object of the reader its name chose, with its result. Exit
status 0 when every file was read to its end, 1 otherwise, 2 for a usage
error.
"""

import argparse
import os
import sys

from . import Error, read_many

PROGRAM = "zarvo"


def prints_object(result):
    """Whether a file's object is written: for every file a reader was run
    on, also one that failed or names nothing; not for a file that no
    reader fits."""
    if not isinstance(result, Error):
        return True
    return result.tags.reader is not None


def warning_line(tags):
    """The line of a file read to its end with damaged parts skipped, as
    zarvo-dump writes it."""
    count = tags.warnings
    parts = "damaged part" if count == 1 else "damaged parts"
    return f"{os.fsdecode(tags.path)}: {count} {parts} skipped, the rest read: {tags.status.message}"


def parse(argv):
    parser = argparse.ArgumentParser(prog="python3 -m zarvo", description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("paths", nargs="+", metavar="PATH", help="files to read")
    forced = parser.add_mutually_exclusive_group()
    forced.add_argument("--exif", dest="reader", action="store_const", const="exif", help="read every file for Exif")
    forced.add_argument("--id3", dest="reader", action="store_const", const="id3", help="read every file for ID3")
    parser.add_argument("--compat", action="store_true",
                        help="read through the seven exports, as zarvo 0.1 did (zarvo-dump --compat)")
    parser.add_argument("-j", "--jobs", type=int, default=None, metavar="N",
                        help="files read at once (default: the number of processors)")
    args = parser.parse_args(argv)
    if args.jobs is not None and args.jobs < 1:
        parser.error("-j needs a number of at least 1")
    return args


def main(argv=None):
    args = parse(argv)
    out = sys.stdout
    written = 0
    failed = False
    out.write("[\n")
    for result in read_many(args.paths, threads=args.jobs, reader=args.reader, compat=args.compat):
        tags = result.tags if isinstance(result, Error) else result
        if prints_object(result):
            out.write((",\n" if written else "") + tags.to_json())
            written += 1
        if isinstance(result, Error):
            failed = True
            out.flush()
            print(f"{PROGRAM}: {result}", file=sys.stderr)
        elif tags.warnings:
            out.flush()
            print(f"{PROGRAM}: {warning_line(tags)}", file=sys.stderr)
    out.write("\n]\n" if written else "]\n")
    out.flush()
    return 1 if failed else 0


def run():
    try:
        return main()
    except BrokenPipeError:
        # The reader of the output went away (| head): no trace for that.
        sys.stdout = open(os.devnull, "w")
        return 1


if __name__ == "__main__":
    sys.exit(run())
