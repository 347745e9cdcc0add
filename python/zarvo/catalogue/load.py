"""The load command: the parts of a finished scan into an SQLite database."""

import base64
import contextlib
import os
import sqlite3

import zarvo

from .console import console, plural
from .failure import Failure, one_line
from .out import MANIFEST_NAME, read_json, replacing, unique_temp_name
from .parts import read_part
from .records import record_path

# The common fields of a record's "common" member, each with its column.
PHOTO_COLUMNS = [("make", "TEXT"), ("model", "TEXT"), ("lens", "TEXT"), ("taken_at", "TEXT"),
                 ("latitude", "REAL"), ("longitude", "REAL"), ("altitude", "REAL"), ("width", "INTEGER"),
                 ("height", "INTEGER"), ("orientation", "INTEGER"), ("exposure_time", "REAL"),
                 ("f_number", "REAL"), ("iso", "INTEGER"), ("focal_length", "REAL")]
SONG_COLUMNS = [("title", "TEXT"), ("artists", "TEXT"), ("album", "TEXT"), ("album_artist", "TEXT"),
                ("track", "INTEGER"), ("track_total", "INTEGER"), ("disc", "INTEGER"), ("disc_total", "INTEGER"),
                ("date", "TEXT"), ("genres", "TEXT"), ("comment", "TEXT"), ("duration", "REAL"),
                ("cover_mime", "TEXT"), ("cover_size", "INTEGER")]
LIST_SEPARATOR = "; "  # between the artists, and the genres, of one song

# Each file has a number, files.id (its last column, so that the columns
# before it keep their places in a SELECT *), by which its items name it:
# the number takes a few bytes in file_items and in its indexes where the
# path took its length in each. items, a view of file_items joined to
# files, gives every item with its file's path, the columns a query names.
SCHEMA = """
CREATE TABLE files (path UNIQUE, size INTEGER, mtime REAL, reader TEXT, result INTEGER, message TEXT,
                    id INTEGER PRIMARY KEY);
CREATE TABLE file_items (file INTEGER, seq INTEGER, name TEXT, text TEXT, bytes BLOB, group_name TEXT, tag INTEGER);
CREATE VIEW items (path, seq, name, text, bytes, group_name, tag) AS
    SELECT files.path, file_items.seq, file_items.name, file_items.text, file_items.bytes, file_items.group_name,
           file_items.tag
    FROM file_items JOIN files ON files.id = file_items.file;
CREATE TABLE photos (path PRIMARY KEY, %s);
CREATE TABLE songs (path PRIMARY KEY, %s);
""" % (", ".join("%s %s" % column for column in PHOTO_COLUMNS), ", ".join("%s %s" % column for column in SONG_COLUMNS))
# Made once every row is in, each index is written in its order, its pages
# full: a file's items by (file, seq), unique, as the key of file_items;
# for the queries of docs/catalogue.md, items by name and text (only the
# items with a text), photos by model, place and time, songs by artist, and
# the files that failed.
INDEXES = """
CREATE UNIQUE INDEX items_by_file ON file_items (file, seq);
CREATE INDEX items_by_name_text ON file_items (name, text) WHERE text IS NOT NULL;
CREATE INDEX photos_by_model ON photos (model);
CREATE INDEX photos_by_place ON photos (latitude, longitude);
CREATE INDEX photos_by_time ON photos (taken_at);
CREATE INDEX songs_by_artist ON songs (artists, album, track);
CREATE INDEX files_failed ON files (result, path, message) WHERE result IS NOT 0;
"""
# An Exif list of bytes (BYTE, UNDEFINED) longer than this, such as a maker
# note, a UserComment or a PrintIM block, is stored as a BLOB of its bytes,
# not as its decimal text (about 3.6 characters a byte, and as many again in
# the (name, text) index). The lists a query names by their text, versions
# (48;50;51;50), GPSVersionID and ComponentsConfiguration, are far shorter.
MOST_TEXT_BYTES = 64
BYTE_TYPES = (1, 7)
ROWS_AT_ONCE = 50000  # item rows gathered before they are inserted


def load(args):
    out = args.dir
    manifest = read_manifest(out)
    target = os.path.abspath(args.sqlite)
    if os.path.lexists(target) and not args.overwrite:
        raise Failure("%s: is already there; give --overwrite to replace it" % args.sqlite)
    try:
        with replacing(target, unique_temp_name(os.path.basename(target))) as temp:
            with contextlib.closing(open_database(temp, args.sqlite)) as database:
                database.execute("PRAGMA journal_mode = OFF")
                database.execute("PRAGMA synchronous = OFF")
                database.executescript(SCHEMA)
                for part in manifest["parts"]:
                    load_part(database, os.path.join(out, part["name"]))
                database.executescript(INDEXES)
                database.commit()
    except (OSError, sqlite3.Error, ValueError) as error:
        raise Failure("%s: cannot be loaded: %s" % (out, one_line(error))) from None
    counts = manifest["counts"]
    console.say("%s, %s into %s" % (plural(counts["files"], "file"), plural(counts["items"], "item"), args.sqlite))
    return 0


