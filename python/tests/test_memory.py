"""No reference leak: memory stays flat over 100,000 reads of the samples,
with every value made, failures and the batch reader among them."""

import itertools

import zarvo
from conftest import SAMPLE_FILES, SANITIZED, SAMPLES

READS = 100_000
ALLOWED_GROWTH = 10 << 20


def resident_bytes():
    with open("/proc/self/statm") as statm:
        pages = int(statm.read().split()[1])
    import resource

    return pages * resource.getpagesize()


def read_and_touch(path, compat):
    try:
        tags = zarvo.read(path, compat=compat)
    except zarvo.Error as error:
        tags = error.tags
    total = sum(len(value) for _, value in tags.pairs())
    if not compat:
        total += sum(len(item.text or "") + len(item.data or b"") + len(item.group) for item in tags)
        tags.get("IFD1:XResolution")
        tags.status
    if len(tags) and tags.reader == "id3":
        tags.text("TIT2")
    return total + len(tags.to_dict()["items"])


def test_memory_flat_over_many_reads():
    # Under the sanitizers fewer reads, and no bound: their run-time holds
    # freed memory on purpose.
    reads = 5000 if SANITIZED else READS
    paths = SAMPLE_FILES + [SAMPLES / "missing.mp3"]
    modes = itertools.cycle([False, True])
    for path in itertools.islice(itertools.cycle(paths), 5000):  # warm-up
        read_and_touch(path, next(modes))
    before = resident_bytes()
    for path in itertools.islice(itertools.cycle(paths), reads):
        read_and_touch(path, next(modes))
    for compat in (False, True):
        for result in zarvo.read_many(itertools.islice(itertools.cycle(paths), reads // 4), threads=4, compat=compat):
            if isinstance(result, zarvo.Tags):
                sum(len(value) for _, value in result.pairs())
    growth = resident_bytes() - before
    if not SANITIZED:
        assert growth < ALLOWED_GROWTH, f"grew by {growth / 2**20:.1f} MiB"


def test_items_give_back_what_they_hold():
    # Every Item holds its file's items and its type; both go with it.
    import sys

    tags = zarvo.read(SAMPLES / "sample.jpg")
    list(tags)  # its Items, made once and kept by the Tags
    before = (sys.getrefcount(zarvo.Item), sys.getrefcount(tags))
    for _ in range(1000):
        items = list(zarvo.read(SAMPLES / "sample.jpg"))
        [item.value for item in items]
        list(tags)
    del items
    assert (sys.getrefcount(zarvo.Item), sys.getrefcount(tags)) == before
