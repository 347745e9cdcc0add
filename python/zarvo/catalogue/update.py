"""scan --update: a catalogue brought up to date, reading only the files
that are new or changed since it was made.

Every part has an index beside it (`part-NNNNN.files.gz`): a JSON line for
each file that its task handled, in the part's order, with the file's size,
modification and change times (ns) and inode, and either its record's
result, number of items and the CRC-32 of the part's lines up to its own,
or the kind it was skipped as. An update plans the roots again, as a
fresh scan would, into `DIR/_update`; each of its tasks lists its shard,
and takes the record (or the skip) of a file whose four values are those
of the index from the old part, line for line, and reads every other
file; a shard whose files are those of one old part, all unchanged, takes
that part's bytes. A file that its task does not find in the index is
read: a miss costs time, never a record. When every part is in, the
update's manifest is written in `_update`, and the update is put in place:
the old manifest goes first (so that load refuses a folder half put in
place), then the update's files replace the old ones, the old parts that
the update does not have are taken away, and its manifest comes last. A
run that is killed while it puts an update in place is finished by the
next scan of DIR. So DIR holds, at every moment that it has a manifest,
the parts of one scan only, as a fresh scan would have written them.
"""

import bisect
import collections
import contextlib
import dataclasses
import glob
import gzip
import json
import os
import shutil
import stat
import zlib
from typing import Tuple

import zarvo

from .console import console, plural
from .failure import Failure
from .out import MANIFEST_NAME, PLAN_NAME, read_json, replacing, unique_temp_name
from .parts import Kept, counts_name, index_name, packing, part_name, record_line
from .records import Counts, record_path, shown_path, stat_or_none, with_exact_path
from .shards import DirsShard, ShardNotes, TreeShard, absolute, bucket_of, shard_from_json

UPDATE_DIR = "_update"  # where an update writes its scan before it is put in place
# The options that change what a record holds: an update keeps no record
# of a catalogue scanned with other ones, nor by another zarvo.
RECORD_OPTIONS = ("reader", "compat")


# ---- The index of a part ----

VALUES = ("size", "mtime_ns", "ctime_ns", "ino")  # what tells that a file is unchanged

def status_values(status):
    """What tells that a file is unchanged: size, times (ns) and inode, as
    the VALUES of the index; None for a file without a status."""
    return (status.st_size, status.st_mtime_ns, status.st_ctime_ns, status.st_ino) if status is not None else None


def entry_line(path, values, skipped=None, result=None, items=None, crc=None):
    """A file's line of the index, `values` those of status_values. A
    record's has the CRC-32 of the part's lines up to its own, so that a
    record is kept only with the index of the attempt that wrote it (two
    attempts at a part, each with its own index, may run at once), and a
    part whole only when its gzip trailer says the same CRC."""
    entry = with_exact_path({"path": shown_path(path)}, path)
    entry.update(zip(VALUES, values) if values is not None else [("size", None)])
    if skipped is not None:
        entry["skipped"] = skipped
    else:
        entry["result"], entry["items"], entry["crc"] = result, items, crc
    return json_line(entry)


