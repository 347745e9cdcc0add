#!/usr/bin/python3
"""What the values read for people cost beside the texts, in one process,
on the same files: reading every file and taking every item's text (the
base), the same and asking tags.common, and the same and asking every
item's value. Prints each as a ratio to the base (the median of the ratios
of interleaved rounds); no target is judged here.

    /usr/bin/python3 values_bench.py [--rounds N] [--repeat N] PATH...

PATH: files, or folders whose .jpg, .jpeg and .mp3 files are read."""

import argparse
import os
import statistics
import time

import zarvo


def texts(paths):
    for path in paths:
        for item in zarvo.read(path):
            item.text


def common(paths):
    for path in paths:
        tags = zarvo.read(path)
        for item in tags:
            item.text
        tags.common


def values(paths):
    for path in paths:
        for item in zarvo.read(path):
            item.text
            item.value


READERS = [("texts", texts), ("texts + tags.common", common), ("texts + every item.value", values)]


def files_of(paths):
    found = []
    for path in paths:
        if os.path.isdir(path):
            for folder, _, names in os.walk(path):
                found += [os.path.join(folder, n) for n in sorted(names)
                          if n.lower().endswith((".jpg", ".jpeg", ".mp3"))]
        else:
            found.append(path)
    readable = []
    for path in found:
        try:
            zarvo.read(path)
            readable.append(path)
        except zarvo.Error:
            pass
    return readable


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--repeat", type=int, default=20, help="passes over the files in one timing")
    parser.add_argument("paths", nargs="+")
    options = parser.parse_args()
    paths = files_of(options.paths) * options.repeat
    ratios = {name: [] for name, _ in READERS}
    base_times = []
    for _ in range(options.rounds):
        times = {}
        for name, run in READERS:
            start = time.perf_counter()
            run(paths)
            times[name] = time.perf_counter() - start
        base_times.append(times["texts"])
        for name in ratios:
            ratios[name].append(times[name] / times["texts"])
    print("| reading | time / texts only |\n|---|---|")
    for name, _ in READERS:
        print("| %s | %.2f |" % (name, statistics.median(ratios[name])))
    print("\n%d file reads a pass; texts only: %.1f us a file" %
          (len(paths), 1e6 * statistics.median(base_times) / len(paths)))


if __name__ == "__main__":
    main()
