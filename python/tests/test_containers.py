"""The containers of Exif besides JPEG through zarvo.read and read_many:
each found by its content whatever its name, Tags.reader naming it, the
readers forced by name; the kinds no reader reads refused with their kind;
compat=True reading JPEG and MP3 files only, as before."""

import pickle
import sys

import pytest

import zarvo
from conftest import ROOT

sys.path.insert(0, str(ROOT / "tests" / "support"))
import containers  # noqa: E402  (the builders the hosts' tests share)

CONTAINER_IDS = [kind for kind, *_ in containers.CONTAINERS]
UNREAD_IDS = [kind for kind, *_ in containers.UNREAD_KINDS]


@pytest.mark.parametrize("kind, name, content, reader", containers.CONTAINERS, ids=CONTAINER_IDS)
@pytest.mark.parametrize("named", [True, False], ids=["own-name", "misnamed"])
def test_each_container_by_its_content(tmp_path, kind, name, content, reader, named):
    path = tmp_path / (name if named else "misnamed.mp3")
    path.write_bytes(content)
    tags = zarvo.read(path)
    assert tags.reader == reader and not tags.compat
    assert [(item.group, item.name, item.text) for item in tags] == containers.TIFF_ITEMS
    assert tags["Model"] == "Model X" and tags.thumbnail is None
    assert zarvo.read(path, reader).reader == reader  # forced by its name: the same reading
    [many] = list(zarvo.read_many([path], threads=2))
    assert many == tags
    # The exports read JPEG and MP3 files only: with compat the file is
    # neither, or an MP3 by its name (read for ID3, a short one refused).
    try:
        old = zarvo.read(path, compat=True)
    except zarvo.Error as error:
        old = error.tags
        assert named == (error.code is None)
        if named:
            assert "neither a JPEG nor an MP3 file" in error.message
    assert old.reader == (None if named else "id3") and old.compat


@pytest.mark.parametrize("kind, name, content", containers.UNREAD_KINDS, ids=UNREAD_IDS)
def test_the_kinds_no_reader_reads_are_named(tmp_path, kind, name, content):
    path = tmp_path / name
    path.write_bytes(content)
    with pytest.raises(zarvo.FormatError) as caught:
        zarvo.read(path)
    error = caught.value
    assert error.code is None and error.tags.reader is None and len(error.tags) == 0
    assert error.message == ("a file of a kind the library does not read (%s); reader='exif' or 'id3' reads it "
                             "all the same" % kind)
    assert error.tags.to_dict()["message"] == error.message
    assert error.tags.kind == kind and pickle.loads(pickle.dumps(error.tags)).kind == kind
    with pytest.raises(zarvo.FormatError) as old:
        zarvo.read(path, compat=True)
    assert old.value.message == "neither a JPEG nor an MP3 file; reader='exif' or 'id3' reads it all the same"
    assert old.value.tags.kind is None


def test_the_thumbnail_of_a_heif_file(tmp_path):
    coded = bytes(range(40))
    path = tmp_path / "photo.heic"
    path.write_bytes(containers.heif(containers.tiff(), thumbnail=coded))
    tags = zarvo.read(path)
    assert tags.thumbnail == coded and tags["HEIF:ThumbnailImage"] == coded


def test_a_forced_container_reader_checks_the_first_bytes(tmp_path):
    path = tmp_path / "photo.tif"
    path.write_bytes(containers.tiff())
    for reader in ("png", "heif", "exif"):
        with pytest.raises(zarvo.FormatError) as caught:
            zarvo.read(path, reader)
        assert caught.value.code == -7 and caught.value.tags.reader == reader
    assert len(zarvo.read(path, "id3")) == 0  # a forced ID3 reader reads any file
