"""The report command: a static site of a finished scan, to look at in a
browser from the file system, with no server and no network.

    index.html      the summary: files by kind, by camera, by year, by result
    photos.html     the photos' thumbnails by year and month, with filters
    positions.html  the photos with a GPS position, on a plane of degrees
    music.html      the songs by artist and album, with covers and durations
    failures.html   the files that could not be read, grouped by message

The records are read from the parts themselves: they hold the typed common
fields and each photo's thumbnail (IFD1's ThumbnailImage), so the report
needs neither the database nor the photos. Covers are not in the records
(only their type and size), so each album's cover is read from one of its
files, and shown only when that file still holds a cover of the recorded
size.

Browsers refuse fetch() from file:// pages, so the pages take their data
from script files (data/NAME.js, each a call of Zarvo.register). Every list
is cut into chunks of a bounded size that a page loads as it is scrolled,
so no file grows with the catalogue beyond the summary's bounded tables.
Every text of the records reaches the pages as JSON data shown with
textContent, or escaped into the summary's HTML: none is ever markup."""

import base64
import collections
import contextlib
import hashlib
import html
import importlib.resources
import json
import os
import shutil
import time
import urllib.parse
import uuid

import zarvo

from .console import console, plural
from .failure import Failure, one_line
from .load import read_manifest
from .out import PLAN_NAME, read_json
from .parts import read_part
from .records import record_path

MARKER_NAME = "zarvo-report.json"  # what tells a report's folder, so that it may be replaced
ASSETS = ("report.css", "report.js")
PHOTOS_A_CHUNK = 500
SONGS_A_CHUNK = 500
POSITIONS_A_CHUNK = 5000
FAILURES_A_CHUNK = 1000
MOST_CHUNK_BYTES = 256 * 1024  # a chunk is cut before it grows past this, whatever its count
MOST_TEXT_CHARS = 300   # of a text shown (a title, a model): a longer one is cut, and says so
FILES_A_FOLDER = 1000   # thumbnails and covers, in folders of this many
MOST_TABLE_ROWS = 100   # of a summary table; the rest are counted on one row
JPEG_START = b"\xff\xd8\xff"
THUMBNAIL_GROUPS = ("IFD1",)  # a HEIF file's thumbnail is HEVC, which browsers do not show
UNKNOWN_DATE = "Date unknown"
UNKNOWN_CAMERA = "camera unknown"
UNKNOWN_ARTIST = "Unknown artist"
UNKNOWN_ALBUM = "Unknown album"

# The results of ZarvoRead, in words; a record without a result was never
# handed to a reader.
RESULT_WORDS = {0: "read", -1: "bad argument", -2: "not found", -3: "a directory", -4: "access denied",
                -5: "not a plain file", -6: "input/output error", -7: "unknown kind", -8: "damaged",
                -9: "a limit reached", -10: "out of memory", -11: "host error", None: "no reader"}
# How each Exif orientation is undone on the page (see report.css).
ORIENTATIONS = range(2, 9)
PAGES = [("index.html", "Summary"), ("photos.html", "Photos"), ("positions.html", "Positions"),
         ("music.html", "Music"), ("failures.html", "Failures")]


def report(args):
    started = time.time()
    counts = write_report(args.dir, args.html)
    console.say("%s (%d with a thumbnail), %s, %s into %s in %.1f s" % (
        plural(counts["photos"], "photo"), counts["thumbnails"], plural(counts["songs"], "song"),
        plural(counts["failures"], "failure"), args.html, time.time() - started))
    return 0


