"""The values read for people: Item.value and Item.print, Tags.value(),
Tags.common and the frames found by mutagen's key, on the samples and on
files built here."""

import datetime
import struct
from fractions import Fraction

import pytest

import zarvo
from conftest import SAMPLES, corpus_files
from files import exif_jpeg, frame, id3v2, jpeg, mp3

SHORT, LONG, RATIONAL, ASCII = 3, 4, 5, 2


def short(number, big):
    return struct.pack(">H" if big else "<H", number)


def rational(numerator, denominator, big):
    return struct.pack(">II" if big else "<II", numerator, denominator)


# (IFD0 entry maker, value, print)
EXIF_CASES = [
    (lambda big: (0x0112, SHORT, 1, short(6, big)), 6, "Rotate 90 CW"),
    (lambda big: (0x011A, RATIONAL, 1, rational(14, 5, big)), Fraction(14, 5), None),
    (lambda big: (0x011A, RATIONAL, 1, rational(1, 0, big)), None, None),  # no Fraction over 0
    (lambda big: (0x010F, ASCII, 6, b"Zarvo\0"), "Zarvo", None),
    (lambda big: (0x0132, ASCII, 20, b"2026:12:22 12:00:05\0"), datetime.datetime(2026, 12, 22, 12, 0, 5), None),
    (lambda big: (0x0132, ASCII, 20, b"2026:13:22 12:00:05\0"), "2026:13:22 12:00:05", None),  # no such month
    (lambda big: (0x0102, SHORT, 3, short(8, big) * 3), (8, 8, 8), None),
]


@pytest.mark.parametrize("big", [False, True], ids=["little", "big"])
@pytest.mark.parametrize("entry, value, printed", EXIF_CASES)
def test_exif_values(tmp_path, entry, value, printed, big):
    path = tmp_path / "value.jpg"
    path.write_bytes(exif_jpeg([entry(big)], big))
    item = list(zarvo.read(path))[0]
    assert item.value == value and type(item.value) is type(value)
    assert item.print == printed


# (frames, key, value)
ID3_CASES = [
    ([frame("TXXX", b"\0replaygain_track_gain\0-0.61 dB")], "TXXX:replaygain_track_gain", "-0.61 dB"),
    ([frame("TXXX", b"\0a\0one"), frame("TXXX", b"\0b\0two")], "TXXX:b", "two"),
    ([frame("TPE1", b"\3One\0Two")], "TPE1", ("One", "Two")),  # several texts, as mutagen splits them
    ([frame("TCON", b"\0((")], "TCON", "(("),
    ([frame("COMM", b"\0engdesc\0words")], "COMM:desc:eng", "words"),
]


@pytest.mark.parametrize("frames, key, value", ID3_CASES)
def test_frames_by_key(tmp_path, frames, key, value):
    path = tmp_path / "keyed.mp3"
    path.write_bytes(mp3(id3v2(*frames)))
    tags = zarvo.read(path)
    assert tags.value(key) == value
    if ":" in key:
        assert tags[key] == value and tags.getall(key) == [value]


# UTF-16 texts that end the frame in a lone byte: (frame, key), each read
# as mutagen reads it (the byte as though a zero followed it).
ODD_UTF16_CASES = [
    (frame("TIT2", b"\1\xff\xfeA\0B"), "TIT2"),  # little-endian mark
    (frame("TIT2", b"\1A\0B"), "TIT2"),  # no mark: little-endian
    (frame("TIT2", b"\1\xfe\xff\0AB"), "TIT2"),  # big-endian mark: the lone byte a high byte
    (frame("TIT2", b"\2\0AB"), "TIT2"),  # UTF-16BE
    (frame("TIT2", b"\1\xfe\xff\0A\0"), "TIT2"),  # a lone zero ends the string
    (frame("TPE1", b"\1A\0\0\0B"), "TPE1"),  # a lone byte after a terminated value
    (frame("TXXX", b"\1d\0\0\0A\0B"), "TXXX:d"),
    (frame("COMM", b"\1eng\0\0A\0B"), "COMM::eng"),
]