def json_line(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode("utf-8") + b"\n"


class IndexWriter:
    """The index of a part, written as its lines are: by the records made
    in Python (add, keep), whose CRC it follows, or by the compiled part,
    which gives each line's CRC (add_packed, keep with its crc)."""

    def __init__(self, packed):
        self.packed = packed
        self.crc = 0  # of the part's lines so far

    def add(self, path, status, record=None, skipped=None):
        if record is None:
            self.add_packed(path, status_values(status), skipped=skipped)
            return
        self.crc = zlib.crc32(record_line(record), self.crc)
        self.add_packed(path, status_values(status), result=record["result"], items=len(record["items"]),
                        crc=self.crc)

    def add_packed(self, path, values, skipped=None, result=None, items=None, crc=None):
        self.packed.write(entry_line(path, values, skipped, result, items, crc))

    def keep(self, kept, crc=None):
        """The entry of a record kept, with the CRC of its new place."""
        self.crc = zlib.crc32(kept, self.crc) if crc is None else crc
        self.packed.write(json_line(dict(kept.entry, crc=self.crc)))

    def copy(self, line):
        """The entry of a file skipped, as it was."""
        self.packed.write(line)


class NoIndex:
    def add(self, path, status, record=None, skipped=None):
        pass

    def add_packed(self, path, values, skipped=None, result=None, items=None, crc=None):
        pass

    def keep(self, kept, crc=None):
        pass

    def copy(self, line):
        pass


NO_INDEX = NoIndex()


@contextlib.contextmanager
def writing_index(path):
    """An IndexWriter of the index at `path`, written whole or not at all."""
    with replacing(path, unique_temp_name(os.path.basename(path))) as temp:
        with open(temp, "wb") as raw:
            with packing(raw) as packed:
                yield IndexWriter(packed)


# ---- What a task keeps ----

# A file of an old index: its four values, its index line, the kind it was
# skipped as (or None) and its record (a Kept, or None).
OldFile = collections.namedtuple("OldFile", "values line skipped record")
# An old index's part, and its entries of the paths wanted: by path,
# (entry, line, number of the record's line in the part or None, place in
# the index); and the number of its entries and the CRC of its part's lines.
OldIndex = collections.namedtuple("OldIndex", "path entries total crc")


@dataclasses.dataclass(frozen=True)
class Previous:
    """What an update's task needs of the catalogue being updated: where
    its parts are, and those that may hold the shard's files."""
    out: str
    width: int
    cwd: str
    parts: Tuple[int, ...]

    def kept_records(self, shard, reading):
        """The KeptRecords of a shard: its paths listed, the old entries of
        those paths, and the old part that it can take whole, if any."""
        notes = ShardNotes()
        listed = [os.fsencode(path) for path in shard.paths(reading.cwd, notes)]
        wanted = set(listed)
        same_place = self.cwd == reading.cwd
        indexes = [index for index in (self.old_index(number, wanted, same_place) for number in self.parts)
                   if index is not None]
        whole = whole_part(listed, notes, indexes, reading.cwd)
        if whole is not None:
            return KeptRecords({}, whole=whole)
        found = {}
        for index in indexes:
            found.update(old_files(index))
        return KeptRecords(found)

    def part_path(self, number):
        return os.path.join(self.out, part_name(number, self.width))

    def old_index(self, number, wanted, same_place):
        """The OldIndex of an old part, or None from a part without an
        index (a catalogue of an earlier version) or whose index cannot be
        read whole: its files are read."""
        try:
            return wanted_entries(self.part_path(number), wanted, same_place)
        except (OSError, EOFError, ValueError, KeyError, TypeError):
            return None


def wanted_entries(part_path, wanted, same_place):
    entries = {}
    total, line_number, crc = 0, 0, 0
    with gzip.open(index_path(part_path), "rb") as index:
        for line in index:
            entry = json.loads(line)
            record_line_number = None if "skipped" in entry else line_number
            key = record_path(entry)
            if key in wanted and (same_place or os.path.isabs(os.fsdecode(key))):
                entries[key] = (entry, line, record_line_number, total)
            if record_line_number is not None:
                line_number += 1
                crc = entry["crc"]
            total += 1
    return OldIndex(part_path, entries, total, crc)


def index_path(part_path):
    return os.path.join(os.path.dirname(part_path), index_name(os.path.basename(part_path)))


def whole_part(listed, notes, indexes, cwd):
    """The OldIndex of the old part that a shard can take whole: its index
    holds the shard's files, each unchanged, in the order listed, and
    nothing else, and its gzip trailer has the CRC of its index. Else None."""
    holding = [index for index in indexes if index.entries]
    if notes.count or len(holding) != 1 or holding[0].total != len(listed):
        return None
    index = holding[0]
    for place, key in enumerate(listed):
        entry = index.entries.get(key)
        status = stat_or_none(absolute(os.fsdecode(key), cwd))
        if (entry is None or entry[3] != place or status is None or not stat.S_ISREG(status.st_mode) or
                not unchanged(tuple(entry[0].get(member) for member in VALUES), status)):
            return None
    try:
        with open(index.path, "rb") as part:
            part.seek(-8, os.SEEK_END)
            trailer_crc = int.from_bytes(part.read(4), "little")
    except OSError:
        return None
    return index if trailer_crc == index.crc else None


def old_files(index):
    """The OldFile of each entry of an old index, its record's line taken
    from the part; none where the part cannot be read whole, and no record
    whose line is not that of the index (its CRC differs)."""
    lines_wanted = {entry[2]: key for key, entry in index.entries.items() if entry[2] is not None}
    try:
        records = wanted_lines(index.path, lines_wanted)
    except (OSError, EOFError, ValueError):
        return {}
    found = {}
    for key, (entry, line, number, _) in index.entries.items():
        values = tuple(entry.get(member) for member in VALUES)
        record = None
        if number is not None:
            if key not in records or records[key][1] != entry.get("crc"):
                continue  # not the line that this index was written with
            record = Kept(records[key][0], entry["result"], entry["items"], entry)
        found[key] = OldFile(values, line, entry.get("skipped"), record)
    return found


def wanted_lines(path, lines_wanted):
    """The part's lines of those numbers, by path, each with the CRC of the
    lines up to it; the part is read only as far as the last of them."""
    records = {}
    if not lines_wanted:
        return records
    last = max(lines_wanted)
    crc = 0
    with gzip.open(path, "rb") as part:
        for number, line in enumerate(part):
            crc = zlib.crc32(line, crc)
            if number in lines_wanted:
                records[lines_wanted[number]] = (line, crc)
            if number == last:
                break
    return records


class KeptRecords:
    """The old entries of a shard's files: find() gives that of a file
    unchanged since, or None for one to read. `whole`: the OldIndex of the
    old part that the shard takes as it is, when it can."""

    def __init__(self, found, whole=None):
        self.found = found
        self.whole = whole
        self.known = 0  # files that the catalogue held
        self.kept = 0  # of those, unchanged

    def find(self, path, status):
        old = self.found.get(os.fsencode(path))
        if old is None:
            return None
        self.known += 1
        if not unchanged(old.values, status):
            return None
        self.kept += 1
        return old

    def copy_whole(self, part_temp, index_writer, errors, pause):
        """The old part copied as it is (the bytes that a write of its lines
        gives), its index too, pause() called for each file. Returns the
        counts."""
        shutil.copyfile(self.whole.path, part_temp)
        counts = Counts()
        for entry, line, _, _ in sorted(self.whole.entries.values(), key=lambda old: old[3]):
            pause()
            if "skipped" in entry:
                errors.skip(entry["skipped"])
            else:
                counts.add_file(entry["result"], entry["items"])
            index_writer.copy(line)
        self.known = self.kept = self.whole.total
        return counts

    def tally(self):
        return {"known": self.known, "kept": self.kept}


def unchanged(values, status):
    """Whether a file's status has an index's four values."""
    return status is not None and values[0] is not None and values == status_values(status)


# ---- The client's side ----

class Update:
    """The catalogue of DIR being updated."""

    def __init__(self, out, manifest, plan_value, args):
        self.out = out
        self.staging = os.path.join(out, UPDATE_DIR)
        self.manifest = manifest
        self.plan_value = plan_value
        self.reason = why_all_read(manifest, args)

    def previous_of(self, plan):
        """The Previous of each of the plan's shards, or None for them all
        when every file is read again."""
        if self.reason is not None:
            return None
        finder = OldShards(self.plan_value["shards"], self.plan_value["cwd"])
        previous = Previous(out=self.out, width=self.plan_value["width"], cwd=self.plan_value["cwd"], parts=())
        return [dataclasses.replace(previous, parts=tuple(finder.candidates(shard, plan.reading.cwd)))
                for shard in plan.shards]

    def say_start(self):
        if self.reason is not None:
            console.say("%s: every file is read again" % self.reason)

    def summary(self, counts, notes):
        """The manifest's "update" member: the files read (new or changed),
        those kept, and those gone since the catalogue."""
        tally = notes["update"]
        before = self.manifest["counts"]["files"] + self.manifest.get("skipped", 0)
        return {"read": counts.files + notes["skipped"] - tally.get("kept", 0), "kept": tally.get("kept", 0),
                "gone": before - tally.get("known", 0) if self.reason is None else None,
                "all_read": self.reason}


def say_update(manifest):
    update = manifest["update"]
    gone = "" if update["gone"] is None else ", %d gone" % update["gone"]
    console.say("update: %s read (new or changed), %d unchanged%s" %
                (plural(update["read"], "file"), update["kept"], gone))


def begin(out, args):
    """The Update of DIR: fails in one line where DIR holds no finished
    catalogue. An update that a killed run left unfinished is started
    again (or, with --resume, finished)."""
    try:
        manifest = read_json(os.path.join(out, MANIFEST_NAME))
        plan_value = read_json(os.path.join(out, PLAN_NAME))
    except FileNotFoundError:
        if os.path.exists(os.path.join(out, PLAN_NAME)):
            raise Failure("%s: holds an unfinished scan; finish it with --resume before --update" % out) from None
        raise Failure("%s: holds no catalogue to update; scan it without --update" % out) from None
    except (OSError, ValueError) as error:
        raise Failure("%s: cannot be read: %s" % (out, error)) from None
    staging = os.path.join(out, UPDATE_DIR)
    if not args.resume:
        shutil.rmtree(staging, ignore_errors=True)
    os.makedirs(staging, exist_ok=True)
    return Update(out, manifest, plan_value, args)


def why_all_read(manifest, args):
    """Why no record of the catalogue can be kept, or None."""
    version = manifest.get("version")
    if version is None:
        return "the catalogue was made by an earlier zarvo-catalogue"
    if version != zarvo.__version__:
        return "the catalogue was made by zarvo %s, this is %s" % (version, zarvo.__version__)
    options = manifest.get("options", {})
    now = {"reader": args.reader, "compat": args.compat}
    changed = [name for name in RECORD_OPTIONS if options.get(name) != now[name]]
    if changed:
        return "the catalogue was made with other %s" % " and ".join("--" + name for name in changed)
    return None


def put_in_place(out):
    """Puts a finished update (its manifest written in _update) in DIR;
    can be run again, from any step, by a run that finds it half done."""
    staging = os.path.join(out, UPDATE_DIR)
    staged = os.path.join(staging, MANIFEST_NAME)
    if not os.path.exists(staged):
        return
    manifest = read_json(staged)
    with contextlib.suppress(FileNotFoundError):
        os.unlink(os.path.join(out, MANIFEST_NAME))  # the old one: load refuses DIR until the new one is there
    for name in sorted(os.listdir(staging)):
        if name != MANIFEST_NAME:
            os.replace(os.path.join(staging, name), os.path.join(out, name))
    keep = {name for part in manifest["parts"] for name in (part["name"], counts_name(part["name"]),
                                                             index_name(part["name"]))}
    for pattern in ("part-*.jsonl.gz", "part-*.counts.json", "part-*.files.gz"):
        for path in glob.glob(os.path.join(glob.escape(out), pattern)):
            if os.path.basename(path) not in keep:
                os.unlink(path)
    os.replace(staged, os.path.join(out, MANIFEST_NAME))
    os.rmdir(staging)


def finish_putting_in_place(out):
    try:
        put_in_place(out)
    except (OSError, ValueError) as error:
        raise Failure("%s: an update could not be put in place: %s" % (out, error)) from None


class OldShards:
    """The old plan's shards, found by the directories they cover (made
    whole from the old plan's working directory; a group of folders by
    each of its folders): the parts that may hold the files of a new
    shard."""

    def __init__(self, shards, cwd):
        self.trees = collections.defaultdict(list)
        self.named = []
        for value in shards:
            shard = shard_from_json(value)
            if isinstance(shard, (TreeShard, DirsShard)):
                for tree in tree_shards_of(shard):
                    self.trees[whole(tree.directory, cwd)].append(tree)
            else:
                self.named.append(shard)
        self.directories = sorted(self.trees)

    def candidates(self, shard, cwd):
        if isinstance(shard, DirsShard):
            return sorted({part for tree in tree_shards_of(shard) for part in self.tree_candidates(tree, cwd)})
        if isinstance(shard, TreeShard):
            return self.tree_candidates(shard, cwd)
        # Files named in a list or as roots: from the old lists' parts (a
        # list is cut anew when it changes, so all of them).
        return sorted(old.part for old in self.named)

    def tree_candidates(self, shard, cwd):
        top = whole(shard.directory, cwd)
        found = {old.part for old in self.trees.get(top, ()) if overlaps(old, shard)}
        for ancestor, below in ancestors(top):
            found.update(old.part for old in self.trees.get(ancestor, ())
                         if old.subdirs and bucket_of(below, old.buckets) == old.bucket)
        if shard.subdirs:
            prefix = top.rstrip(os.sep) + os.sep
            start = bisect.bisect_left(self.directories, prefix)
            for directory in self.directories[start:]:
                if not directory.startswith(prefix):
                    break
                if bucket_of(directory[len(prefix):].split(os.sep, 1)[0], shard.buckets) == shard.bucket:
                    found.update(old.part for old in self.trees[directory])
        return sorted(found)


def tree_shards_of(shard):
    """A tree or dirs shard as tree shards of the same files: a group of
    folders is, for each of them, the files directly in it."""
    if isinstance(shard, TreeShard):
        return [shard]
    return [TreeShard(directory, files=True, subdirs=False, part=shard.part) for directory in shard.directories]


def whole(directory, cwd):
    return os.path.normpath(absolute(directory, cwd))


def overlaps(old, new):
    """Whether two tree shards of one directory may share a file."""
    disjoint = old.buckets == new.buckets and old.bucket != new.bucket
    return not disjoint and ((old.files and new.files) or (old.subdirs and new.subdirs))


def ancestors(directory):
    """Each directory above a whole, normal `directory`, with the name below
    it on the way."""
    while directory != os.sep:
        parent, name = os.path.split(directory)
        yield parent, name
        directory = parent
