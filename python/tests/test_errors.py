"""The errors of zarvo.read: one class per kind of failure, each with the
library's code and message and the items delivered before the fault."""

import errno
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
        zarvo.read(path, reader)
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
        zarvo.read(tmp_path / "missing.jpg")
    assert caught.value.errno == errno.ENOENT
    with pytest.raises(zarvo.NotFoundError):
        zarvo.read(tmp_path)  # a directory


def test_thumbnail_past_the_end_keeps_the_entries(tmp_path):
    path = tmp_path / "cut.jpg"
    path.write_bytes(thumbnail_past_the_end())
    try:
        tags = zarvo.read(path)
    except zarvo.Error as error:
        tags = error.tags
    names = [name for name, _ in tags]
    assert names[:2] == ["Make", "Model"] and len(names) >= 23


@pytest.mark.parametrize("path", regression_files(), ids=lambda p: p.name)
@pytest.mark.parametrize("reader", [None, "exif", "id3"])
def test_regression_files_give_clean_results(path, reader):
    try:
        tags = zarvo.read(path, reader)
    except zarvo.Error as error:
        assert error.code in (1, 2, 3, 4, -1, None)
        tags = error.tags
    assert isinstance(tags, zarvo.Tags)
    tags.to_dict()
