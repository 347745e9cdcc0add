#!/usr/bin/python3
"""The Python package beside the C library, in one process, on the same
files: zarvo.read in a Python loop (through ZarvoRead, and with
compat=True through the seven exports), read_many on 1 to 15 threads, the
library's own reads (zarvo-bench's consumer, from libzarvo-bench-loop.so,
which scripts/bench.sh builds beside zarvo-bench), the
library through ctypes with one Python callback an item, and the Python
peers (mutagen for ID3; piexif, exifread and Pillow for Exif).

    /usr/bin/python3 zarvo_python_bench.py --data DIR [--count N] [--rounds N]
                     --library-loop PATH [--libzarvo PATH] [--tiny]

DIR holds the sets that zarvo-bench generates (camera-jpeg/, id3-typical/).
Every reader hands each value it delivers to a consumer that touches it:
Python readers take len() of every value as a Python object; the C library
adds up every element (zarvo-bench's consumer). Rounds interleave the
readers, their order rotating; files/s is the median of a reader's passes,
each ratio the median of the ratios of passes of one round. The tables are
Markdown; --tiny runs one short round and judges no target.
"""

import argparse
import ctypes
import glob
import importlib
import os
import platform
import statistics
import sys
import time

import zarvo

SETS = [
    ("camera-jpeg", "exif", "camera-like JPEGs of 2 to 8 MiB, 12 + 48 entries in IFD0 and Exif, 10 KiB thumbnail"),
    ("id3-typical", "id3", "MP3s, ID3v2.3 tag of 10 to 15 text frames and a comment, ID3v1 trailer"),
]
THREADS = [1, 4, 8, 15]
TARGET_READ_RATIO = 1.3
TARGET_COUNTING = 3.2
TARGET_TOUCHING = 2.5


# ---- Readers: each reads every path once and returns the files read well ----


def reading(load, touch):
    """A reader: load(path) gives what a file holds (an exception or None:
    not read), touch(it) touches every value and gives a number."""

    def run(paths, reader):
        good = 0
        total = 0
        for path in paths:
            try:
                loaded = load(path, reader)
            except Exception:
                continue
            if loaded is None:
                continue
            total += touch(loaded)
            good += 1
        return good

    return run


def touch_tags(tags):
    """Every value of a Tags as a Python object: its (name, value) pairs,
    which both readings give (with compat=True, iterating gives them)."""
    total = 0
    for _name, value in tags.pairs():
        total += len(value or b"")
    return total


def touch_items(tags):
    """Every Item of a ZarvoRead Tags, and what it holds as stored: its text,
    else its bytes (item.value is the typed value, built when asked for)."""
    total = 0
    for item in tags:
        value = item.text if item.text is not None else item.data
        total += len(value) if value is not None else 0
    return total


zarvo_read = reading(lambda path, reader: zarvo.read(path), touch_tags)
zarvo_read_items = reading(lambda path, reader: zarvo.read(path), touch_items)
zarvo_read_forced = reading(zarvo.read, touch_tags)
zarvo_read_compat = reading(lambda path, reader: zarvo.read(path, compat=True), touch_tags)


def read_many_counting(threads, compat=False):
    def run(paths, reader):
        return sum(1 for result in zarvo.read_many(paths, threads=threads, compat=compat) if type(result) is zarvo.Tags)

    return run


def read_many_touching(threads, compat=False):
    def run(paths, reader):
        good = 0
        total = 0
        for result in zarvo.read_many(paths, threads=threads, compat=compat):
            if type(result) is zarvo.Tags:
                for _name, value in result.pairs():
                    total += len(value or b"")
                good += 1
        return good

    return run


