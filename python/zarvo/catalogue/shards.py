"""Shards: what one task reads, and the listing of their paths.

Paths are kept as the user gave them (a name that is not UTF-8 decoded with
surrogate escapes); the client's working directory, kept in the plan, makes
a relative one whole."""

import dataclasses
import os
import zlib
from typing import Iterator, List, Union

from .records import shown_path

LISTING_ERROR_EXAMPLES = 20
LINE_LIMIT = 1 << 16  # bytes of a line of --files-from: far more than a path can have


@dataclasses.dataclass(frozen=True)
class TreeShard:
    """The plain files directly in `directory` whose name falls in the
    bucket (when `files`), and everything below its subdirectories that
    fall in the bucket (when `subdirs`). A whole subtree is bucket 0 of 1
    with both."""
    directory: str
    bucket: int = 0
    buckets: int = 1
    files: bool = True
    subdirs: bool = True
    part: int = 0  # its number in the plan, given once every shard is planned
    walked = True  # found below a root: a file that no reader fits is skipped

    def paths(self, cwd, errors):
        return tree_shard_paths(self, cwd, errors)


@dataclasses.dataclass(frozen=True)
class DirsShard:
    """The plain files directly in each of `directories`: small folders
    grouped, so that a task reads about as many files as a shard holds."""
    directories: List[str]
    part: int = 0
    walked = True

    def paths(self, cwd, errors):
        return dirs_shard_paths(self, cwd, errors)


@dataclasses.dataclass(frozen=True)
class ListShard:
    """The lines of the list file that start at a byte offset in [start, end);
    with `crlf`, a list whose every line ends in CR LF, each line's CR is
    taken off with its newline."""
    listing: str
    start: int
    end: int
    part: int = 0
    crlf: bool = False
    walked = False  # named: a file that no reader fits is a record, as read() says

    def paths(self, cwd, errors):
        return list_shard_paths(self, cwd, errors)


@dataclasses.dataclass(frozen=True)
class PathsShard:
    """Files named as roots."""
    named: List[str]
    part: int = 0
    walked = False

    def paths(self, cwd, errors):
        return iter(self.named)


Shard = Union[TreeShard, DirsShard, ListShard, PathsShard]

# The members of each kind of shard in the plan file, in the order written
# there, beside the fields that hold them; "part" follows the others.
SHARD_MEMBERS = {
    TreeShard: (("dir", "directory"), ("bucket", "bucket"), ("buckets", "buckets"), ("files", "files"),
                ("subdirs", "subdirs")),
    DirsShard: (("dirs", "directories"),),
    ListShard: (("list", "listing"), ("start", "start"), ("end", "end")),
    PathsShard: (("paths", "named"),),
}
# Members written after "part" only when they differ from their default,
# so that a plan without them reads as it always did.
SHARD_FLAGS = {ListShard: (("crlf", "crlf", False),)}


def shard_to_json(shard: Shard) -> dict:
    value = {member: getattr(shard, field) for member, field in SHARD_MEMBERS[type(shard)]}
    value["part"] = shard.part
    for member, field, default in SHARD_FLAGS.get(type(shard), ()):
        if getattr(shard, field) != default:
            value[member] = getattr(shard, field)
    return value


def shard_from_json(value: dict) -> Shard:
    """A shard of the plan file, its kind told by its first member."""
    for kind, members in SHARD_MEMBERS.items():
        if members[0][0] in value:
            flags = {field: value.get(member, default) for member, field, default in SHARD_FLAGS.get(kind, ())}
            return kind(part=value["part"], **{field: value[member] for member, field in members}, **flags)
    raise ValueError("a shard of no known kind: %s" % sorted(value))


# The key of skipped_kinds for the files whose first bytes show no kind known.
NO_KIND = "none known"


def add_skipped_kinds(total, kinds):
    for kind, count in kinds.items():
        total[kind] = total.get(kind, 0) + count


def skipped_words(total, kinds):
    """The note on the files skipped: their kinds, most first, those of no
    kind known last; with compat=True (no kinds) the words of 0.1."""
    if not kinds:
        return "files skipped, neither JPEG nor MP3: %d" % total
    order = sorted(kinds.items(), key=lambda item: (item[0] == NO_KIND, -item[1], item[0]))
    return "files skipped: %d (%s)" % (total, ", ".join(
        "%d %s" % (count, "of no kind known" if kind == NO_KIND else kind) for kind, count in order))


