"""zarvo.read and Tags: the items as zarvo-dump gives them, the paths
Python programs use, and the reader chosen for a file; through ZarvoRead
(Items with their groups) and with compat=True (the seven exports'
(name, value) pairs, as zarvo 0.1 gave them)."""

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


def read_any(path, reader=None, compat=False):
    """The Tags of a file, also of one that fails."""
    try:
        return zarvo.read(path, reader, compat=compat)
    except zarvo.Error as error:
        return error.tags


MODES = [False, True]
MODE_IDS = ["zarvo-read", "compat"]


def dump_options(compat):
    return ["--compat"] if compat else []


@pytest.mark.parametrize("compat", MODES, ids=MODE_IDS)
@pytest.mark.parametrize("path", SAMPLE_FILES + corpus_files(), ids=lambda p: p.name)
def test_items_equal_zarvo_dump_json(path, compat, dump_json):
    expected = dump_json([path], *dump_options(compat))[str(path)]
    # compat: the exports' reader as zarvo-dump chose it; ZarvoRead chooses by content.
    tags = read_any(str(path), expected["reader"] if compat else None, compat)
    assert tags.to_dict() == expected


def test_sample_photo():
    tags = zarvo.read(SAMPLES / "sample.jpg", compat=True)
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


def test_sample_photo_through_zarvo_read():
    tags = zarvo.read(SAMPLES / "sample.jpg")
    assert tags.reader == "exif" and not tags.compat
    items = list(tags)
    assert all(isinstance(item, zarvo.Item) for item in items)
    assert [(i.group, i.name, i.tag, i.type, i.count, i.text) for i in items[:2]] == [
        ("IFD0", "Make", 0x010F, 2, 6, "Zarvo"), ("IFD0", "Model", 0x0110, 2, 14, "Sample Camera")]
    make = items[0]
    assert make.data == b"Zarvo\0" and make.size == 6 and make.value == "Zarvo" and not make.not_read
    assert PHOTO[make.offset:make.offset + make.size] == make.data  # where the bytes stand in the file
    assert make.byte_order in ("big", "little")
    assert {i.group for i in items} == {"IFD0", "ExifIFD", "IFD1"}
    # exiftool's names, the groups telling the two XResolution apart.
    assert tags["Model"] == "Sample Camera" and tags["ISO"] == tags["ExifIFD:ISO"]
    assert tags["IFD1:XResolution"] == "72/1" and tags.getall("XResolution") == ["72/1", "72/1"]
    assert tags.getall("IFD1:XResolution") == ["72/1"]
    assert "IFD0:ThumbnailImage" not in tags and "IFD1:ThumbnailImage" in tags
    assert tags.pairs()[:2] == [("Make", "Zarvo"), ("Model", "Sample Camera")]
    assert [name for name, _ in tags.pairs()] == [i.name for i in items]
    thumbnail = tags.getall("ThumbnailImage")
    assert len(thumbnail) == 1 and thumbnail[0] is not None
    assert tags.thumbnail == thumbnail[0] and tags.thumbnail[:2] == b"\xff\xd8" and len(tags.thumbnail) == 1516
    assert "SubImage" not in tags and "DateTime" not in tags  # the exports' names
    assert tags.status == zarvo.Status(0, 0, None, "", 0) and tags.warnings == 0
    # The items stay whole when the Tags goes, and repeat iterations give the same.
    del tags
    assert items[1].text == "Sample Camera" and items == list(zarvo.read(SAMPLES / "sample.jpg"))


def test_sample_song():
    tags = zarvo.read(SAMPLES / "sample.mp3", compat=True)
    assert tags.reader == "id3"
    assert tags["Album"] == "Café Metadata"
    assert tags["TIT2"] == b"\0Zarvo Sample Tone"
    assert tags.text("TIT2") == "Zarvo Sample Tone"
    assert tags.text("TALB") == "Café Metadata"
    assert tags.text("COMM") == "[eng] Generated for the Zarvo tests"
    assert tags.text("TPE2") is None
    assert tags.thumbnail is None


