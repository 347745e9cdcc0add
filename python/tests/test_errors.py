"""The errors of zarvo.read: one class per kind of failure, each with the
library's code and message and the items delivered before the fault;
through ZarvoRead and with compat=True."""

import errno
import os
import pickle

import pytest

import zarvo
from conftest import SAMPLES, regression_files
import files

PHOTO = (SAMPLES / "sample.jpg").read_bytes()
GOOD_FRAMES = files.frame("TIT2", b"\0title") + files.frame("TPE1", b"\0artist")


def frame_past_the_end():
    # Two good frames, then one whose size reaches past the end of the file.
    tag = files.id3v2(GOOD_FRAMES + files.frame("TALB", b"\0x", claimed=100000), padding=0)
    return files.mp3(tag)


def thumbnail_past_the_end():
    # The sample photo cut inside its thumbnail, its end marker put back.
    return PHOTO[: len(PHOTO) - 600] + b"\xff\xd9"


MESSAGES = {
    1: "Could not find the file.",
    2: "The file is not a JPEG file.",
    3: "The JPEG file isn't contain Exif infomation.",
    4: "The Exif headInfo error.",
    -1: "Unknow error.",
}

CASES = [
    # name, content (None: no file), reader, class, code, names delivered before the fault
    ("missing.mp3", None, None, zarvo.NotFoundError, 1, []),
    ("song.mp3", (SAMPLES / "sample.mp3").read_bytes(), "exif", zarvo.FormatError, 2, []),
    ("plain.jpg", files.jpeg(files.JFIF), None, zarvo.FormatError, 3, []),
    ("xmp.jpg", files.jpeg(files.JFIF, files.NOT_EXIF_APP1), None, zarvo.FormatError, 4, []),
    ("short.mp3", b"ID3", None, zarvo.ReadError, -1, []),
    ("cut.mp3", frame_past_the_end(), None, zarvo.ReadError, -1, ["TIT2", "TPE1"]),
    ("notes.txt", b"neither kind of file " * 10, None, zarvo.FormatError, None, []),
]


@pytest.mark.parametrize("name, content, reader, cls, code, delivered", CASES, ids=[c[0] for c in CASES])
def test_error_classes(tmp_path, name, content, reader, cls, code, delivered):
    path = tmp_path / name
    if content is not None:
        path.write_bytes(content)
    with pytest.raises(cls) as caught:
        zarvo.read(path, reader, compat=True)
    error = caught.value
    assert type(error) is cls
    assert isinstance(error, zarvo.Error) and isinstance(error, OSError)
    assert error.code == code
    assert error.path == str(path) and error.filename == str(path)
    assert error.message == MESSAGES.get(code, error.message)
    assert [name for name, _ in error.tags] == delivered
    assert error.tags.path == str(path)
    assert str(path) in str(error) and error.message in str(error)
    record = error.tags.to_dict()
    assert record["result"] == code and record["message"] == error.message
    copy = pickle.loads(pickle.dumps(error))
    assert type(copy) is cls and copy.code == code and copy.tags == error.tags


def test_not_found_is_a_file_not_found_error(tmp_path):
    with pytest.raises(FileNotFoundError) as caught:
        zarvo.read(tmp_path / "missing.jpg", compat=True)
    assert caught.value.errno == errno.ENOENT
    with pytest.raises(zarvo.NotFoundError):
        zarvo.read(tmp_path, compat=True)  # a directory


def cut_in_the_exif_directory():
    # The sample photo cut inside IFD0's entries: nothing after it can be found.
    return PHOTO[:100]


READ_CASES = [
    # name, content (None: no file; "dir": a directory; "fifo"), reader, class, system class, code,
    # names delivered before the fault
    ("missing.mp3", None, None, zarvo.NotFoundError, FileNotFoundError, -2, []),
    ("folder", "dir", None, zarvo.IsDirectoryError, IsADirectoryError, -3, []),
    ("folder.jpg", "dir", None, zarvo.IsDirectoryError, IsADirectoryError, -3, []),
    ("pipe.mp3", "fifo", None, zarvo.FormatError, None, -5, []),
    ("song.mp3", (SAMPLES / "sample.mp3").read_bytes(), "exif", zarvo.FormatError, None, -7, []),
    ("empty.jpg", b"", None, zarvo.FormatError, None, -7, []),  # no content: its name forces Exif
    ("song.flac", b"fLaC" + bytes(40), None, zarvo.FormatError, None, None, []),
    ("cut.jpg", cut_in_the_exif_directory(), None, zarvo.ReadError, None, -8, None),
    ("notes.txt", b"neither kind of file " * 10, None, zarvo.FormatError, None, None, []),
]