class LibraryLoop:
    """zarvo-bench's reads of the library (bench/LibraryLoop.cpp), through
    ctypes; the call runs without the interpreter's lock."""

    def __init__(self, path):
        self.lib = ctypes.CDLL(path)
        self.lib.ZarvoBenchLibraryLoop.restype = None
        self.lib.ZarvoBenchLibraryLoop.argtypes = [
            ctypes.POINTER(ctypes.c_char_p), ctypes.c_size_t, ctypes.c_int, ctypes.c_size_t,
            ctypes.POINTER(ctypes.c_double), ctypes.POINTER(ctypes.c_uint64), ctypes.POINTER(ctypes.c_size_t)]

    def reader(self, threads):
        def run(paths, reader):
            array = (ctypes.c_char_p * len(paths))(*paths)
            seconds, total, good = ctypes.c_double(), ctypes.c_uint64(), ctypes.c_size_t()
            self.lib.ZarvoBenchLibraryLoop(array, len(paths), 1 if reader == "exif" else 0, threads,
                                           ctypes.byref(seconds), ctypes.byref(total), ctypes.byref(good))
            return good.value

        return run


class CTypesLibrary:
    """libzarvo through ctypes, as bindings/zarvo_ctypes.py declares it: one
    Python callback an item, the value made a Python object there."""

    def __init__(self, path):
        os.environ["ZARVO_LIBRARY"] = path
        sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bindings"))
        import zarvo_ctypes

        self.lib = zarvo_ctypes.library()
        self.total = 0

        def on_item(name, variant, user):
            if variant.is_text():
                self.total += len(name.decode("cp1252")) + len(variant.text())
            else:
                self.total += len(variant.bytes())
            return 1

        self.callback = zarvo_ctypes.TagEnumCallback(on_item)

    def run(self, paths, reader):
        enumerate_file = self.lib.EnumExifTags if reader == "exif" else self.lib.EnumID3Tags
        return sum(1 for path in paths if enumerate_file(path, self.callback, 0) == 0)


def mutagen_reader():
    from mutagen.id3 import ID3

    return reading(lambda path, reader: ID3(path),
                   lambda tags: sum(len(key) + len(str(frame)) for key, frame in tags.items()))


def piexif_reader():
    import piexif

    def touch(exif):
        values = [v for ifd in ("0th", "Exif", "GPS", "Interop", "1st") for v in exif.get(ifd, {}).values()]
        return sum(len(v) if isinstance(v, (bytes, str, tuple)) else 1 for v in values) + len(exif.get("thumbnail") or b"")

    return reading(lambda path, reader: piexif.load(os.fsdecode(path)), touch)


def exifread_reader():
    import exifread

    def load(path, reader):
        with open(path, "rb") as stream:
            return exifread.process_file(stream, details=False) or None

    return reading(load, lambda tags: sum(len(v) if isinstance(v, bytes) else len(str(v)) for v in tags.values()))


def pillow_reader():
    from PIL import Image

    def load(path, reader):
        with Image.open(path) as image:
            exif = image.getexif()
            return list(exif.values()) + list(exif.get_ifd(0x8769).values())

    return reading(load, lambda values: sum(len(v) if isinstance(v, (bytes, str, tuple)) else 1 for v in values))


PEERS = {
    "id3": [("mutagen", "mutagen", mutagen_reader)],
    "exif": [("piexif", "piexif", piexif_reader), ("exifread", "exifread", exifread_reader),
             ("Pillow", "PIL", pillow_reader)],
}


def peer_version(module):
    """The peer's version, None when it is not installed."""
    try:
        loaded = importlib.import_module(module)
    except ImportError:
        return None
    for attribute in ("__version__", "version_string", "VERSION"):
        if hasattr(loaded, attribute):
            return str(getattr(loaded, attribute))
    return "?"


# ---- Measuring ----


def timed(run, paths, reader):
    start = time.perf_counter()
    good = run(paths, reader)
    return time.perf_counter() - start, good


def consumer_alone(paths, reader):
    """The consumer's own Python loop over Tags already made: what touching
    every value costs in Python, whoever made the values."""
    made = []
    for path in paths:
        try:
            tags = zarvo.read(path)
        except zarvo.Error:
            continue
        made.append(tags.pairs())
    start = time.perf_counter()
    total = 0
    for pairs in made:
        for _name, value in pairs:
            total += len(value or b"")
    return time.perf_counter() - start, len(made)