def test_sample_song_through_zarvo_read():
    tags = zarvo.read(SAMPLES / "sample.mp3")
    assert tags.reader == "id3"
    title = next(iter(tags))
    assert (title.group, title.name, title.tag, title.type, title.count) == ("ID3v2_3", "TIT2", 0x54495432, 0, 0)
    assert title.text is None and title.data == b"\0Zarvo Sample Tone" and tags["TIT2"] == title.data
    assert SONG[title.offset:title.offset + title.size] == title.data
    assert tags["Album"] == "Café Metadata" and tags["ID3v1:Album"] == "Café Metadata"
    assert tags["ID3v1:Track"] == "1"  # the ID3v1.1 track number
    assert tags.text("TALB") == "Café Metadata" and tags.text("COMM") == "[eng] Generated for the Zarvo tests"
    assert tags.text("TPE2") is None and tags.thumbnail is None
    assert {item.group for item in tags} == {"ID3v2_3", "ID3v1", "MPEG"}
    audio = {item.name: item for item in tags if item.group == "MPEG"}
    assert [name for name in audio] == ["MPEGAudioVersion", "AudioLayer", "SampleRate", "ChannelMode",
                                        "AudioBitrate", "Duration"]
    assert tags["MPEG:SampleRate"] == "44100" and tags["Duration"] == "0.52925"
    # No VBR header: the length and bitrate are estimated from the file's size.
    assert [name for name, item in audio.items() if item.estimated] == ["AudioBitrate", "Duration"]


@pytest.mark.parametrize("compat", MODES, ids=MODE_IDS)
def test_lookups(compat):
    tags = zarvo.read(SAMPLES / "sample.mp3", compat=compat)
    with pytest.raises(KeyError):
        tags["APIC"]
    assert tags.get("APIC") is None
    assert tags.get("APIC", b"") == b""
    assert tags.getall("APIC") == []
    assert "TIT2" in tags and "APIC" not in tags
    with pytest.raises(ValueError):
        tags.text("APIC")
    assert len(repr(tags)) < 80 and "sample.mp3" in repr(tags)


@pytest.mark.parametrize("compat", MODES, ids=MODE_IDS)
def test_text_frames_as_zarvo_dump_shows_them(dump_path, compat):
    lines = subprocess.run([dump_path, *dump_options(compat), str(SAMPLES / "sample.mp3")], capture_output=True,
                           text=True).stdout
    shown = dict(line.split(None, 1) for line in lines.splitlines()[1:])
    tags = zarvo.read(SAMPLES / "sample.mp3", compat=compat)
    for name, value in tags.pairs():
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
    tags = zarvo.read(path, compat=True)
    assert tags[frame_id] == content
    assert tags.text(frame_id) == text
    assert zarvo.decode_frame_text(frame_id, content) == text
    if content:  # ZarvoRead skips an empty frame with a warning
        tags = zarvo.read(path)
        assert tags[frame_id] == content and tags.text(frame_id) == text


@pytest.mark.parametrize("frame_id", ["APIC", "PRIV", ""])
def test_decode_frame_text_refuses_other_frames(frame_id):
    with pytest.raises(ValueError):
        zarvo.decode_frame_text(frame_id, b"\0text")


@pytest.mark.parametrize("compat", MODES, ids=MODE_IDS)
def test_empty_text_is_empty_str(tmp_path, compat):
    path = tmp_path / "song.mp3"
    path.write_bytes(files.mp3(trailer=files.id3v1(title=b"Hi")))
    tags = zarvo.read(path, compat=compat)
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


@pytest.mark.parametrize("compat, items", [(False, 27), (True, 24)], ids=MODE_IDS)
@pytest.mark.parametrize("name", ["café.jpg", os.fsdecode(b"\xff\xfe-bad-utf8.jpg")])
def test_path_outside_ascii(tmp_path, name, compat, items):
    path = tmp_path / name
    shutil.copy(SAMPLES / "sample.jpg", path)
    tags = zarvo.read(path, compat=compat)
    assert len(tags) == items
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
    with pytest.raises(ValueError, match="'tiff'"):
        zarvo.read(SAMPLES / "sample.jpg", reader="gif")
    with pytest.raises(ValueError, match="compat=True"):
        zarvo.read(SAMPLES / "sample.jpg", reader="png", compat=True)  # the exports read JPEG and MP3 only
    for compat in MODES:
        assert zarvo.read(SAMPLES / "sample.jpg", reader="exif", compat=compat).reader == "exif"
        assert zarvo.read(SAMPLES / "sample.jpg", reader="id3", compat=compat).reader == "id3"
    with pytest.raises(zarvo.FormatError) as caught:
        zarvo.read(SAMPLES / "sample.jpg", reader="png")  # forced: the first bytes must be a PNG's
    assert caught.value.code == -7 and caught.value.tags.reader == "png"


PHOTO = (SAMPLES / "sample.jpg").read_bytes()
SONG = (SAMPLES / "sample.mp3").read_bytes()
TRAILER_ONLY = files.mp3(trailer=files.id3v1(title=b"T"))