@pytest.mark.parametrize("name, content, reader, cls, system_class, code, delivered", READ_CASES,
                         ids=[c[0] for c in READ_CASES])
def test_error_classes_through_zarvo_read(tmp_path, name, content, reader, cls, system_class, code, delivered):
    path = tmp_path / name
    if content == "dir":
        path.mkdir()
    elif content == "fifo":
        os.mkfifo(path)
    elif content is not None:
        path.write_bytes(content)
    with pytest.raises(cls) as caught:
        zarvo.read(path, reader)
    error = caught.value
    assert type(error) is cls and isinstance(error, zarvo.Error)
    if system_class is not None:
        assert isinstance(error, system_class) and error.errno == error.system_error != 0
    assert error.code == code and error.status.code == (code if code is not None else 0)
    assert error.message and str(path) in str(error)
    if delivered is not None:
        assert [item.name for item in error.tags] == delivered
    assert (error.offset, error.warnings, error.system_error) == (
        error.status.offset, error.status.warnings, error.status.system_error)
    record = error.tags.to_dict()
    assert record["result"] == code and record["message"] == error.message
    copy = pickle.loads(pickle.dumps(error))
    assert type(copy) is cls and copy.code == code and copy.tags == error.tags and copy.status == error.status


def test_access_denied_is_a_permission_error(tmp_path):
    path = tmp_path / "locked.jpg"
    path.write_bytes(PHOTO)
    path.chmod(0)
    if os.access(path, os.R_OK):
        pytest.skip("this user reads a file of mode 000 (root)")
    with pytest.raises(zarvo.AccessError) as caught:
        zarvo.read(path)
    assert isinstance(caught.value, PermissionError) and caught.value.errno == errno.EACCES
    assert caught.value.code == -4


@pytest.mark.parametrize(
    "name, content",
    [
        ("plain.jpg", files.jpeg(files.JFIF)),  # no APP1 at all
        ("xmp.jpg", files.jpeg(files.JFIF, files.NOT_EXIF_APP1)),  # XMP only
        ("short.mp3", b"ID3"),
    ],
)
def test_no_metadata_is_empty_tags(tmp_path, name, content):
    path = tmp_path / name
    path.write_bytes(content)
    tags = zarvo.read(path)
    assert len(tags) == 0 and tags.result == 0 and tags.status.message == ""


@pytest.mark.parametrize(
    "name, content, names",
    [
        # After a damaged part the rest is read, and a warning says so.
        ("cut.mp3", frame_past_the_end(), ["TIT2", "TPE1"]),
    ],
)
def test_warnings_leave_the_items_before(tmp_path, name, content, names):
    path = tmp_path / name
    path.write_bytes(content)
    tags = zarvo.read(path)
    assert [item.name for item in tags] == names
    assert tags.warnings >= 1 and tags.status.warnings == tags.warnings
    assert tags.status.message and tags.status.offset is not None
    assert tags.to_dict()["warnings"] == tags.warnings


@pytest.mark.parametrize("compat", [False, True], ids=["zarvo-read", "compat"])
def test_thumbnail_past_the_end_keeps_the_entries(tmp_path, compat):
    path = tmp_path / "cut.jpg"
    path.write_bytes(thumbnail_past_the_end())
    try:
        tags = zarvo.read(path, compat=compat)
    except zarvo.Error as error:
        tags = error.tags
    names = [name for name, _ in tags.pairs()]
    assert names[:2] == ["Make", "Model"] and len(names) >= 23


@pytest.mark.parametrize("path", regression_files(), ids=lambda p: p.name)
@pytest.mark.parametrize("reader", [None, "exif", "id3"])
@pytest.mark.parametrize("compat", [False, True], ids=["zarvo-read", "compat"])
def test_regression_files_give_clean_results(path, reader, compat):
    try:
        tags = zarvo.read(path, reader, compat=compat)
    except zarvo.Error as error:
        assert error.code in ((1, 2, 3, 4, -1, None) if compat else tuple(range(-11, 0)) + (None,))
        tags = error.tags
    assert isinstance(tags, zarvo.Tags)
    tags.to_dict()
    tags.pairs()
    for item in (tags if not compat else []):
        (item.group, item.name, item.text, item.data, item.offset, repr(item))