def measure_set(paths, reader, readers, rounds):
    """{reader name: [seconds of each round]}, and files read well."""
    seconds = {name: [] for name, _ in readers}
    good = {}
    for _name, run in readers:  # an untimed pass: the files in the page cache, the code warm
        run(paths, reader)
    for round_index in range(rounds):
        shift = round_index % len(readers)
        for name, run in readers[shift:] + readers[:shift]:
            elapsed, good[name] = run(paths, reader) if run is consumer_alone else timed(run, paths, reader)
            seconds[name].append(elapsed)
    return seconds, good


def median_ratio(numerator, denominator):
    return statistics.median(a / b for a, b in zip(numerator, denominator))


def rate(count, seconds):
    return count / statistics.median(seconds)


def shown(value):
    return f"{value:.0f}" if value >= 100 else f"{value:.3g}"


def processor_name():
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or platform.machine()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--data", required=True, help="the folder of the generated sets")
    parser.add_argument("--count", type=int, default=2000, help="files a set (default 2000)")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--library-loop", required=True,
                        help="libzarvo-bench-loop.so (zarvo-bench's build), for the library's own reads")
    parser.add_argument("--libzarvo", help="libzarvo.so, for the ctypes reader")
    parser.add_argument("--tiny", action="store_true", help="20 files, one round, no target judged")
    args = parser.parse_args()
    if args.tiny:
        args.count, args.rounds = min(args.count, 20), 1

    print("### Python: the zarvo package beside the C library\n")
    print(f"- Run {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())} on {processor_name()}, "
          f"{os.cpu_count()} processors; load average at the start {os.getloadavg()[0]:.2f}; "
          f"Python {platform.python_version()}, zarvo {zarvo.__version__}.")
    versions = [f"{name} {peer_version(module) or '(missing)'}" for peers in PEERS.values() for name, module, _ in peers]
    print(f"- Peers: {', '.join(versions)}, each from its Debian package.")
    print(f"- {args.rounds} rounds, the readers interleaved, their order rotating; files/s from the median pass, "
          "each ratio the median of the ratios of one round's passes.")
    print("- Consumers: the Python readers take len() of every value as a Python object "
          "(`for name, value in tags.pairs(): n += len(value)`); the C library adds up every element "
          "(zarvo-bench's consumer, run through ctypes in this process). "
          "\"Counting\" takes each result and touches nothing.\n")

    loop = LibraryLoop(args.library_loop)
    library = loop.reader
    ctypes_reader = CTypesLibrary(args.libzarvo) if args.libzarvo and os.path.exists(args.libzarvo) else None
    targets = []
    thread_rows = []
    for set_name, reader, description in SETS:
        paths = sorted(glob.glob(os.path.join(args.data, set_name, "*.*")))[: args.count]
        if not paths:
            print(f"(no files in {os.path.join(args.data, set_name)}: {set_name} left out)\n")
            continue
        paths = [os.fsencode(p) for p in paths]
        readers = [("C library", library(1)), ("zarvo.read", zarvo_read),
                   ("zarvo.read, iterating the Items", zarvo_read_items),
                   ("zarvo.read(path, compat=True)", zarvo_read_compat),
                   (f"zarvo.read(path, reader=\"{reader}\")", zarvo_read_forced),
                   ("the Python consumer's loop alone", consumer_alone)]
        if ctypes_reader:
            readers.append(("ctypes, one callback an item", ctypes_reader.run))
        for name, module, make in PEERS[reader]:
            if peer_version(module) is not None:
                readers.append((name, make()))
        for threads in THREADS:
            readers.append((f"read_many {threads} counting", read_many_counting(threads)))
            readers.append((f"read_many {threads} touching", read_many_touching(threads)))
            readers.append((f"read_many {threads} touching, compat=True", read_many_touching(threads, True)))
            if threads > 1:
                readers.append((f"C library {threads} threads", library(threads)))
        seconds, good = measure_set(paths, reader, readers, args.rounds)
        base = seconds["C library"]

        print(f"#### {set_name}: {len(paths)} {description}\n")
        print("| reader | files/s | µs a file | time ÷ C library's | files read |")
        print("|---|---:|---:|---:|---:|")
        for name, _ in readers:
            if name.startswith("read_many") or name.startswith("C library "):
                continue
            files_per_second = rate(len(paths), seconds[name])
            print(f"| {name} | {shown(files_per_second)} | {1e6 / files_per_second:.1f} | "
                  f"{median_ratio(seconds[name], base):.2f} | {good[name]} / {len(paths)} |")
        print()
        compat_ratio = median_ratio(seconds["zarvo.read"], seconds["zarvo.read(path, compat=True)"])
        targets.append((f"{set_name}: zarvo.read (ZarvoRead) ≤ 1 × zarvo.read(path, compat=True)'s time a file",
                        compat_ratio, compat_ratio <= 1.0, ""))
        read_ratio = median_ratio(seconds["zarvo.read"], base)
        own = [total - loop for total, loop in zip(seconds["zarvo.read"], seconds["the Python consumer's loop alone"])]
        targets.append((f"{set_name}: zarvo.read ≤ {TARGET_READ_RATIO} × the C library's time a file",
                        read_ratio, read_ratio <= TARGET_READ_RATIO,
                        f" (without the consumer's own loop: {median_ratio(own, base):.2f} ×)"))

        for threads in THREADS:
            counting = seconds[f"read_many {threads} counting"]
            touching = seconds[f"read_many {threads} touching"]
            c_seconds = seconds["C library" if threads == 1 else f"C library {threads} threads"]
            thread_rows.append((set_name, threads, rate(len(paths), counting),
                                median_ratio(seconds["read_many 1 counting"], counting),
                                rate(len(paths), touching), median_ratio(seconds["read_many 1 touching"], touching),
                                rate(len(paths), c_seconds), median_ratio(base, c_seconds),
                                rate(len(paths), seconds[f"read_many {threads} touching, compat=True"]),
                                median_ratio(touching, seconds[f"read_many {threads} touching, compat=True"])))
        counting4 = median_ratio(seconds["read_many 1 counting"], seconds["read_many 4 counting"])
        touching4 = median_ratio(seconds["read_many 1 touching"], seconds["read_many 4 touching"])
        targets.append((f"{set_name}: read_many 4 threads ≥ {TARGET_COUNTING} × 1 thread, counting", counting4,
                        counting4 >= TARGET_COUNTING, ""))
        targets.append((f"{set_name}: read_many 4 threads ≥ {TARGET_TOUCHING} × 1 thread, touching every value",
                        touching4, touching4 >= TARGET_TOUCHING, ""))

    if thread_rows:
        print("#### read_many on N threads, beside the C library on N threads\n")
        print("| set | threads | counting files/s | speed-up | touching files/s | speed-up | C library files/s | C speed-up "
              "| touching, compat=True, files/s | time ÷ compat's |")
        print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
        for row in thread_rows:
            print("| {} | {} | {} | {:.2f} | {} | {:.2f} | {} | {:.2f} | {} | {:.2f} |".format(
                row[0], row[1], shown(row[2]), row[3], shown(row[4]), row[5], shown(row[6]), row[7], shown(row[8]),
                row[9]))
        print()

    if not args.tiny:  # the targets are judged on a full run only
        print("#### Targets\n")
        print("| target | measured | met |")
        print("|---|---:|---|")
        for name, value, met, note in targets:
            print(f"| {name} | {value:.3f} ×{note} | {'yes' if met else '**no**'} |")
        print()
    return 0


if __name__ == "__main__":
    sys.exit(main())
