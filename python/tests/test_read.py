"""zarvo.read and Tags: the items as zarvo-dump gives them, the paths
Python programs use, and the reader chosen for a file."""

import json
import os
import pathlib
import pickle
import shutil
import subprocess

import pytest

import zarvo
from conftest import SAMPLE_FILES, SAMPLES, corpus_files
import files


def read_any(path, reader=None):
    """The Tags of a file, also of one that fails."""
    try:
        return zarvo.read(path, reader)
    except zarvo.Error as error:
        return error.tags


@pytest.mark.parametrize("path", SAMPLE_FILES + corpus_files(), ids=lambda p: p.name)
def test_items_equal_zarvo_dump_json(path, dump_json):
    expected = dump_json([path])[str(path)]
    tags = read_any(str(path), expected["reader"])
    assert tags.to_dict() == expected


def test_sample_photo():
    tags = zarvo.read(SAMPLES / "sample.jpg")
    assert tags.reader == "exif"
    assert len(tags) == 24
    assert list(tags)[:2] == [("Make", "Zarvo"), ("Model", "Sample Camera")]
    assert tags["XResolution"] == "72/1"
    assert tags.getall("XResolution") == ["72/1", "72/1"]  # IFD0 and IFD1
    assert tags.names().count("XResolution") == 1
    assert len(tags.names()) == 21
    assert tags.thumbnail[:2] == b"\xff\xd8" and len(tags.thumbnail) == 1516
    assert tags.thumbnail is tags["SubImage"]
    assert tags.result == 0


def test_sample_song():
    tags = zarvo.read(SAMPLES / "sample.mp3")
    assert tags.reader == "id3"
    assert tags["Album"] == "Café Metadata"
    assert tags["TIT2"] == b"\0Zarvo Sample Tone"
    assert tags.text("TIT2") == "Zarvo Sample Tone"
    assert tags.text("TALB") == "Café Metadata"
    assert tags.text("COMM") == "[eng] Generated for the Zarvo tests"
    assert tags.text("TPE2") is None
    assert tags.thumbnail is None


def test_lookups():
    tags = zarvo.read(SAMPLES / "sample.mp3")
    with pytest.raises(KeyError):
        tags["APIC"]
    assert tags.get("APIC") is None
    assert tags.get("APIC", b"") == b""
    assert tags.getall("APIC") == []
    assert "TIT2" in tags and "APIC" not in tags
    with pytest.raises(ValueError):
        tags.text("APIC")
    assert len(repr(tags)) < 80 and "sample.mp3" in repr(tags)


def test_text_frames_as_zarvo_dump_shows_them(dump_path):
    lines = subprocess.run([dump_path, str(SAMPLES / "sample.mp3")], capture_output=True, text=True).stdout
    shown = dict(line.split(None, 1) for line in lines.splitlines()[8:])
    tags = zarvo.read(SAMPLES / "sample.mp3")
    for name, value in tags:
        if isinstance(value, bytes):
            assert tags.text(name) == shown[name].rstrip("\n")


@pytest.mark.parametrize(
    "frame_id, content, text",
    [
        ("TIT2", b"\0caf\xe9", "café"),
        ("TIT2", b"\x01\xff\xfec\0a\0f\0\xe9\0", "café"),
        ("TIT2", b"\x02\0c\0a\0f\0\xe9", "café"),
        ("TIT2", b"\x03caf\xc3\xa9", "café"),
        ("TPE1", b"\0one\0two\0", "one; two"),
        ("TXXX", b"\0key\0value", "(key) value"),
        ("COMM", b"\0eng\0words", "[eng] words"),
        ("WXXX", b"\0site\0http://x", "(site) http://x"),
        ("TIT2", b"\x09bad encoding", None),
        ("TIT2", b"", None),
    ],
)
def test_text_decodes_frames(tmp_path, frame_id, content, text):
    path = tmp_path / "song.mp3"
    path.write_bytes(files.mp3(files.id3v2(files.frame(frame_id, content))))
    tags = zarvo.read(path)
    assert tags[frame_id] == content
    assert tags.text(frame_id) == text
    assert zarvo.decode_frame_text(frame_id, content) == text


@pytest.mark.parametrize("frame_id", ["APIC", "PRIV", ""])
def test_decode_frame_text_refuses_other_frames(frame_id):
    with pytest.raises(ValueError):
        zarvo.decode_frame_text(frame_id, b"\0text")


def test_empty_text_is_empty_str(tmp_path):
    path = tmp_path / "song.mp3"
    path.write_bytes(files.mp3(trailer=files.id3v1(title=b"Hi")))
    tags = zarvo.read(path)
    assert tags["Title"] == "Hi"
    assert tags["Artist"] == "" and type(tags["Artist"]) is str


class CustomPath:
    def __init__(self, path):
        self.path = path

    def __fspath__(self):
        return self.path