class ShardNotes:
    """What a shard's task says beside its records: the directories that
    could not be listed and the named paths that are not plain files (a
    count and a few examples), and the number of files found below a root
    that no reader fits, skipped as zarvo-dump -r skips them, and those
    counted by their kind (Tags.kind; NO_KIND for none known). A tree
    shard's own directory is one that other shards of the same directory
    (its other buckets) fail to list too: it is kept apart as `shared`, so
    that the client counts it once."""

    def __init__(self):
        self.count = 0
        self.examples = []
        self.skipped = 0
        self.skipped_kinds = {}
        self.shared = None  # {"path", "error"} of the shard's own directory, when it could not be listed

    def add_shared(self, path, error):
        self.shared = {"path": shown_path(path), "error": error.strerror or str(error)}

    def skip(self, kind):
        self.skipped += 1
        add_skipped_kinds(self.skipped_kinds, {kind or NO_KIND: 1})

    def add(self, path, error):
        self.count += 1
        if len(self.examples) < LISTING_ERROR_EXAMPLES:
            text = error if isinstance(error, str) else (error.strerror or str(error))
            self.examples.append({"path": shown_path(path), "error": text})


def bucket_of(name, buckets):
    """The bucket of a directory entry: stable across processes and machines."""
    if buckets == 1:
        return 0
    return zlib.crc32(os.fsencode(name)) % buckets


def absolute(path, cwd):
    return os.path.join(cwd, path)


def list_directory(path, cwd, bucket=0, buckets=1):
    """The sorted names of the plain files (symbolic links to files count)
    and of the subdirectories (links to directories are not followed) of a
    directory, only those of the bucket. Raises OSError."""
    files, dirs = [], []
    with os.scandir(absolute(path, cwd)) as entries:
        for entry in entries:
            if bucket_of(entry.name, buckets) != bucket:
                continue
            try:
                if entry.is_dir(follow_symlinks=False):
                    dirs.append(entry.name)
                elif entry.is_file():
                    files.append(entry.name)
            except OSError:
                continue
    files.sort()
    dirs.sort()
    return files, dirs


def tree_shard_paths(shard: TreeShard, cwd, errors) -> Iterator[str]:
    """The paths of a tree shard in walk order: a directory's files, then
    each subdirectory's walk. Holds one directory level per depth."""
    top = shard.directory
    try:
        files, dirs = list_directory(top, cwd, shard.bucket, shard.buckets)
    except OSError as error:
        errors.add_shared(top, error)
        return
    if shard.files:
        for name in files:
            yield os.path.join(top, name)
    if not shard.subdirs:
        return
    pending = [os.path.join(top, name) for name in reversed(dirs)]
    while pending:
        directory = pending.pop()
        files, dirs = listed_or_noted(directory, cwd, errors)
        yield from (os.path.join(directory, name) for name in files)
        pending.extend(os.path.join(directory, name) for name in reversed(dirs))


def dirs_shard_paths(shard: DirsShard, cwd, errors) -> Iterator[str]:
    """The plain files of each directory of the group, in its order."""
    for directory in shard.directories:
        files, _ = listed_or_noted(directory, cwd, errors)
        yield from (os.path.join(directory, name) for name in files)


def listed_or_noted(directory, cwd, errors):
    """What list_directory gives, or nothing for a directory that cannot
    be listed, said in the shard's notes."""
    try:
        return list_directory(directory, cwd)
    except OSError as error:
        errors.add(directory, error)
        return [], []


def list_shard_paths(shard: ListShard, cwd, errors) -> Iterator[str]:
    """The paths of a list shard: each line of the list that starts in the
    shard's byte range, without its newline; empty lines are skipped, and
    so are lines too long to be a path (said as an error)."""
    with open(absolute(shard.listing, cwd), "rb") as listing:
        position = shard.start
        if shard.start > 0:
            listing.seek(shard.start - 1)
            if listing.read(1) != b"\n":
                position += read_line(listing)[1]  # the line that began before the range
        while position < shard.end:
            path, taken = read_line(listing)
            if not taken:
                break
            if path is None:
                errors.add("%s:%d" % (shard.listing, position), "a line longer than %d bytes" % LINE_LIMIT)
            else:
                if shard.crlf and path.endswith(b"\r"):
                    path = path[:-1]
                if path:
                    yield os.fsdecode(path)
            position += taken


def read_line(listing):
    """The next line of a list without its newline, and the bytes it took.
    A line longer than LINE_LIMIT is read through in pieces and given as
    None, so that no line is held whole."""
    line = listing.readline(LINE_LIMIT + 1)
    taken = len(line)
    if line.endswith(b"\n"):
        return line[:-1], taken
    if taken <= LINE_LIMIT:
        return line, taken  # the last line, without a newline
    while True:
        rest = listing.readline(LINE_LIMIT)
        taken += len(rest)
        if not rest or rest.endswith(b"\n"):
            return None, taken