def write_report(catalogue, site, photos_a_chunk=PHOTOS_A_CHUNK, songs_a_chunk=SONGS_A_CHUNK):
    """Writes the site of the catalogue in `catalogue` to the folder `site`,
    whole or not at all: into a new folder beside it, then put in its
    place (a folder that is there is replaced only when it is a report).
    Returns the counts of the marker file."""
    manifest = read_manifest(catalogue)
    cwd = scan_folder(catalogue)
    site = os.path.abspath(site)
    check_target(site)
    temp = os.path.join(os.path.dirname(site), ".%s.%s.tmp" % (os.path.basename(site), uuid.uuid4().hex[:8]))
    try:
        os.makedirs(temp)
        builder = Builder(temp, cwd)
        for part in manifest["parts"]:
            for record in read_part(os.path.join(catalogue, part["name"])):
                builder.add(record)
        counts = builder.finish(manifest, photos_a_chunk, songs_a_chunk)
        put_in_place(temp, site)
    except (OSError, EOFError, ValueError, KeyError, TypeError, AttributeError) as error:
        # A part cut short or not as a scan writes it, or a site that
        # cannot be written.
        shutil.rmtree(temp, ignore_errors=True)
        raise Failure("%s: no report made of %s: %s" % (site, catalogue, one_line(error))) from None
    except BaseException:
        shutil.rmtree(temp, ignore_errors=True)
        raise
    return counts


def scan_folder(catalogue):
    """The folder the scan ran in: relative paths of records start there."""
    with contextlib.suppress(OSError, ValueError, KeyError):
        return read_json(os.path.join(catalogue, PLAN_NAME))["cwd"]
    return os.path.abspath(catalogue)


def check_target(site):
    if os.path.lexists(site) and not os.path.isfile(os.path.join(site, MARKER_NAME)):
        if not os.path.isdir(site) or os.listdir(site):
            raise Failure("%s: is there and is not a report; give a new folder, or an empty one" % site)


def put_in_place(temp, site):
    """Swaps the new folder in: the old report (or empty folder) is moved
    aside first and removed once the new one is in its place."""
    old = None
    if os.path.lexists(site):
        old = temp + ".old"
        os.rename(site, old)
    try:
        os.rename(temp, site)
    except OSError:
        if old:
            os.rename(old, site)
        raise
    if old:
        shutil.rmtree(old, ignore_errors=True)


# ---- What is taken from a record ----

def kind_of(record):
    if record["reader"] is None:
        return "not read"
    return "song" if record["reader"] == "id3" else "photo"


def failed(record):
    return record["result"] != 0


def thumbnail_of(record):
    """The bytes of the photo's JPEG thumbnail, or None."""
    for item in record["items"]:
        if item.get("name") == "ThumbnailImage" and item.get("group") in THUMBNAIL_GROUPS and item.get("bytes"):
            data = base64.b64decode(item["bytes"])
            return data if data.startswith(JPEG_START) else None
    return None


def camera_of(common):
    """Make and model as one text, the make left out when the model says it."""
    make, model = text_of(common.get("make")), text_of(common.get("model"))
    if make and model.lower().startswith(make.split()[0].lower()):
        return model
    return " ".join(part for part in (make, model) if part)


def exposure_of(common):
    """"1/60 s, f/2.8, ISO 100, 35 mm", from what the photo holds."""
    parts = []
    seconds = common.get("exposure_time")
    if isinstance(seconds, (int, float)) and seconds > 0:
        parts.append("1/%d s" % round(1 / seconds) if seconds < 0.25 else "%g s" % round(seconds, 1))
    if isinstance(common.get("f_number"), (int, float)):
        parts.append("f/%g" % round(common["f_number"], 1))
    if isinstance(common.get("iso"), int):
        parts.append("ISO %d" % common["iso"])
    if isinstance(common.get("focal_length"), (int, float)):
        parts.append("%g mm" % round(common["focal_length"], 1))
    return ", ".join(parts)


def position_of(common):
    """(latitude, longitude) in degrees, or None for none or one out of range."""
    position = common.get("position") or {}
    latitude, longitude = position.get("latitude"), position.get("longitude")
    if not all(isinstance(value, (int, float)) for value in (latitude, longitude)):
        return None
    if not (-90 <= latitude <= 90 and -180 <= longitude <= 180):
        return None
    return latitude, longitude