@pytest.mark.parametrize("content, key", ODD_UTF16_CASES, ids=[key + ":" + repr(f[10:]) for f, key in ODD_UTF16_CASES])
def test_odd_length_utf16_as_mutagen_reads_it(tmp_path, content, key):
    id3 = pytest.importorskip("mutagen.id3", reason="mutagen is not installed (apt-get install python3-mutagen)")
    path = tmp_path / "odd.mp3"
    path.write_bytes(mp3(id3v2(content)))
    theirs = id3.ID3(path)[key].text
    ours = zarvo.read(path).value(key)
    assert (list(ours) if isinstance(ours, tuple) else [ours]) == theirs


def test_absent_key_and_compat(tmp_path):
    tags = zarvo.read(SAMPLES / "sample.mp3")
    assert tags.value("TXXX:nothing") is None and tags.get("TXXX:nothing") is None
    old = zarvo.read(SAMPLES / "sample.mp3", compat=True)
    with pytest.raises(ValueError):
        old.common
    with pytest.raises(ValueError):
        old.value("TIT2")


def test_sample_common_fields():
    photo = zarvo.read(SAMPLES / "sample.jpg").common
    assert photo == {"make": "Zarvo", "model": "Sample Camera", "taken_at": datetime.datetime(2026, 12, 22, 12, 0),
                     "orientation": 1, "exposure_time": Fraction(1, 60), "f_number": 2.8, "iso": 100,
                     "focal_length": 35.0}
    assert photo["taken_at"].tzinfo is None  # no OffsetTimeOriginal: local time of no known zone
    tags = zarvo.read(SAMPLES / "sample.mp3")
    assert tags.common == {"title": "Zarvo Sample Tone", "artists": ("The Zarvo Developers",),
                           "album": "Caf\u00e9 Metadata", "track": 1, "track_total": 1, "date": "2026",
                           "genres": ("Electronic",), "comment": "Generated for the Zarvo tests",
                           "duration": 0.52925}
    # The MPEG audio properties as numbers, where they are.
    assert [tags.value(name) for name in ("SampleRate", "Duration", "ChannelMode")] == [44100, 0.52925, "Joint Stereo"]


def test_cover_is_a_picture(tmp_path):
    picture = b"\xff\xd8cover\xff\xd9"
    path = tmp_path / "cover.mp3"
    path.write_bytes(mp3(id3v2(frame("APIC", b"\0image/jpeg\0\3front\0" + picture))))
    cover = zarvo.read(path).common["cover"]
    assert isinstance(cover, zarvo.Picture)
    assert cover == zarvo.Picture("image/jpeg", 3, "front", picture)
    cut = tmp_path / "cut.mp3"
    cut.write_bytes(mp3(id3v2(frame("APIC", b"\0image/jp"))))
    assert "cover" not in zarvo.read(cut).common  # a picture frame cut short: no cover


def test_sample_values_agree_with_the_json_record():
    """Item.value and Item.print give what zarvo-dump --json's value and print say."""
    for name in ("sample.jpg", "sample.mp3"):
        tags = zarvo.read(SAMPLES / name)
        for item, entry in zip(tags, tags.to_dict()["items"]):
            assert item.print == entry.get("print")
            value = item.value
            if isinstance(value, (bytes, datetime.datetime)):
                continue
            if isinstance(value, Fraction):
                value = float(value)
            if isinstance(value, tuple):
                value = list(value)
            if isinstance(value, str) and item.group.startswith("ID3v2"):
                value = [value]
            assert value == entry["value"], item


@pytest.mark.parametrize("path", corpus_files(), ids=lambda p: p.name)
def test_corpus_values_never_fail(path):
    try:
        tags = zarvo.read(path)
    except zarvo.Error as error:
        tags = error.tags
    for item in tags:
        item.value, item.print
    assert isinstance(tags.common, dict)
