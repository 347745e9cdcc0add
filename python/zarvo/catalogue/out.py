"""The output folder: its files' names, writing them whole or not at all,
and the lock of one scan at a time."""

import contextlib
import fcntl
import glob
import json
import os
import uuid

from .failure import Failure

PLAN_NAME = "_plan.json"
MANIFEST_NAME = "_manifest.json"
PART_PATTERN = "part-*.jsonl.gz"
TEMP_PREFIX = ".part-"  # a part's temporary name (see parts.temp_name)
TEMP_SUFFIX = ".tmp"


def unique_temp_name(name):
    """A hidden temporary name for a file `name`, unique to one writer."""
    return ".%s.%s%s" % (name, uuid.uuid4().hex[:8], TEMP_SUFFIX)


@contextlib.contextmanager
def replacing(path, temp_name):
    """The path of a temporary file beside `path` (in the same folder, so
    that the rename is atomic), for the block to write. When the block ends
    well the file is synced and renamed to `path`; on any failure it is
    removed. So `path` holds either the whole new file or what it held."""
    temp = os.path.join(os.path.dirname(path), temp_name)
    try:
        yield temp
        sync_file(temp)
        os.replace(temp, path)
    except BaseException:
        with contextlib.suppress(OSError):
            os.unlink(temp)
        raise


def sync_file(path):
    descriptor = os.open(path, os.O_RDONLY)
    try:
        os.fsync(descriptor)
    finally:
        os.close(descriptor)


def write_json_atomically(path, value):
    with replacing(path, unique_temp_name(os.path.basename(path))) as temp:
        with open(temp, "w", encoding="utf-8") as out:
            json.dump(value, out, indent=1)
            out.write("\n")


def write_out_file(out, name, value):
    try:
        write_json_atomically(os.path.join(out, name), value)
    except OSError as error:
        raise Failure("%s: cannot write %s: %s" % (out, name, error.strerror or error)) from None


def remove_temporaries(out):
    for path in glob.glob(os.path.join(glob.escape(out), "." + "*" + TEMP_SUFFIX)):
        with contextlib.suppress(OSError):
            os.unlink(path)


def prepare_out(out, resume):
    """Makes DIR when missing and checks that it can be written. Returns
    whether it was made here (so that a failed start can take it away)."""
    made = False
    try:
        if not os.path.isdir(out):
            os.makedirs(out)
            made = True
        probe = os.path.join(out, unique_temp_name("probe"))
        with open(probe, "wb"):
            pass
        os.unlink(probe)
    except OSError as error:
        raise Failure("%s: cannot write the output directory: %s" % (out, error.strerror or error))
    if not resume and (os.path.exists(os.path.join(out, PLAN_NAME)) or
                       glob.glob(os.path.join(glob.escape(out), PART_PATTERN))):
        raise Failure("%s: already holds a catalogue; finish it with --resume, or give another directory" % out)
    return made


@contextlib.contextmanager
def locked(out):
    """One scan at a time in a directory (where the file system allows locks)."""
    descriptor = os.open(out, os.O_RDONLY)
    try:
        try:
            fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            raise Failure("%s: another scan is writing this directory" % out) from None
        except OSError:
            pass  # no locks here
        yield
    finally:
        os.close(descriptor)


def read_json(path):
    """The value of a JSON file. Raises OSError and ValueError."""
    with open(path, encoding="utf-8") as source:
        return json.load(source)
