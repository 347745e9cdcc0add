"""Tests of zarvo-catalogue report: the site of a scan, looked at in Debian's
headless Chromium, driven over the DevTools protocol on a pipe. Every page
loads from the file system with no console error; the photos with a
thumbnail, the filters, the positions and the songs agree with the database
that `load` makes of the same scan; the links resolve; the texts of the
files are shown, never run.

Screenshots of every page go to ZARVO_REPORT_SHOTS (scripts/catalogue-tests.sh
points it into the build folder), else to the test's own folder."""
import base64
import gzip
import io
import json
import os
import select
import shutil
import sqlite3
import struct
import subprocess
import sys
import time
import urllib.parse

import pytest

from zarvo.catalogue import report
from zarvo.catalogue.failure import Failure
from zarvo.catalogue.report import MARKER_NAME, write_report

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
import files  # noqa: E402  (the small MP3 files of the package's tests)

pytest.importorskip("distributed")
Image = pytest.importorskip("PIL.Image", reason="python3-pil makes the photos of these tests")
ImageDraw = pytest.importorskip("PIL.ImageDraw")

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
CORPUS = os.environ.get("ZARVO_CORPUS_DIR", os.path.join(REPO, "..", "shared", "corpus"))
PAGES = ["index", "photos", "positions", "music", "failures"]
RUN_TIMEOUT = 240
READY = ("document.readyState === 'complete' && "
         "!/^Loading/.test((document.querySelector('.status') || {textContent: ''}).textContent)")
# Presses "Show more" until every chunk is drawn; returns how often.
SHOW_ALL = """(async () => {
  for (let pressed = 0; pressed < 10000; pressed++) {
    const more = [...document.querySelectorAll('button.more')].pop();
    if (!more || more.hidden) return pressed;
    more.click();
    await new Promise(done => setTimeout(done, 20));
  }
})()"""


# ---- The browser ----

class Browser:
    """Headless Chromium on --remote-debugging-pipe: DevTools messages as
    JSON ended by a zero byte, read by the browser on fd 3 and written on
    fd 4. No port and no WebSocket client needed."""

    def __init__(self, profile, width=1200, height=900):
        to_browser, self.commands = os.pipe()
        self.replies, from_browser = os.pipe()

        def pipes_on_3_and_4():
            reading, writing = os.dup(to_browser), os.dup(from_browser)  # above 4 before they are put there
            os.dup2(reading, 3)
            os.dup2(writing, 4)

        self.process = subprocess.Popen(
            ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--remote-debugging-pipe",
             "--user-data-dir=%s" % profile, "--no-first-run", "--no-default-browser-check", "--hide-scrollbars",
             "--window-size=%d,%d" % (width, height), "about:blank"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=pipes_on_3_and_4, close_fds=False)
        os.close(to_browser)
        os.close(from_browser)
        self.buffer, self.last_id, self.events, self.session = b"", 0, [], None
        try:
            page = [t for t in self.call("Target.getTargets")["targetInfos"] if t["type"] == "page"][0]
            self.session = self.call("Target.attachToTarget", targetId=page["targetId"], flatten=True)["sessionId"]
            for domain in ("Page", "Runtime", "Log"):
                self.call(domain + ".enable")
            self.call("Emulation.setDeviceMetricsOverride", width=width, height=height, deviceScaleFactor=1,
                      mobile=False)
        except BaseException:
            self.close()
            raise

    def close(self):
        try:
            self.call("Browser.close", in_page=False, timeout=5)
        except (OSError, EOFError, TimeoutError, RuntimeError):
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        for descriptor in (self.commands, self.replies):
            os.close(descriptor)

    def receive(self, timeout):
        while b"\0" not in self.buffer:
            ready, _, _ = select.select([self.replies], [], [], timeout)
            if not ready:
                raise TimeoutError("chromium does not answer")
            data = os.read(self.replies, 1 << 20)
            if not data:
                raise EOFError("chromium closed its pipe")
            self.buffer += data
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, in_page=True, timeout=30, **params):
        self.last_id += 1
        message = {"id": self.last_id, "method": method, "params": params}
        if in_page and self.session:
            message["sessionId"] = self.session
        os.write(self.commands, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            answer = self.receive(max(0.1, deadline - time.monotonic()))
            if answer.get("id") == self.last_id:
                if "error" in answer:
                    raise RuntimeError("%s: %s" % (method, answer["error"]))
                return answer.get("result", {})
            if "method" in answer:
                self.events.append(answer)

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, awaitPromise=True, returnByValue=True)
        if "exceptionDetails" in result:
            raise RuntimeError("%s: %s" % (expression, result["exceptionDetails"]))
        return result["result"].get("value")

    def wait_for(self, condition, timeout=30):
        deadline = time.monotonic() + timeout
        while not self.evaluate("!!(%s)" % condition):
            if time.monotonic() > deadline:
                raise TimeoutError("not met: " + condition)
            time.sleep(0.05)

    def open(self, url):
        """Loads the page and waits until it has drawn its first data."""
        self.events = []
        self.call("Page.navigate", url=url)
        self.wait_for("location.href === %s" % json.dumps(url))
        self.wait_for(READY)

    def screenshot(self, path):
        with open(path, "wb") as out:
            out.write(base64.b64decode(self.call("Page.captureScreenshot", format="png")["data"]))

    def errors(self):
        """The console's errors and warnings, the exceptions thrown and the
        loads that failed, since the last open()."""
        found = []
        for event in self.events:
            method, params = event["method"], event.get("params", {})
            if method == "Runtime.exceptionThrown":
                details = params["exceptionDetails"]
                found.append(details.get("exception", {}).get("description") or details.get("text"))
            elif method == "Runtime.consoleAPICalled" and params["type"] in ("error", "warning", "assert"):
                found.append(" ".join(str(arg.get("value", arg.get("description"))) for arg in params["args"]))
            elif method == "Log.entryAdded" and params["entry"]["level"] in ("error", "warning"):
                found.append("%s %s" % (params["entry"]["text"], params["entry"].get("url", "")))
        return found