def month_of(taken_at):
    """"2016-09" of an ISO text, or None."""
    if isinstance(taken_at, str) and len(taken_at) >= 7 and taken_at[:4].isdigit() and taken_at[5:7].isdigit():
        return taken_at[:7]
    return None


def shown_time(taken_at):
    return taken_at[:16].replace("T", " ") if month_of(taken_at) else ""


def duration_text(seconds):
    if not isinstance(seconds, (int, float)) or seconds <= 0:
        return ""
    whole = int(round(seconds))
    return "%d:%02d:%02d" % (whole // 3600, whole // 60 % 60, whole % 60) if whole >= 3600 else \
        "%d:%02d" % (whole // 60, whole % 60)


def file_url(path):
    """The file:// address of a path (bytes: a name need not be UTF-8)."""
    return "file://" + urllib.parse.quote(path, safe="/")


def text_of(value):
    """A text of a record as shown: trimmed, and cut at MOST_TEXT_CHARS."""
    if not isinstance(value, str):
        return ""
    value = value.strip()
    return value if len(value) <= MOST_TEXT_CHARS else value[:MOST_TEXT_CHARS - 1] + "…"


# ---- The builder ----

class Names:
    """Texts numbered in the order first met, with how often each was met."""

    def __init__(self):
        self.numbers = {}
        self.counts = []

    def number(self, text):
        if not text:
            return -1
        number = self.numbers.setdefault(text, len(self.counts))
        if number == len(self.counts):
            self.counts.append(0)
        self.counts[number] += 1
        return number

    def listed(self):
        return [[text, self.counts[number]] for text, number in self.numbers.items()]


class Builder:
    """Gathers what the pages show, record by record: the thumbnails are
    written as they come, the rest is kept (small) until finish()."""

    def __init__(self, site, cwd):
        self.site = site
        self.cwd = cwd
        self.photos = []
        self.songs = []
        self.failures = []
        self.models, self.lenses = Names(), Names()
        self.kinds = collections.Counter()
        self.readers = collections.Counter()
        self.cameras = collections.Counter()
        self.camera_models = {}  # camera (make and model) -> the number of its model
        self.years = collections.Counter()
        self.results = collections.Counter()
        self.result_messages = {}
        self.thumbnails = 0
        self.files = 0

    def add(self, record):
        self.files += 1
        kind = kind_of(record)
        self.kinds[kind] += 1
        self.readers[record["reader"] or "none"] += 1
        result = record["result"]
        self.results[result] += 1
        if record["message"]:
            self.result_messages.setdefault(result, collections.Counter())[record["message"]] += 1
        if failed(record):
            self.failures.append((record["message"] or RESULT_WORDS.get(result, "result %s" % result),
                                  record["path"], result))
        # A damaged file keeps what was read before the damage: it is shown
        # with it, and among the failures too.
        common = record.get("common") or {}
        if kind == "photo" and (not failed(record) or record["items"]):
            self.add_photo(record, common)
        elif kind == "song" and (not failed(record) or record["items"]):
            self.add_song(record, common)

    def full_path(self, record):
        """The exact path of the record's file, as bytes: a relative one is
        taken from the folder the scan ran in."""
        return os.path.join(os.fsencode(self.cwd), record_path(record))

    def add_photo(self, record, common):
        thumbnail = thumbnail_of(record)
        thumb = None
        if thumbnail is not None:
            thumb = self.write_picture("thumbs", self.thumbnails, thumbnail, "jpg")
            self.thumbnails += 1
        taken_at = text_of(common.get("taken_at"))
        month = month_of(taken_at)
        camera = camera_of(common)
        model = self.models.number(text_of(common.get("model")))
        self.cameras[camera or UNKNOWN_CAMERA] += 1
        self.camera_models.setdefault(camera or UNKNOWN_CAMERA, model)
        self.years[month[:4] if month else UNKNOWN_DATE] += 1
        orientation = common.get("orientation")
        self.photos.append({
            "p": record["path"], "u": file_url(self.full_path(record)), "t": thumb,
            "d": taken_at if month else "", "s": shown_time(taken_at), "c": camera,
            "m": model, "l": self.lenses.number(text_of(common.get("lens"))),
            "e": exposure_of(common), "g": position_of(common),
            "o": orientation if orientation in ORIENTATIONS else 1,
        })

    def add_song(self, record, common):
        artists = [text_of(a) for a in common.get("artists") or [] if text_of(a)]
        artist = text_of(common.get("album_artist")) or (artists[0] if artists else "")
        cover = common.get("cover") or {}
        self.songs.append({
            "a": artist or UNKNOWN_ARTIST, "b": text_of(common.get("album")) or UNKNOWN_ALBUM,
            "n": common.get("track") if isinstance(common.get("track"), int) else None,
            "k": common.get("disc") if isinstance(common.get("disc"), int) else None,
            "t": text_of(common.get("title")) or os.path.basename(record["path"]),
            "r": ", ".join(artists), "d": duration_text(common.get("duration")),
            "y": text_of(common.get("date"))[:4], "p": record["path"],
            "u": file_url(self.full_path(record)),
            # The cover's size and the file to read it from; not shown.
            "cover": (cover["size"], self.full_path(record)) if cover.get("size") else None,
        })

    def write_picture(self, folder, number, data, extension):
        """Writes a picture as FOLDER/NNN/NNNNNN.EXT; returns its path in the site."""
        name = "%s/%03d/%06d.%s" % (folder, number // FILES_A_FOLDER, number, extension)
        path = os.path.join(self.site, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(data)
        return name

    def finish(self, manifest, photos_a_chunk, songs_a_chunk):
        os.makedirs(os.path.join(self.site, "data"))
        os.makedirs(os.path.join(self.site, "assets"))
        copy_assets(os.path.join(self.site, "assets"))
        self.photos.sort(key=photo_order)
        for number, photo in enumerate(self.photos):
            photo["i"] = number
        write_photos(self.site, self.photos, self.models, self.lenses, photos_a_chunk)
        write_positions(self.site, self.photos)
        write_music(self.site, self.songs, self.covers(), songs_a_chunk)
        write_failures(self.site, self.failures)
        counts = {"files": self.files, "photos": len(self.photos), "thumbnails": self.thumbnails,
                  "positions": sum(1 for photo in self.photos if photo["g"]), "songs": len(self.songs),
                  "failures": len(self.failures)}
        write_page(self.site, "index.html", "Summary", summary_body(self, manifest, counts))
        marker = {"tool": "zarvo-catalogue report", "zarvo": zarvo.__version__, "counts": counts}
        with open(os.path.join(self.site, MARKER_NAME), "w", encoding="utf-8") as out:
            json.dump(marker, out, indent=1)
        return counts

    def covers(self):
        """Each album's cover, read from the first of its songs whose record
        says it has one: {(artist, album): site path}. The same picture is
        written once."""
        found, written = {}, {}
        for song in self.songs:
            album = (song["a"], song["b"])
            if album in found or not song["cover"]:
                continue
            picture = cover_from_file(song["cover"][1], song["cover"][0])
            if picture is None:
                continue
            digest = hashlib.sha256(picture.data).digest()
            if digest not in written:
                written[digest] = self.write_picture("covers", len(written), picture.data,
                                                     "png" if picture.mime.lower().endswith("png") else "jpg")
            found[album] = written[digest]
        return found


def cover_from_file(path, size):
    """The cover that the file holds now, when it is of the recorded size."""
    try:
        cover = zarvo.read(path, reader="id3").common.get("cover")
    except (zarvo.Error, OSError, ValueError):
        return None
    if cover is None or len(cover.data) != size or not cover.mime.lower().startswith("image/"):
        return None
    return cover


def photo_order(photo):
    """By time; those without a time last, by path."""
    return (0, photo["d"], photo["p"]) if photo["d"] else (1, "", photo["p"])


def song_order(song):
    return (song["a"].casefold(), song["b"].casefold(), song["k"] or 0, song["n"] or 0, song["t"].casefold(), song["p"])


# ---- The data files ----

def write_data(site, name, value):
    """data/NAME.js: one call that hands the value to the page."""
    write_script(site, name, json.dumps(value, ensure_ascii=True, separators=(",", ":")))


def write_script(site, name, text):
    with open(os.path.join(site, "data", name + ".js"), "w", encoding="ascii") as out:
        out.write("Zarvo.register(%s, %s);\n" % (json.dumps(name), text))


def write_chunks(site, kind, items, most_items):
    """Writes the items as data/KIND-NNNN.js, each chunk of at most
    most_items items and cut before it passes MOST_CHUNK_BYTES. Returns
    [(name, items of the chunk)]."""
    chunks, texts, size = [], [], 0

    def flush():
        chunks.append(("%s-%04d" % (kind, len(chunks) + 1), items[start:start + len(texts)]))
        write_script(site, chunks[-1][0], "[%s]" % ",".join(texts))

    start = 0
    for item in items:
        text = json.dumps(item, ensure_ascii=True, separators=(",", ":"))
        if texts and (len(texts) == most_items or size + len(text) > MOST_CHUNK_BYTES):
            flush()
            start += len(texts)
            texts, size = [], 0
        texts.append(text)
        size += len(text) + 1
    if texts:
        flush()
    return chunks


def photo_year(photo):
    return photo["d"][:4] if photo["d"] else ""


def write_photos(site, photos, models, lenses, size):
    """The photos in chunks; the index says, of each chunk, which models,
    lenses and years it holds, so that a filter loads only the chunks that
    hold a match."""
    years = collections.Counter(photo_year(photo) for photo in photos)
    index = {"count": len(photos), "models": models.listed(), "lenses": lenses.listed(),
             "years": sorted([year, count] for year, count in years.items()), "chunks": []}
    for name, chunk in write_chunks(site, "photos", photos, size):
        index["chunks"].append({"name": name, "first": chunk[0]["i"], "models": sorted({p["m"] for p in chunk}),
                                "lenses": sorted({p["l"] for p in chunk}),
                                "years": sorted({photo_year(p) for p in chunk})})
    write_data(site, "photos-index", index)
    write_page(site, "photos.html", "Photos", list_body("photos", "photos-index"))


def write_positions(site, photos):
    points = [[photo["i"], photo["g"][0], photo["g"][1], photo["s"] or photo["p"]] for photo in photos if photo["g"]]
    names = [name for name, _ in write_chunks(site, "positions", points, POSITIONS_A_CHUNK)]
    write_data(site, "positions-index", {"count": len(points), "chunks": names})
    write_page(site, "positions.html", "Positions", list_body("positions", "positions-index"))


def write_music(site, songs, covers, size):
    songs.sort(key=song_order)
    for song in songs:
        song["c"] = covers.get((song["a"], song["b"]))
        del song["cover"]
    names = [name for name, _ in write_chunks(site, "music", songs, size)]
    artists = collections.Counter(song["a"] for song in songs)
    write_data(site, "music-index", {"count": len(songs), "artists": len(artists), "chunks": names})
    write_page(site, "music.html", "Music", list_body("music", "music-index"))


def write_failures(site, failures):
    failures.sort(key=lambda failure: (failure[0], failure[1]))
    groups, first_chunks, names = collections.Counter(), {}, []
    for number, (name, chunk) in enumerate(write_chunks(site, "failures", failures, FAILURES_A_CHUNK)):
        names.append(name)
        for message, _, _ in chunk:
            groups[message] += 1
            first_chunks.setdefault(message, number)
    listed = [[message, count, first_chunks[message]] for message, count in sorted(groups.items())]
    write_data(site, "failures-index", {"count": len(failures), "groups": listed, "chunks": names})
    write_page(site, "failures.html", "Failures", list_body("failures", "failures-index"))


def copy_assets(folder):
    source = importlib.resources.files(__package__).joinpath("report_site")
    for name in ASSETS:
        with open(os.path.join(folder, name), "wb") as out:
            out.write(source.joinpath(name).read_bytes())


# ---- The pages ----

def write_page(site, name, title, body):
    links = "".join('<a href="%s"%s>%s</a>' % (page, ' aria-current="page"' if page == name else "", words)
                    for page, words in PAGES)
    page = ("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
            "<title>%s: Zarvo catalogue</title>\n<link rel=\"stylesheet\" href=\"assets/report.css\">\n</head>\n"
            "<body>\n<header><nav>%s</nav></header>\n<main>\n<h1>%s</h1>\n%s</main>\n</body>\n</html>\n"
            % (html.escape(title), links, html.escape(title), body))
    with open(os.path.join(site, name), "w", encoding="utf-8") as out:
        out.write(page)


def list_body(page, index):
    """A page drawn by report.js from its data files."""
    return ('<div id="page" data-page="%s"><p class="status" role="status">Loading…</p></div>\n'
            '<noscript><p>This page needs JavaScript to show its data.</p></noscript>\n'
            '<script src="assets/report.js"></script>\n<script src="data/%s.js"></script>\n' % (page, index))


def table(caption, rows, link=None):
    """A table of (words, count), the largest first, of at most
    MOST_TABLE_ROWS rows and one that counts the rest."""
    rows = sorted(rows, key=lambda row: (-row[1], str(row[0])))
    shown, rest = rows[:MOST_TABLE_ROWS], rows[MOST_TABLE_ROWS:]
    out = ['<table>\n<caption>%s</caption>\n<thead><tr><th scope="col">%s</th><th scope="col">files</th></tr></thead>\n<tbody>\n'
           % (html.escape(caption), html.escape(caption.split(" by ")[-1]))]
    for words, count in shown:
        cell = html.escape(str(words))
        address = link(words) if link else None
        if address:
            cell = '<a href="%s">%s</a>' % (html.escape(address, quote=True), cell)
        out.append('<tr><td>%s</td><td class="count">%d</td></tr>\n' % (cell, count))
    if rest:
        out.append('<tr><td>%d others</td><td class="count">%d</td></tr>\n' % (len(rest), sum(r[1] for r in rest)))
    out.append("</tbody>\n</table>\n")
    return "".join(out)


def result_words(builder, result):
    words = RESULT_WORDS.get(result, "result %s" % result)
    messages = builder.result_messages.get(result)
    if result == 0 and messages:
        return "%s (%d with a warning)" % (words, sum(messages.values()))
    return words


def summary_body(builder, manifest, counts):
    scanned = manifest.get("finished") or ""
    intro = ("<p>%d files of the scan of %s, finished %s: %d photos (%d with a thumbnail, %d with a position), "
             "%d songs, %d that could not be read.</p>\n"
             % (counts["files"], html.escape(", ".join(manifest.get("roots") or []) or manifest.get("files_from") or "a list"),
                html.escape(scanned), counts["photos"], counts["thumbnails"], counts["positions"], counts["songs"],
                counts["failures"]))
    years_link = lambda year: "photos.html#year=" + urllib.parse.quote(year) if year != UNKNOWN_DATE else "photos.html"
    # A camera links to the photos of its model where no other camera has that model.
    cameras_of_model = collections.Counter(builder.camera_models.values())
    camera_link = lambda camera: ("photos.html#model=%d" % builder.camera_models[camera]
                                  if builder.camera_models[camera] >= 0 and
                                  cameras_of_model[builder.camera_models[camera]] == 1 else None)
    return (intro + '<div class="tables">\n'
            + table("Files by kind", list(builder.kinds.items()))
            + table("Files by reader", list(builder.readers.items()))
            + table("Photos by camera", list(builder.cameras.items()), camera_link)
            + table("Photos by year", list(builder.years.items()), years_link)
            + table("Files by result", [(result_words(builder, result), count)
                                        for result, count in builder.results.items()])
            + "</div>\n")