@pytest.mark.parametrize(
    "convert",
    [str, os.fsencode, pathlib.Path, lambda p: CustomPath(str(p)), lambda p: CustomPath(os.fsencode(p))],
    ids=["str", "bytes", "Path", "PathLike-str", "PathLike-bytes"],
)
@pytest.mark.parametrize("sample", SAMPLE_FILES, ids=lambda p: p.name)
def test_path_forms(convert, sample):
    given = convert(sample)
    tags = zarvo.read(given)
    assert tags.path == os.fspath(given)
    assert list(tags) == list(zarvo.read(str(sample)))
    assert tags.to_dict()["path"] == str(sample)


@pytest.mark.parametrize("name", ["café.jpg", os.fsdecode(b"\xff\xfe-bad-utf8.jpg")])
def test_path_outside_ascii(tmp_path, name):
    path = tmp_path / name
    shutil.copy(SAMPLES / "sample.jpg", path)
    tags = zarvo.read(path)
    assert len(tags) == 24
    shown = os.fsencode(path).decode("utf-8", "replace")
    assert tags.to_dict()["path"] == shown


@pytest.mark.parametrize("bad", [None, 3, ["a"]])
def test_not_a_path(bad):
    with pytest.raises(TypeError):
        zarvo.read(bad)


def test_zero_byte_in_path():
    with pytest.raises(ValueError):
        zarvo.read("sample\0.jpg")


def test_reader_argument():
    with pytest.raises(ValueError):
        zarvo.read(SAMPLES / "sample.jpg", reader="png")
    assert zarvo.read(SAMPLES / "sample.jpg", reader="exif").reader == "exif"
    assert zarvo.read(SAMPLES / "sample.jpg", reader="id3").reader == "id3"


PHOTO = (SAMPLES / "sample.jpg").read_bytes()
SONG = (SAMPLES / "sample.mp3").read_bytes()
TRAILER_ONLY = files.mp3(trailer=files.id3v1(title=b"T"))


@pytest.mark.parametrize(
    "name, content, reader",
    [
        ("photo.dat", PHOTO, "exif"),  # FF D8
        ("photo.MP3", PHOTO, "exif"),  # FF D8 before the name
        ("damaged.JPG", b"\0" * 300, "exif"),  # a JPEG name
        ("x.jpeg", SONG, "exif"),  # a JPEG name before ID3 content
        ("x.jpe", b"", "exif"),
        ("x.JFIF", b"", "exif"),
        ("song.dat", SONG, "id3"),  # "ID3"
        ("trailer.bin", TRAILER_ONLY, "id3"),  # the TAG trailer
        ("empty.Mp3", b"", "id3"),  # an .mp3 name
        ("notes.txt", b"just text, longer than nothing" * 10, None),
        ("tiny", b"", None),
    ],
)
def test_reader_choice(tmp_path, name, content, reader):
    path = tmp_path / name
    path.write_bytes(content)
    tags = read_any(path)
    assert tags.reader == reader


@pytest.mark.parametrize("sample", SAMPLE_FILES, ids=lambda p: p.name)
def test_to_json_is_zarvo_dump_s_object(sample, dump_path):
    # The one record: zarvo-dump's object for the file, byte for byte, and
    # to_dict() is it read back, for Tags read and Tags made from a state.
    document = subprocess.run([dump_path, "--json", str(sample)], capture_output=True, check=True).stdout
    tags = zarvo.read(str(sample))
    assert document == b"[\n" + tags.to_json().encode("utf-8") + b"\n]\n"
    copy = pickle.loads(pickle.dumps(tags))
    assert copy.to_json() == tags.to_json()
    assert json.loads(copy.to_json()) == copy.to_dict()


def test_to_json_of_a_file_no_reader_fits(tmp_path):
    (tmp_path / "notes.txt").write_bytes(b"neither")
    record = json.loads(read_any(tmp_path / "notes.txt").to_json())
    assert record["reader"] is None and record["result"] is None and record["items"] == []
    assert "reader='exif' or 'id3'" in record["message"]


def test_reader_choice_of_what_is_not_a_plain_file(tmp_path):
    assert read_any(tmp_path).reader == "id3"  # a directory: the library says 1
    assert read_any(tmp_path / "missing.jpg").reader == "exif"
    assert read_any(tmp_path / "missing").reader == "id3"


@pytest.mark.parametrize("sample", SAMPLE_FILES, ids=lambda p: p.name)
def test_pickle_and_equality(sample):
    tags = zarvo.read(sample)
    copy = pickle.loads(pickle.dumps(tags))
    assert copy == tags
    assert copy.to_dict() == tags.to_dict()
    assert copy.thumbnail == tags.thumbnail
    assert tags != zarvo.read(SAMPLE_FILES[0] if sample != SAMPLE_FILES[0] else SAMPLE_FILES[1])