@pytest.mark.parametrize(
    "name, content, reader, read_reader",
    [
        # The reader of a compat read, then ZarvoRead's, which goes by the
        # content of a file the name or content lets in.
        ("photo.dat", PHOTO, "exif", "exif"),  # FF D8
        ("photo.MP3", PHOTO, "exif", "exif"),  # FF D8 before the name
        ("damaged.JPG", b"\0" * 300, "exif", "exif"),  # a JPEG name
        ("x.jpeg", SONG, "exif", "id3"),  # a JPEG name before ID3 content; ID3 content for ZarvoRead
        ("x.jpe", b"", "exif", "exif"),
        ("x.JFIF", b"", "exif", "exif"),
        ("song.dat", SONG, "id3", "id3"),  # "ID3"
        ("trailer.bin", TRAILER_ONLY, "id3", "id3"),  # the TAG trailer
        ("empty.Mp3", b"", "id3", "id3"),  # an .mp3 name
        ("notes.txt", b"just text, longer than nothing" * 10, None, None),
        ("tiny", b"", None, None),
    ],
)
def test_reader_choice(tmp_path, name, content, reader, read_reader):
    path = tmp_path / name
    path.write_bytes(content)
    assert read_any(path, compat=True).reader == reader
    assert read_any(path).reader == read_reader


@pytest.mark.parametrize("compat", MODES, ids=MODE_IDS)
@pytest.mark.parametrize("sample", SAMPLE_FILES, ids=lambda p: p.name)
def test_to_json_is_zarvo_dump_s_object(sample, dump_path, compat):
    # The one record: zarvo-dump's object for the file, byte for byte, and
    # to_dict() is it read back, for Tags read and Tags made from a state.
    document = subprocess.run([dump_path, "--json", *dump_options(compat), str(sample)], capture_output=True,
                              check=True).stdout
    tags = zarvo.read(str(sample), compat=compat)
    assert document == b"[\n" + tags.to_json().encode("utf-8") + b"\n]\n"
    copy = pickle.loads(pickle.dumps(tags))
    assert copy.to_json() == tags.to_json()
    assert json.loads(copy.to_json()) == copy.to_dict()


def test_to_json_of_a_file_no_reader_fits(tmp_path):
    (tmp_path / "notes.txt").write_bytes(b"neither")
    record = json.loads(read_any(tmp_path / "notes.txt").to_json())
    assert record["reader"] is None and record["result"] is None and record["items"] == []
    assert "reader='exif' or 'id3'" in record["message"]


@pytest.mark.parametrize("compat", MODES, ids=MODE_IDS)
def test_reader_choice_of_what_is_not_a_plain_file(tmp_path, compat):
    assert read_any(tmp_path, compat=compat).reader == "id3"  # a directory: the library says what it is
    assert read_any(tmp_path / "missing.jpg", compat=compat).reader == "exif"
    assert read_any(tmp_path / "missing", compat=compat).reader == "id3"


@pytest.mark.parametrize("compat", MODES, ids=MODE_IDS)
@pytest.mark.parametrize("sample", SAMPLE_FILES, ids=lambda p: p.name)
def test_pickle_and_equality(sample, compat):
    tags = zarvo.read(sample, compat=compat)
    copy = pickle.loads(pickle.dumps(tags))
    assert copy == tags
    assert copy.to_dict() == tags.to_dict()
    assert copy.thumbnail == tags.thumbnail
    assert copy.status == tags.status and copy.compat == tags.compat
    assert tags != zarvo.read(SAMPLE_FILES[0] if sample != SAMPLE_FILES[0] else SAMPLE_FILES[1], compat=compat)
    assert tags != zarvo.read(sample, compat=not compat)
    if not compat:
        items = list(tags)
        assert pickle.loads(pickle.dumps(items)) == items == list(copy)
        assert len({hash(item) for item in items}) > 1 and hash(items[0]) == hash(list(copy)[0])