def read_manifest(out):
    path = os.path.join(out, MANIFEST_NAME)
    try:
        return read_json(path)
    except FileNotFoundError:
        raise Failure("%s: no %s: the scan did not finish (finish it with scan --resume)" % (out, MANIFEST_NAME)) from None
    except (OSError, ValueError) as error:
        raise Failure("%s: cannot be read: %s" % (path, error)) from None


def open_database(path, shown):
    try:
        return sqlite3.connect(path)
    except sqlite3.Error as error:
        raise Failure("%s: cannot be written: %s" % (shown, error)) from None


def load_part(database, path):
    items, photos, songs = [], [], []
    for record in read_part(path):
        key = record["path"] if "path_bytes" not in record else record_path(record)
        file = add_file(database, key, record)
        if file is None:
            continue
        add_common(key, record, photos, songs)
        for seq, item in enumerate(record["items"], 1):
            # Items read through ZarvoRead carry their group and tag; a
            # compat scan's have neither (NULL).
            group, tag = item.get("group"), item.get("tag")
            if "text" in item and item.get("type") in BYTE_TYPES and item.get("count", 0) > MOST_TEXT_BYTES:
                items.append((file, seq, item["name"], None, bytes_of_list(item["text"]), group, tag))
            elif "text" in item:
                items.append((file, seq, item["name"], item["text"], None, group, tag))
            else:
                data = base64.b64decode(item["bytes"]) if item["bytes"] is not None else None
                text = frame_text(item["name"], data) if record["reader"] == "id3" and data is not None else None
                items.append((file, seq, item["name"], text, data, group, tag))
        if len(items) >= ROWS_AT_ONCE:
            insert_rows(database, items, photos, songs)
            items, photos, songs = [], [], []
    insert_rows(database, items, photos, songs)


def add_file(database, key, record):
    """Inserts the record's row of files and returns its id; None, nothing
    inserted, for a path that has one already: a path named twice in a list
    has two records, and is loaded once, from the first."""
    cursor = database.execute("INSERT OR IGNORE INTO files (path, size, mtime, reader, result, message) "
                              "VALUES (?, ?, ?, ?, ?, ?)",
                              (key, record["size"], record["mtime"], record["reader"], record["result"],
                               record["message"]))
    return cursor.lastrowid if cursor.rowcount == 1 else None


def bytes_of_list(text):
    """The bytes of an Exif list of bytes from its text ("65;83;67"); None
    for a text that is no such list."""
    try:
        return bytes(map(int, text.split(";")))
    except ValueError:
        return None


def add_common(key, record, photos, songs):
    """The record's row of songs (a file read for ID3) or of photos (read
    for Exif, in any container), from its common fields: none for a record
    without them (a compat scan, a file no reader fits)."""
    common = record.get("common")
    if common is None or record["reader"] is None:
        return
    if record["reader"] != "id3":
        position = common.get("position", {})
        fields = dict(common, **{name: position.get(name) for name in ("latitude", "longitude", "altitude")})
        photos.append((key,) + tuple(fields.get(name) for name, _ in PHOTO_COLUMNS))
        return
    cover = common.get("cover", {})
    fields = dict(common, cover_mime=cover.get("mime"), cover_size=cover.get("size"))
    for name in ("artists", "genres"):
        if name in fields:
            fields[name] = LIST_SEPARATOR.join(fields[name])
    songs.append((key,) + tuple(fields.get(name) for name, _ in SONG_COLUMNS))


def frame_text(name, data):
    """The text of an ID3v2 text frame as zarvo-dump shows it, or None for a
    frame that is not a text frame or cannot be decoded (an ID3v2.2 frame by
    the layout of its ID3v2.3 counterpart, COM as COMM)."""
    try:
        return zarvo.decode_frame_text(name, data)
    except ValueError:
        return None


def insert_rows(database, items, photos, songs):
    # Only rows of the files add_file inserted: no path comes twice.
    database.executemany("INSERT INTO file_items VALUES (?, ?, ?, ?, ?, ?, ?)", items)
    database.executemany("INSERT INTO photos VALUES (?%s)" % (", ?" * len(PHOTO_COLUMNS)), photos)
    database.executemany("INSERT INTO songs VALUES (?%s)" % (", ?" * len(SONG_COLUMNS)), songs)