def test_the_state_is_a_copy_of_the_items():
    tags = zarvo.read(SAMPLES / "sample.mp3")
    before = list(tags)
    state = tags.__getstate__()
    with pytest.raises((AttributeError, TypeError)):
        state[4].insert(0, 42)  # not a list the Tags holds
    assert list(tags) == before and tags["Title"] == before[[n for n, _ in before].index("Title")][1]
    copy = zarvo.Tags.__new__(zarvo.Tags)
    copy.__setstate__(state)
    assert copy == tags and copy.to_dict() == tags.to_dict()
    # An older state whose items are a list is taken too, and copied.
    items = list(state[4])
    listed = zarvo.Tags.__new__(zarvo.Tags)
    listed.__setstate__((*state[:4], items))
    items.insert(0, 42)
    assert listed == tags and listed["Title"] == tags["Title"]


GOOD_STATE = ("a.mp3", "id3", 0, "", (("TIT2", b"\x00x"), ("Title", "x")))


def state_with(index, value):
    state = list(GOOD_STATE)
    state[index] = value
    return tuple(state)


@pytest.mark.parametrize(
    "state, error",
    [
        ((), ValueError),
        (GOOD_STATE[:4], ValueError),
        (GOOD_STATE + (None,), ValueError),
        (state_with(0, 7), TypeError),
        (state_with(0, None), TypeError),
        (state_with(1, "mp3"), ValueError),
        (state_with(1, 3), TypeError),
        (state_with(2, "0"), TypeError),
        (state_with(2, 1.0), TypeError),
        (state_with(2, True), TypeError),
        (state_with(2, 2**31), ValueError),
        (state_with(2, -(2**80)), ValueError),
        (state_with(3, None), TypeError),
        (state_with(3, b""), TypeError),
        (state_with(4, None), TypeError),
        (state_with(4, {"Title": "x"}), TypeError),
        (state_with(4, "Title"), TypeError),
        (state_with(4, [42]), TypeError),  # the state of a list changed after __getstate__
        (state_with(4, [42, *GOOD_STATE[4]]), TypeError),
        (state_with(4, [["Title", "x"]]), TypeError),
        (state_with(4, [("Title",)]), ValueError),
        (state_with(4, [("Title", "x", "y")]), ValueError),
        (state_with(4, [()]), ValueError),
        (state_with(4, [(b"Title", "x")]), TypeError),
        (state_with(4, [(None, "x")]), TypeError),
        (state_with(4, [("Title", 1)]), TypeError),
        (state_with(4, [("Title", None)]), TypeError),
        (state_with(4, [("Title", bytearray(b"x"))]), TypeError),
    ],
)
def test_a_bad_state_is_refused(state, error):
    tags = zarvo.Tags.__new__(zarvo.Tags)
    with pytest.raises(error):
        tags.__setstate__(state)
    with pytest.raises(TypeError):
        len(tags)  # still never set up


@pytest.mark.parametrize("index", [0, 1, 2])
def test_a_state_from_a_changed_getstate_is_refused(index):
    tags = zarvo.read(SAMPLE_FILES[index % len(SAMPLE_FILES)])
    state = list(tags.__getstate__())
    items = list(state[4])
    items.insert(index, 42)
    state[4] = items
    with pytest.raises(TypeError):
        zarvo.Tags.__new__(zarvo.Tags).__setstate__(tuple(state))
    assert len(tags.names()) > 0 and tags.to_dict()["items"]


def test_a_good_state_round_trip():
    tags = zarvo.Tags.__new__(zarvo.Tags)
    tags.__setstate__(GOOD_STATE)
    assert list(tags) == list(GOOD_STATE[4])
    assert tags.text("TIT2") == "x" and tags["Title"] == "x"
    assert pickle.loads(pickle.dumps(tags)) == tags


def test_public_names_explain_themselves():
    for name in zarvo.__all__:
        assert getattr(zarvo, name).__doc__, name
    assert "reader" in zarvo.read.__doc__ and "FormatError" in zarvo.read.__doc__
    for method in ("get", "getall", "names", "text", "to_dict"):
        assert getattr(zarvo.Tags, method).__doc__, method


@pytest.mark.parametrize(
    "cls, uses",
    [
        (zarvo.Tags, [len, list, repr, lambda t: t["Make"], lambda t: t.to_dict(), lambda t: t == t]),
        (zarvo.ReadMany, [next, lambda r: r.close()]),
    ],
)
def test_an_instance_never_set_up_is_refused(cls, uses):
    bare = cls.__new__(cls)  # as pickle makes one, before its state
    for use in uses:
        with pytest.raises(TypeError):
            use(bare)
    with pytest.raises(TypeError):
        zarvo.Tags.names(object())