def test_items_of_a_state_are_checked():
    tags = zarvo.read(SAMPLES / "sample.jpg")
    state = tags.__getstate__()
    assert len(state) == 6 and state[5] == (0, 0, -1, "")
    fields = state[4][0]
    assert fields == ("IFD0", "Make", 0x010F, 2, 6, "Zarvo", b"Zarvo\0", fields[7], 0, fields[9], 6)

    def with_item(index, value):
        changed = list(fields)
        changed[index] = value
        return (*state[:4], (tuple(changed),), state[5])

    bad = [
        (with_item(0, None), TypeError),          # group
        (with_item(2, -1), ValueError),           # tag
        (with_item(2, 2**32), ValueError),
        (with_item(5, b"Zarvo"), TypeError),      # text
        (with_item(6, "Zarvo"), TypeError),       # data
        (with_item(10, 5), ValueError),           # size not data's
        (with_item(9, "middle"), ValueError),     # byte order
        (with_item(8, 0x10000), ValueError),      # data of a value flagged not read
        ((*state[:4], (fields[:10],), state[5]), ValueError),
        ((*state[:4], state[4], (0, 0, -1)), ValueError),
        ((*state[:4], state[4], (0, 0, -1, None)), TypeError),
    ]
    for state_given, error in bad:
        with pytest.raises(error):
            zarvo.Tags.__new__(zarvo.Tags).__setstate__(state_given)
    with pytest.raises(TypeError):
        zarvo.Item()  # Items come from a read
    copy = zarvo.Tags.__new__(zarvo.Tags)
    copy.__setstate__((*state[:4], state[4], (0, 2, 17, "two parts skipped")))
    assert copy.status == zarvo.Status(0, 0, 17, "two parts skipped", 2) and copy.warnings == 2
    assert list(copy) == list(tags)


def test_the_state_is_a_copy_of_the_items():
    tags = zarvo.read(SAMPLES / "sample.mp3", compat=True)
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


@pytest.mark.parametrize("compat", MODES, ids=MODE_IDS)
@pytest.mark.parametrize("index", [0, 1, 2])
def test_a_state_from_a_changed_getstate_is_refused(index, compat):
    tags = zarvo.read(SAMPLE_FILES[index % len(SAMPLE_FILES)], compat=compat)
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
    for method in ("get", "getall", "names", "text", "to_dict", "pairs"):
        assert getattr(zarvo.Tags, method).__doc__, method
    for member in ("group", "name", "tag", "type", "count", "text", "data", "offset", "flags", "size"):
        assert getattr(zarvo.Item, member).__doc__, member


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


def test_the_stubs_name_what_the_package_has():
    import ast

    from conftest import ROOT

    tree = ast.parse((ROOT / "python" / "zarvo" / "__init__.pyi").read_text(encoding="utf-8"))
    top = {node.name for node in tree.body if isinstance(node, (ast.ClassDef, ast.FunctionDef))}
    top |= {node.target.id for node in tree.body if isinstance(node, ast.AnnAssign)}
    assert set(zarvo.__all__) <= top
    # The stubs' reader names are the package's.
    [names] = [node.value for node in tree.body if isinstance(node, ast.Assign) and node.targets[0].id == "_ReaderName"]
    assert tuple(element.value for element in names.slice.elts) == zarvo.READERS
    for node in tree.body:
        if isinstance(node, ast.ClassDef) and node.name in ("Tags", "Item", "Error", "ReadMany"):
            for member in node.body:
                if isinstance(member, ast.FunctionDef):
                    assert hasattr(getattr(zarvo, node.name), member.name), (node.name, member.name)
    assert set(zarvo.Status._fields) == {"code", "system_error", "offset", "message", "warnings"}


@pytest.mark.parametrize("sample", SAMPLE_FILES, ids=lambda p: p.name)
@pytest.mark.parametrize("limit", [0, 4, 100, 10**9])
def test_max_value_bytes_leaves_large_values_unread(sample, limit):
    whole = list(zarvo.read(sample))
    tags = zarvo.read(sample, max_value_bytes=limit)
    items = list(tags)
    assert [(i.group, i.name, i.size, i.offset) for i in items] == [(i.group, i.name, i.size, i.offset) for i in whole]
    content = sample.read_bytes()
    for item, full in zip(items, whole):
        if item.not_read:
            assert item.data is None and item.size > limit and full.data is not None
            assert content[item.offset:item.offset + item.size] == full.data  # where it could be read from
        else:
            assert item.data == full.data
        if full.text is not None and full.group == "ID3v1":
            assert item.text == full.text  # texts are always read
    records = {(r["group"], r["name"]): r for r in tags.to_dict()["items"] if "bytes" in r}
    for item in items:
        if item.not_read:
            assert records[(item.group, item.name)]["bytes"] is None
            assert records[(item.group, item.name)]["size"] == item.size
    assert list(zarvo.read_many([sample], max_value_bytes=limit)) == [tags]


@pytest.mark.parametrize("kwargs, error", [({"max_value_bytes": -1}, ValueError), ({"max_value_bytes": "1"}, TypeError),
                                           ({"max_value_bytes": True}, TypeError),
                                           ({"max_value_bytes": 10, "compat": True}, ValueError)])
def test_max_value_bytes_refuses(kwargs, error):
    with pytest.raises(error):
        zarvo.read(SAMPLE_FILES[0], **kwargs)
    with pytest.raises(error):
        zarvo.read_many(SAMPLE_FILES, **kwargs)