@pytest.fixture(scope="module")
def browser(tmp_path_factory):
    if shutil.which("chromium") is None:
        pytest.skip("chromium is not installed (bash scripts/install-tools.sh report)")
    opened = Browser(tmp_path_factory.mktemp("chromium-profile"))
    yield opened
    opened.close()


@pytest.fixture(scope="module")
def shots(tmp_path_factory):
    folder = os.environ.get("ZARVO_REPORT_SHOTS") or str(tmp_path_factory.mktemp("screenshots"))
    os.makedirs(folder, exist_ok=True)
    return folder


def page_url(site, page, fragment=""):
    return "file://" + urllib.parse.quote(os.path.join(str(site), page + ".html")) + fragment


def show_all(browser):
    browser.evaluate(SHOW_ALL)


def count(browser, selector):
    return browser.evaluate("document.querySelectorAll(%s).length" % json.dumps(selector))


def texts(browser, selector):
    return browser.evaluate("[...document.querySelectorAll(%s)].map(e => e.textContent)" % json.dumps(selector))


# ---- Photos and songs made here ----

ASCII, SHORT, LONG, RATIONAL = 2, 3, 4, 5


def ascii_entry(tag, text):
    return (tag, ASCII, text.encode("utf-8") + b"\0")


def short_entry(tag, value):
    return (tag, SHORT, struct.pack("<H", value))


def long_entry(tag, value):
    return (tag, LONG, struct.pack("<I", value))


def rational_entry(tag, *pairs):
    return (tag, RATIONAL, b"".join(struct.pack("<II", n, d) for n, d in pairs))


