"""The load command: the parts of a finished scan into an SQLite database."""

import base64
import contextlib
import os
import sqlite3
import sys

import zarvo

from .failure import Failure, one_line
from .out import MANIFEST_NAME, read_json, replacing, unique_temp_name
from .parts import read_part
from .records import record_path

SCHEMA = """
CREATE TABLE files (path PRIMARY KEY, size INTEGER, mtime REAL, reader TEXT, result INTEGER, message TEXT);
CREATE TABLE items (path, seq INTEGER, name TEXT, text TEXT, bytes BLOB, group_name TEXT, tag INTEGER,
                    PRIMARY KEY (path, seq));
"""
# For README's queries: items by name and text (camera models, artists),
# and the files that failed.
INDEXES = """
CREATE INDEX items_by_name_text ON items (name, text);
CREATE INDEX files_failed ON files (result, path, message) WHERE result IS NOT 0;
"""
ROWS_AT_ONCE = 50000  # item rows gathered before they are inserted


def load(args):
    out = args.dir
    manifest = read_manifest(out)
    target = os.path.abspath(args.sqlite)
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
    sys.stderr.write("zarvo-catalogue: %d files, %d items into %s\n" % (counts["files"], counts["items"], args.sqlite))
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
    files, items = [], []
    for record in read_part(path):
        key = record["path"] if "path_bytes" not in record else record_path(record)
        files.append((key, record["size"], record["mtime"], record["reader"], record["result"], record["message"]))
        for seq, item in enumerate(record["items"], 1):
            # Items read through ZarvoRead carry their group and tag; a
            # compat scan's have neither (NULL).
            group, tag = item.get("group"), item.get("tag")
            if "text" in item:
                items.append((key, seq, item["name"], item["text"], None, group, tag))
            else:
                data = base64.b64decode(item["bytes"]) if item["bytes"] is not None else None
                text = frame_text(item["name"], data) if record["reader"] == "id3" and data is not None else None
                items.append((key, seq, item["name"], text, data, group, tag))
        if len(items) >= ROWS_AT_ONCE:
            insert_rows(database, files, items)
            files, items = [], []
    insert_rows(database, files, items)


def frame_text(name, data):
    """The text of an ID3v2 text frame as zarvo-dump shows it, or None for a
    frame that is not a text frame or cannot be decoded (an ID3v2.2 frame by
    the layout of its ID3v2.3 counterpart, COM as COMM)."""
    try:
        return zarvo.decode_frame_text(name, data)
    except ValueError:
        return None


def insert_rows(database, files, items):
    # A path named twice in a list has two records: it is loaded once.
    database.executemany("INSERT OR IGNORE INTO files VALUES (?, ?, ?, ?, ?, ?)", files)
    database.executemany("INSERT OR IGNORE INTO items VALUES (?, ?, ?, ?, ?, ?, ?)", items)
