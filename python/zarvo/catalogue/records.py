"""Records: one a file, as a part holds them, and the counts of a part."""

import base64
import json
import os

import zarvo

ZERO_BYTE_MESSAGE = "a name with a zero byte"


def shown_path(path):
    """A path as valid UTF-8 text: bytes that are not UTF-8 become U+FFFD."""
    return os.fsencode(path).decode("utf-8", "replace")


def exact_path_bytes(path, shown):
    """The "path_bytes" of a path shown as `shown`: the exact bytes of a
    path that is not UTF-8, in base64 (its "path" shows them as U+FFFD);
    None for a path that is."""
    raw = os.fsencode(path)
    return None if shown.encode("utf-8") == raw else base64.b64encode(raw).decode("ascii")


def with_exact_path(record, path):
    """The record, with "path_bytes" added where the path needs it."""
    exact = exact_path_bytes(path, record["path"])
    if exact is not None:
        record["path_bytes"] = exact
    return record


def record_path(record):
    """The exact path of a record, as bytes."""
    if "path_bytes" in record:
        return base64.b64decode(record["path_bytes"])
    return record["path"].encode("utf-8")


def record_of(path, status, result):
    """The record of one file: its path, size and time, and the object that
    zarvo-dump --json gives for it (each item with its group, tag, type,
    count, offset, value and print, read through ZarvoRead; with the
    "warnings" of ZarvoRead and the "error" member, where the reading itself
    failed), and, read through ZarvoRead, its "common" fields (the photo's
    or the song's, Tags.common_json())."""
    read = result.tags if isinstance(result, zarvo.Error) else result
    if isinstance(result, zarvo.Error):
        tags = result.tags.to_dict() if result.tags is not None else {"reader": None, "items": []}
        code, message = result.code, result.message
    else:
        tags = result.to_dict()
        code, message = tags["result"], tags["message"]
    record = {
        "path": shown_path(path),
        "size": status.st_size if status else None,
        "mtime": status.st_mtime if status else None,
        "reader": tags["reader"],
        "result": code,
        "message": message,
        "items": tags["items"],
    }
    for member in ("warnings", "error"):  # ZarvoRead's damaged parts skipped; the reading's own failure
        if member in tags:
            record[member] = tags[member]
    if read is not None and not read.compat:  # the common fields of photos and songs, for load's tables
        record["common"] = json.loads(read.common_json())
    return with_exact_path(record, path)


def unreadable_record(path, message):
    """The record of a path that is never handed to the library, since no
    file can have its name: no reader, no result, and why, as a message
    and as its "error"."""
    record = {"path": shown_path(path), "size": None, "mtime": None, "reader": None, "result": None,
              "message": message, "items": [], "error": message}
    return with_exact_path(record, path)


def stat_or_none(path):
    """The status of a path, or None when it has none: also for a name that
    the system refuses to look up at all (a zero byte: ValueError)."""
    try:
        return os.stat(path)
    except (OSError, ValueError):
        return None


# The result of a JPEG without an APP1 segment read with --compat
# (ZARVO_NO_EXIF): a photo without metadata, as a file read well without
# items is, and no error.
NO_EXIF_RESULT = 3


def without_metadata(result, items):
    """A file read to its end that holds no metadata (`items` of them),
    such as a photo without Exif: no error."""
    return (result == 0 and not items) or result == NO_EXIF_RESULT


class Counts:
    """What a part holds: files, items, files by result code, and the files
    without metadata."""

    def __init__(self):
        self.files = 0
        self.items = 0
        self.results = {}
        self.without_metadata = 0

    def add(self, record):
        self.add_file(record["result"], len(record["items"]))

    def add_file(self, result, items):
        self.files += 1
        self.items += items
        key = result_key(result)
        self.results[key] = self.results.get(key, 0) + 1
        self.without_metadata += without_metadata(result, items)

    def merge(self, other):
        self.files += other["files"]
        self.items += other["items"]
        for key, count in other["results"].items():
            self.results[key] = self.results.get(key, 0) + count
        self.without_metadata += other.get("without_metadata", 0)  # the counts of a part of 0.2.0 have none

    @property
    def errors(self):
        """The files that failed: every result but 0 and that of a photo
        without Exif."""
        return sum(count for key, count in self.results.items() if key not in ("0", str(NO_EXIF_RESULT)))

    def as_dict(self):
        return {"files": self.files, "items": self.items, "errors": self.errors,
                "without_metadata": self.without_metadata,
                "results": dict(sorted(self.results.items(), key=lambda item: result_order(item[0])))}


def result_key(result):
    """A result code as a key of the counts: "null" for a file that no
    reader fits."""
    return "null" if result is None else str(result)


def result_order(key):
    return (1, 0) if key == "null" else (0, int(key))