def ifd(entries, at, following=0):
    """One little-endian IFD at offset `at`, its values beyond 4 bytes after it."""
    sizes = {ASCII: 1, SHORT: 2, LONG: 4, RATIONAL: 8}
    data_at = at + 2 + 12 * len(entries) + 4
    head, data = struct.pack("<H", len(entries)), b""
    for tag, kind, value in sorted(entries):
        head += struct.pack("<HHI", tag, kind, len(value) // sizes[kind])
        if len(value) <= 4:
            head += value.ljust(4, b"\0")
        else:
            head += struct.pack("<I", data_at + len(data))
            data += value + b"\0" * (len(value) % 2)
    return head + struct.pack("<I", following) + data


def degrees(value):
    whole = int(value)
    minutes = int((value - whole) * 60)
    return (whole, 1), (minutes, 1), (round(((value - whole) * 60 - minutes) * 60 * 100), 100)


def picture(words, colour, size=(160, 120)):
    """A small JPEG of one colour with a word on it."""
    image = Image.new("RGB", size, colour)
    ImageDraw.Draw(image).text((10, size[1] // 2 - 6), words, fill=(255, 255, 255))
    out = io.BytesIO()
    image.save(out, "JPEG", quality=80)
    return out.getvalue()


def exif_photo(make="", model="", lens="", taken="", position=None, thumbnail=None, orientation=1):
    """A JPEG whose Exif holds the fields given, and the thumbnail in IFD1."""
    ifd0 = [short_entry(0x0112, orientation)] + [ascii_entry(tag, text) for tag, text in
                                                  ((0x010F, make), (0x0110, model)) if text]
    exif = [rational_entry(0x829A, (1, 125)), rational_entry(0x829D, (28, 10)), short_entry(0x8827, 200),
            rational_entry(0x920A, (35, 1))] + [ascii_entry(tag, text) for tag, text in
                                                ((0x9003, taken), (0xA434, lens)) if text]
    gps = []
    if position:
        latitude, longitude = position
        gps = [ascii_entry(0x0001, "N" if latitude >= 0 else "S"), rational_entry(0x0002, *degrees(abs(latitude))),
               ascii_entry(0x0003, "E" if longitude >= 0 else "W"), rational_entry(0x0004, *degrees(abs(longitude)))]
    ifd0 += [long_entry(0x8769, 0)] + ([long_entry(0x8825, 0)] if gps else [])
    ifd1 = [short_entry(0x0103, 6), long_entry(0x0201, 0), long_entry(0x0202, len(thumbnail or b""))]
    # The offsets depend only on the sizes, which the pointers do not change.
    exif_at = 8 + len(ifd(ifd0, 8))
    gps_at = exif_at + len(ifd(exif, exif_at))
    ifd1_at = gps_at + (len(ifd(gps, gps_at)) if gps else 0)
    thumbnail_at = ifd1_at + len(ifd(ifd1, ifd1_at))
    pointers = {0x8769: exif_at, 0x8825: gps_at, 0x0201: thumbnail_at}
    ifd0 = [long_entry(tag, pointers[tag]) if tag in pointers else (tag, kind, value) for tag, kind, value in ifd0]
    ifd1 = [long_entry(tag, pointers[tag]) if tag in pointers else (tag, kind, value) for tag, kind, value in ifd1]
    tiff = b"II*\0" + struct.pack("<I", 8) + ifd(ifd0, 8, ifd1_at if thumbnail else 0) + ifd(exif, exif_at)
    tiff += (ifd(gps, gps_at) if gps else b"") + (ifd(ifd1, ifd1_at) + thumbnail if thumbnail else b"")
    body = b"Exif\0\0" + tiff
    main = picture(model or "photo", (90, 110, 140), (320, 240))
    return main[:2] + b"\xff\xe1" + struct.pack(">H", len(body) + 2) + body + main[2:]


def text_frame(identifier, text):
    return files.frame(identifier, b"\x03" + text.encode("utf-8"))


# Forty MPEG-1 Layer III frames of 128 kbit/s at 44.1 kHz (417 bytes each): about a second.
MPEG_FRAMES = (b"\xff\xfb\x90\x00" + b"\0" * 413) * 40


def song(title, artist, album, track, cover=None):
    frames = [text_frame("TIT2", title), text_frame("TPE1", artist), text_frame("TALB", album),
              text_frame("TRCK", str(track))]
    if cover:
        frames.append(files.frame("APIC", b"\x00image/jpeg\x00\x03\x00" + cover))
    return files.mp3(files.id3v2(*frames), audio=MPEG_FRAMES)


HOSTILE = '<img src=x onerror="window.ran=1">'
# (folder/name, make, model, lens, taken, position, thumbnail colour, orientation); a name
# in bytes need not be UTF-8.
GENERATED_PHOTOS = [
    ("2024/harbour.jpg", "Canon", "Canon EOS R6", "RF24-105mm F4 L IS USM", "2024:05:01 09:30:00", (51.5007, -0.1246), (40, 90, 160), 1),
    ("2024/market.jpg", "Canon", "Canon EOS R6", "RF50mm F1.8 STM", "2024:05:03 14:05:10", (51.5033, -0.1195), (160, 90, 40), 1),
    ("2024/tower.jpg", "Canon", "Canon EOS R6", "RF50mm F1.8 STM", "2024:06:11 18:44:00", (48.8584, 2.2945), (60, 140, 80), 6),
    ("2023/garden.jpg", "NIKON CORPORATION", "NIKON Z 6", "NIKKOR Z 24-70mm f/4 S", "2023:08:20 11:00:00", (48.8606, 2.3376), (120, 60, 140), 1),
    (b"2023/caf\xe9-latin1.jpg", "NIKON CORPORATION", "NIKON Z 6", "", "2023:08:25 12:00:00", None, (200, 200, 200), 1),
    ("2023/river.jpg", "NIKON CORPORATION", "NIKON Z 6", "NIKKOR Z 24-70mm f/4 S", "2023:08:21 07:15:00", None, (30, 120, 130), 1),
    ("2023/no-thumbnail.jpg", "NIKON CORPORATION", "NIKON Z 6", "", "2023:09:02 16:20:00", None, None, 1),
    ("undated/%s.jpg" % "<script>alert(1)<", "Acme", HOSTILE, "", "", (-33.8568, 151.2153), (150, 150, 40), 1),
]
GENERATED_SONGS = [
    ("music/a1.mp3", "Morning", "The Quiet Ones", "First Light", 1, (200, 120, 40)),
    ("music/a2.mp3", "Noon", "The Quiet Ones", "First Light", 2, (200, 120, 40)),
    ("music/b1.mp3", "Tide", "The Quiet Ones", "Harbour", 1, None),
    ("music/c1.mp3", "Ember", "Azure Fold", "Coals", 3, (60, 60, 180)),
]
DAMAGED = {"bad/segment.jpg": b"\xff\xd8\xff\xe0" + b"\0" * 60, "bad/segment-2.jpg": b"\xff\xd8\xff\xe0" + b"\0" * 60,
           "bad/ifd0.jpg": b"\xff\xd8\xff\xe1\x10\x00Exif\0\0II*\0\x08\0\0\0\xff\xff"}


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)


def generated_tree(root):
    for name, make, model, lens, taken, position, colour, orientation in GENERATED_PHOTOS:
        words = os.fsdecode(name).split("/")[-1][:12].encode("ascii", "replace").decode()
        thumbnail = picture(words, colour) if colour else None
        write(os.path.join(os.fsencode(root), os.fsencode(name)),
              exif_photo(make, model, lens, taken, position, thumbnail, orientation))
    for name, title, artist, album, track, colour in GENERATED_SONGS:
        write(os.path.join(root, name), song(title, artist, album, track, picture(album, colour, (96, 96)) if colour else None))
    for name, data in DAMAGED.items():
        write(os.path.join(root, name), data)


def corpus_tree(root):
    """Some of the corpus: the camera photos, the MP3 files and the
    exiftool JPEG samples, with the damaged files above."""
    shutil.copytree(os.path.join(CORPUS, "jpeg", "exif-samples", "jpg"), os.path.join(root, "jpg"))
    shutil.copytree(os.path.join(CORPUS, "mp3"), os.path.join(root, "mp3"))
    samples = os.path.join(CORPUS, "formats", "exiftool")
    os.makedirs(os.path.join(root, "exiftool"))
    for name in sorted(os.listdir(samples)):
        if name.endswith(".jpg"):
            shutil.copy(os.path.join(samples, name), os.path.join(root, "exiftool", name))
    for name, data in DAMAGED.items():
        write(os.path.join(root, name), data)


# ---- The scans ----

def run_tool(*args, cwd=None):
    command = [sys.executable, "-m", "zarvo.catalogue"] + [str(a) for a in args]
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                            cwd=cwd, timeout=RUN_TIMEOUT, text=True)
    assert result.returncode == 0, result.stderr
    return result


class Catalogue:
    """A tree scanned, loaded and reported."""

    def __init__(self, work, make_tree):
        self.tree = work / "tree"
        make_tree(str(self.tree))
        self.out, self.site = work / "out", work / "site"
        run_tool("scan", "tree", "--out", self.out, "--workers", "2", cwd=work)
        run_tool("load", self.out, "--sqlite", work / "catalogue.db")
        self.made = run_tool("report", self.out, "--html", self.site)
        self.database = sqlite3.connect(work / "catalogue.db")

    def rows(self, sql, *arguments):
        return self.database.execute(sql, arguments).fetchall()

    def one(self, sql, *arguments):
        return self.rows(sql, *arguments)[0][0]

    # What the grid shows: the photos read, or damaged after something was read.
    SHOWN_PHOTOS = ("FROM photos JOIN files USING (path) WHERE (files.result = 0 "
                    "OR EXISTS (SELECT 1 FROM items WHERE items.path = photos.path))")
    # A JPEG thumbnail of IFD1, as the library delivers it.
    THUMBNAILS = ("SELECT COUNT(*) FROM items WHERE name = 'ThumbnailImage' AND group_name = 'IFD1' "
                  "AND substr(bytes, 1, 3) = x'FFD8FF'")


@pytest.fixture(scope="module")
def corpus(tmp_path_factory):
    if not os.path.isdir(os.path.join(CORPUS, "jpeg")):
        pytest.skip("no corpus at %s (set ZARVO_CORPUS_DIR)" % CORPUS)
    catalogue = Catalogue(tmp_path_factory.mktemp("corpus"), corpus_tree)
    yield catalogue
    catalogue.database.close()


@pytest.fixture(scope="module")
def generated(tmp_path_factory):
    catalogue = Catalogue(tmp_path_factory.mktemp("generated"), generated_tree)
    yield catalogue
    catalogue.database.close()


@pytest.fixture(params=["corpus", "generated"])
def catalogue(request):
    return request.getfixturevalue(request.param)


# ---- Every page, in the browser ----

@pytest.mark.parametrize("page", PAGES)
def test_every_page_loads_without_errors(catalogue, browser, shots, page):
    browser.open(page_url(catalogue.site, page))
    show_all(browser)
    name = "%s-%s.png" % (os.path.basename(os.path.dirname(str(catalogue.site))), page)
    browser.screenshot(os.path.join(shots, name))
    assert browser.errors() == []
    assert browser.evaluate("document.querySelector('.status.error')") is None


def test_a_thumbnail_for_every_photo_with_one(catalogue, browser):
    browser.open(page_url(catalogue.site, "photos"))
    show_all(browser)
    assert count(browser, "figure.photo") == catalogue.one("SELECT COUNT(*) " + Catalogue.SHOWN_PHOTOS)
    assert count(browser, "img.thumb") == catalogue.one(Catalogue.THUMBNAILS)
    # Each one decodes, and says what it shows.
    decoded = browser.evaluate("""Promise.all([...document.querySelectorAll('img.thumb')].map(
        image => { image.loading = 'eager'; return image.decode().then(() => image.naturalWidth > 0, () => image.src); }))""")
    assert [result for result in decoded if result is not True] == []
    assert browser.evaluate("[...document.querySelectorAll('img')].every(image => image.alt.startsWith('Thumbnail of '))")


def photos_where(catalogue, condition, *arguments):
    return catalogue.one("SELECT COUNT(*) %s AND %s" % (Catalogue.SHOWN_PHOTOS, condition), *arguments)


def most_common(catalogue, column):
    return catalogue.one("SELECT %s AS value %s AND value IS NOT NULL GROUP BY value ORDER BY COUNT(*) DESC, value LIMIT 1"
                         % (column, Catalogue.SHOWN_PHOTOS))


@pytest.mark.parametrize("filter_name, column", [("model", "model"), ("lens", "lens"), ("year", "substr(taken_at, 1, 4)")])
def test_each_filter_shows_the_photos_it_names(catalogue, browser, filter_name, column):
    value = most_common(catalogue, column)
    expected = photos_where(catalogue, "%s = ?" % column, value)
    browser.open(page_url(catalogue.site, "photos"))
    show_all(browser)
    everything = count(browser, "figure.photo")
    choose = """(() => {{ const select = document.querySelector('select[name={0}]');
      const option = [...select.options].find(o => o.textContent.startsWith({1} + ' ('));
      select.value = option.value; select.dispatchEvent(new Event('change')); return option.value; }})()"""
    chosen = browser.evaluate(choose.format(filter_name, json.dumps(value)))
    browser.wait_for(READY)
    show_all(browser)
    assert count(browser, "figure.photo") == expected < everything
    # The choice is kept in the address: opened again, the page shows the same.
    assert browser.evaluate("location.hash") == "#%s=%s" % (filter_name, chosen)
    browser.open(browser.evaluate("location.href"))
    show_all(browser)
    assert count(browser, "figure.photo") == expected


def place_words(latitude, longitude):
    return "%.5f° %s, %.5f° %s" % (abs(latitude), "N" if latitude >= 0 else "S", abs(longitude), "E" if longitude >= 0 else "W")


def test_positions_are_points_that_open_their_photo(catalogue, browser):
    browser.open(page_url(catalogue.site, "positions"))
    positions = catalogue.rows("SELECT latitude, longitude %s AND latitude IS NOT NULL AND longitude IS NOT NULL"
                               % Catalogue.SHOWN_PHOTOS)
    titles = texts(browser, "svg.plane a.point title")
    assert sorted(title.rsplit(": ", 1)[1] for title in titles) == sorted(place_words(*p) for p in positions)
    assert count(browser, "svg.plane line.graticule") >= 4
    target = browser.evaluate("document.querySelector('a.point').getAttribute('href')")
    assert target.startswith("photos.html#photo=")
    browser.evaluate("document.querySelector('a.point').dispatchEvent(new MouseEvent('click', {bubbles: true}))")
    browser.wait_for("location.pathname.endsWith('/photos.html') && " + READY)
    number = target.split("=")[1]
    browser.wait_for("document.querySelector('figure.photo.chosen')")
    assert browser.evaluate("document.querySelector('figure.photo.chosen').id") == "photo-" + number
    back = browser.evaluate("document.querySelector('figure.photo.chosen a.place').getAttribute('href')")
    assert back == "positions.html#photo=" + number
    assert browser.errors() == []


def local_links(browser):
    """Every address of the page, as the browser resolves it, but those within the page."""
    return browser.evaluate("""[...document.querySelectorAll('[href], [src]')]
        .map(e => new URL(e.getAttribute('href') ?? e.getAttribute('src'), location.href))
        .filter(u => !(u.pathname === location.pathname && u.hash)).map(u => u.href)""")


@pytest.mark.parametrize("page", PAGES)
def test_the_links_resolve(catalogue, browser, page):
    browser.open(page_url(catalogue.site, page))
    show_all(browser)
    links = local_links(browser)
    assert links
    for link in links:
        parsed = urllib.parse.urlparse(link)
        assert parsed.scheme == "file", link  # no network at all
        assert os.path.exists(urllib.parse.unquote_to_bytes(parsed.path)), link


def test_songs_by_artist_then_album(generated, browser):
    browser.open(page_url(generated.site, "music"))
    show_all(browser)
    assert texts(browser, "h2.artist") == ["Azure Fold", "The Quiet Ones"]
    assert texts(browser, ".album h3") == ["Coals", "First Light", "Harbour"]
    assert [row.split("\n") for row in browser.evaluate(
        "[...document.querySelectorAll('ol.tracks li')].map(li => [...li.children].map(c => c.textContent).join('\\n'))")] == [
        ["3", "Ember", duration_words(generated, "Ember")], ["1", "Morning", duration_words(generated, "Morning")],
        ["2", "Noon", duration_words(generated, "Noon")], ["1", "Tide", duration_words(generated, "Tide")]]
    assert browser.evaluate("[...document.querySelectorAll('.album img')].map(i => i.alt)") == [
        "Cover of Coals by Azure Fold", "Cover of First Light by The Quiet Ones"]
    assert browser.evaluate("[...document.querySelectorAll('.album .none')].map(i => i.getAttribute('aria-label'))") == [
        "No cover for Harbour"]


def duration_words(catalogue, title):
    seconds = round(catalogue.one("SELECT duration FROM songs WHERE title = ?", title))
    return "%d:%02d" % (seconds // 60, seconds % 60)


def test_every_song_is_a_track(catalogue, browser):
    browser.open(page_url(catalogue.site, "music"))
    show_all(browser)
    assert count(browser, "ol.tracks li") == catalogue.one("SELECT COUNT(*) FROM songs")


def test_failures_are_grouped_by_message(catalogue, browser):
    browser.open(page_url(catalogue.site, "failures"))
    show_all(browser)
    failures = catalogue.rows("SELECT message, path FROM files WHERE result IS NOT 0 ORDER BY message, path")
    assert failures, "the trees hold damaged files"
    expected = {}
    for message, path in failures:
        expected.setdefault(message, []).append(path)
    shown = browser.evaluate("""Object.fromEntries([...document.querySelectorAll('section.failure')].map(
        s => [s.querySelector('h2').textContent, [...s.querySelectorAll('li')].map(li => li.textContent)]))""")
    assert shown == {"%s (%d file%s)" % (message, len(paths), "" if len(paths) == 1 else "s"): paths
                     for message, paths in expected.items()}


def summary_table(browser, caption):
    return browser.evaluate("""Object.fromEntries([...[...document.querySelectorAll('table')]
        .find(t => t.caption.textContent === %s).tBodies[0].rows].map(r => [r.cells[0].textContent, +r.cells[1].textContent]))"""
                            % json.dumps(caption))


def test_the_summary_counts(catalogue, browser):
    browser.open(page_url(catalogue.site, "index"))
    kinds = summary_table(browser, "Files by kind")
    assert kinds.get("photo", 0) == catalogue.one("SELECT COUNT(*) FROM files WHERE reader IS NOT NULL AND reader != 'id3'")
    assert kinds.get("song", 0) == catalogue.one("SELECT COUNT(*) FROM files WHERE reader = 'id3'")
    files = catalogue.one("SELECT COUNT(*) FROM files")
    assert sum(kinds.values()) == sum(summary_table(browser, "Files by result").values()) == files
    assert summary_table(browser, "Files by result")["damaged"] == catalogue.one("SELECT COUNT(*) FROM files WHERE result = -8")
    by_year = catalogue.rows("SELECT COALESCE(substr(taken_at, 1, 4), 'Date unknown'), COUNT(*) %s GROUP BY 1"
                             % Catalogue.SHOWN_PHOTOS)
    assert summary_table(browser, "Photos by year") == dict(by_year)
    assert sum(summary_table(browser, "Photos by camera").values()) == sum(count for _, count in by_year)
    # A camera's row opens the photos of its model.
    camera, model, photos = catalogue.rows("SELECT make, model, COUNT(*) %s AND model IS NOT NULL GROUP BY model "
                                           "HAVING COUNT(DISTINCT make) = 1 ORDER BY 3 DESC, 2 LIMIT 1"
                                           % Catalogue.SHOWN_PHOTOS)[0]
    address = browser.evaluate("[...document.querySelectorAll('table a')].find(a => a.textContent.endsWith(%s)).href"
                               % json.dumps(model))
    browser.open(address)
    show_all(browser)
    assert count(browser, "figure.photo") == photos


@pytest.mark.parametrize("page", ["photos", "index"])
def test_texts_of_the_files_are_shown_not_run(generated, browser, page):
    browser.open(page_url(generated.site, page))
    show_all(browser)
    assert browser.evaluate("window.ran") is None
    assert browser.evaluate("document.querySelector('img[src=\"x\"], script:not([src])')") is None
    assert browser.evaluate("document.body.textContent.includes(%s)" % json.dumps(HOSTILE))
    if page == "photos":
        assert "<script>alert(1)<.jpg" in texts(browser, "figcaption .name")


@pytest.mark.parametrize("cut", ["one item a chunk", "chunks cut by their bytes"])
def test_chunks_drawn_as_one_list(generated, browser, tmp_path, monkeypatch, cut):
    """Chunks of one photo and one song, or of a few hundred bytes: months
    and albums span chunks, drawn after one another and before one another
    (a jump to a later photo, then "Show earlier photos"), and each is
    still one section."""
    site = tmp_path / "site"
    if cut == "one item a chunk":
        write_report(str(generated.out), str(site), photos_a_chunk=1, songs_a_chunk=1)
    else:
        monkeypatch.setattr(report, "MOST_CHUNK_BYTES", 700)
        write_report(str(generated.out), str(site))
        chunks = [name for name in os.listdir(site / "data") if name.startswith("photos-0")]
        assert 1 < len(chunks) < len(GENERATED_PHOTOS)
    months = ["May 2024", "June 2024", "August 2023", "September 2023", "Date unknown"]
    browser.open(page_url(site, "photos"))
    show_all(browser)
    assert sorted(texts(browser, "section.month h2")) == sorted(months)
    assert count(browser, "figure.photo") == len(GENERATED_PHOTOS)
    last = len(GENERATED_PHOTOS) - 2
    browser.open(page_url(site, "photos", "#photo=%d" % last))
    browser.wait_for("document.querySelector('figure.photo.chosen')")
    assert browser.evaluate("document.querySelector('figure.photo.chosen').id") == "photo-%d" % last
    assert count(browser, "figure.photo") < len(GENERATED_PHOTOS)
    browser.evaluate("""(async () => { let earlier = document.querySelector('button.more');
        while (!earlier.hidden) { earlier.click(); await new Promise(done => setTimeout(done, 20)); } })()""")
    show_all(browser)
    assert sorted(texts(browser, "section.month h2")) == sorted(months)
    assert count(browser, "figure.photo") == len(GENERATED_PHOTOS)
    browser.open(page_url(site, "music"))
    show_all(browser)
    assert texts(browser, "h2.artist") == ["Azure Fold", "The Quiet Ones"]
    assert [count(browser, ".album-group:nth-of-type(%d) li" % n) for n in (1, 2, 3)] == [1, 2, 1]
    assert browser.errors() == []


@pytest.mark.parametrize("case, fails", [("missing", False), ("an empty folder", False), ("a report", False),
                                         ("a folder of other files", True), ("a file", True)])
def test_a_report_replaces_only_a_report(generated, tmp_path, case, fails):
    site = tmp_path / "site"
    if case == "an empty folder":
        site.mkdir()
    elif case == "a report":
        write_report(str(generated.out), str(site))
        (site / "left-over.txt").write_text("from the last report")
    elif case == "a folder of other files":
        site.mkdir()
        (site / "mine.txt").write_text("keep me")
    elif case == "a file":
        site.write_text("keep me")
    if fails:
        with pytest.raises(Failure, match="is not a report"):
            write_report(str(generated.out), str(site))
        assert "keep me" in ((site / "mine.txt") if site.is_dir() else site).read_text()
    else:
        write_report(str(generated.out), str(site))
        assert (site / MARKER_NAME).is_file() and not (site / "left-over.txt").exists()
    assert [name for name in os.listdir(tmp_path) if name.startswith(".")] == []  # no temporary folder left


def without_manifest(out):
    os.unlink(out / "_manifest.json")


def part_cut_short(out):
    part = sorted(out.glob("part-*.jsonl.gz"))[0]
    part.write_bytes(part.read_bytes()[:-40])


def record_without_items(out):
    part = sorted(out.glob("part-*.jsonl.gz"))[0]
    record = {"path": "a.jpg", "size": 1, "mtime": 0, "reader": "exif", "result": 0, "message": ""}
    with gzip.open(part, "wb") as packed:
        packed.write(json.dumps(record).encode() + b"\n")


@pytest.mark.parametrize("damage, words", [(without_manifest, "the scan did not finish"),
                                           (part_cut_short, "no report made of"),
                                           (record_without_items, "no report made of")])
def test_a_catalogue_that_cannot_be_reported_says_one_line(generated, tmp_path, damage, words):
    out = tmp_path / "out"
    shutil.copytree(generated.out, out)
    damage(out)
    result = subprocess.run([sys.executable, "-m", "zarvo.catalogue", "report", str(out), "--html",
                             str(tmp_path / "site")], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            timeout=RUN_TIMEOUT)
    assert result.returncode == 1
    assert result.stderr.count("\n") == 1 and words in result.stderr, result.stderr
    assert sorted(os.listdir(tmp_path)) == ["out"]  # no site, and no temporary folder


def test_a_page_without_its_data_says_so(generated, browser, tmp_path):
    site = tmp_path / "site"
    shutil.copytree(generated.site, site)
    os.unlink(site / "data" / "photos-index.js")
    browser.open(page_url(site, "photos"))
    assert browser.evaluate("document.querySelector('.status.error').textContent") == \
        "data/photos-index.js could not be loaded"


def test_the_documents_describe_the_report():
    with open(os.path.join(REPO, "docs", "catalogue.md"), encoding="utf-8") as source:
        page = source.read()
    with open(os.path.join(REPO, "docs", "man", "zarvo-catalogue.1"), encoding="utf-8") as source:
        manual = source.read()
    assert "zarvo-catalogue report ~/catalogue --html" in page and 'report DIR \\-\\-html OUT' in manual
    for name in PAGES:
        assert "`%s.html`" % name in page and ".B %s.html" % name in manual, name
    image = os.path.join(REPO, "docs", "images", "catalogue-report-photos.png")
    assert "(images/catalogue-report-photos.png)" in page
    with open(image, "rb") as shot:
        assert shot.read(8) == b"\x89PNG\r\n\x1a\n" and os.path.getsize(image) < 64 * 1024
