"""zarvo.read_many: the results of read, in order, on native threads, with
bad files among good ones, and a bounded look-ahead into the paths."""

import itertools
import os
import pathlib

import pytest

import zarvo
from conftest import REGRESSIONS, SAMPLE_FILES, SAMPLES, corpus_files


def outcome(result):
    """What a result says, comparable between read and read_many."""
    if isinstance(result, zarvo.Error):
        return (type(result), result.code, result.message, result.path, result.tags)
    return (zarvo.Tags, result)


def read_outcome(path, reader=None, compat=False):
    try:
        return outcome(zarvo.read(path, reader, compat=compat))
    except zarvo.Error as error:
        return outcome(error)


def mixed_paths(tmp_path):
    notes = tmp_path / "notes.txt"
    notes.write_bytes(b"neither a photo nor a song\n" * 10)
    bad = [tmp_path / "missing.mp3", tmp_path, notes, SAMPLES / "make-sample-jpeg.sh"]
    good = SAMPLE_FILES + corpus_files() + sorted(REGRESSIONS.glob("*.jpg"))
    paths = []
    for i, path in enumerate(good * 3):
        paths.append(path)
        paths.append(bad[i % len(bad)])
    # Every form of path Python programs use.
    forms = [str, os.fsencode, pathlib.Path]
    return [forms[i % len(forms)](p) for i, p in enumerate(paths)]


@pytest.mark.parametrize("compat", [False, True], ids=["zarvo-read", "compat"])
@pytest.mark.parametrize("reader", [None, "exif", "id3"])
def test_same_results_as_read_in_order(tmp_path, reader, compat):
    paths = mixed_paths(tmp_path)
    results = list(zarvo.read_many(paths, threads=8, reader=reader, compat=compat))
    assert len(results) == len(paths)
    assert [outcome(r) for r in results] == [read_outcome(p, reader, compat) for p in paths]
    assert all((r.tags if isinstance(r, zarvo.Error) else r).compat == compat for r in results)
    assert any(isinstance(r, zarvo.Error) for r in results)
    assert any(isinstance(r, zarvo.Tags) for r in results)


@pytest.mark.parametrize("compat", [False, True], ids=["zarvo-read", "compat"])
@pytest.mark.parametrize("threads", [1, 2, 15, None])
def test_thread_counts(threads, compat):
    paths = SAMPLE_FILES * 20
    assert list(zarvo.read_many(paths, threads=threads, compat=compat)) == [zarvo.read(p, compat=compat) for p in paths]


def test_bounded_look_ahead_into_an_endless_iterator():
    taken = 0

    def endless():
        nonlocal taken
        for path in itertools.cycle(SAMPLE_FILES):
            taken += 1
            yield path

    results = zarvo.read_many(endless(), threads=4)
    for handed_out in range(1, 2001):
        next(results)
        assert taken - handed_out <= 4 * 64
    results.close()
    with pytest.raises(StopIteration):
        next(results)


@pytest.mark.parametrize("held_bytes", [0, 100_000])
def test_memory_bound_holds_the_threads_back_without_stopping_them(held_bytes):
    # With no memory for results waiting, only the next one is read at a
    # time; the run must still end, in order.
    paths = SAMPLE_FILES * 50
    results = list(zarvo.read_many(paths, threads=8, _held_bytes=held_bytes))
    assert results == [zarvo.read(p) for p in paths]


def test_abandoned_run_stops_its_threads():
    for _ in range(20):
        results = zarvo.read_many(itertools.cycle(SAMPLE_FILES), threads=8)
        next(results)
        del results  # joins the threads; must neither hang nor crash


def test_failing_iterator_raises_after_the_results_before_it():
    def paths():
        yield from SAMPLE_FILES
        raise RuntimeError("listing failed")

    results = zarvo.read_many(paths(), threads=4)
    assert [r.reader for r in itertools.islice(results, 2)] == ["exif", "id3"]
    with pytest.raises(RuntimeError, match="listing failed"):
        next(results)
    with pytest.raises(StopIteration):
        next(results)


@pytest.mark.parametrize("bad, error", [(None, TypeError), (42, TypeError), ("a\0b.jpg", ValueError)])
def test_what_is_not_a_path_is_raised_at_its_place(bad, error):
    results = zarvo.read_many([SAMPLE_FILES[0], bad, SAMPLE_FILES[1]], threads=2)
    assert next(results).reader == "exif"
    with pytest.raises(error):
        next(results)
    assert next(results).reader == "id3"  # the run goes on
    with pytest.raises(StopIteration):
        next(results)


@pytest.mark.parametrize("one_path", [str(SAMPLE_FILES[0]), os.fsencode(SAMPLE_FILES[0])])
@pytest.mark.parametrize("compat", [False, True])
def test_a_single_path_is_not_an_iterable_of_paths(one_path, compat):
    # Iterated, a str would be read as one path a character.
    with pytest.raises(TypeError, match="iterable of paths"):
        zarvo.read_many(one_path, compat=compat)


@pytest.mark.parametrize("batch", [False, True])
def test_files_of_neither_kind_keep_their_place(tmp_path, batch):
    # Through the package's threads or the library's batch, a file that no
    # reader fits is not read, and the files after it keep their order.
    other = tmp_path / "notes.txt"
    other.write_bytes(b"neither a JPEG nor an MP3")
    paths = [SAMPLE_FILES[0], str(other), SAMPLE_FILES[1]] * 40
    results = list(zarvo.read_many(paths, threads=4, batch=batch))
    for path, result in zip(paths, results):
        if path == str(other):
            assert isinstance(result, zarvo.FormatError) and result.filename == path
        else:
            assert result == zarvo.read(path)
    assert len(results) == len(paths)


@pytest.mark.parametrize("threads", [0, -1])
def test_bad_thread_count(threads):
    with pytest.raises(ValueError):
        zarvo.read_many(SAMPLE_FILES, threads=threads)


def test_bad_reader():
    with pytest.raises(ValueError):
        zarvo.read_many(SAMPLE_FILES, reader="gif")
    with pytest.raises(ValueError):
        zarvo.read_many(SAMPLE_FILES, reader="tiff", compat=True)  # the exports read JPEG and MP3 only


def test_empty():
    assert list(zarvo.read_many([])) == []


def test_the_batch_reads_through_zarvoread_only():
    with pytest.raises(ValueError, match="batch=True"):
        zarvo.read_many(SAMPLE_FILES, compat=True, batch=True)


def test_batches_side_by_side_with_a_slow_consumer_end_in_order():
    # Several batches run side by side; with a slow consumer the quick ones
    # fill the window while another holds the next result and asks for
    # paths: the run must still go on to the end, in order.
    import faulthandler
    import time
    paths = SAMPLE_FILES * (4000 // len(SAMPLE_FILES) + 1)
    expected = {p: zarvo.read(p) for p in SAMPLE_FILES}
    faulthandler.dump_traceback_later(120, exit=True)
    try:
        for i, result in enumerate(zarvo.read_many(paths, threads=15, batch=True)):
            assert result == expected[paths[i]]
            if i % 8 == 0:
                time.sleep(0.001)
        assert i == len(paths) - 1
    finally:
        faulthandler.cancel_dump_traceback_later()


@pytest.mark.parametrize("batch, held_bytes", [(False, None), (False, 0), (False, 100_000), (True, None)])
def test_results_done_ahead_of_the_consumer_keep_their_places(batch, held_bytes):
    # A consumer that comes back once the threads have read ahead takes many
    # results done in a row at once: paths that are no paths among them are
    # still raised at their places, every result stays in order, and the
    # threads go on reading after each such run.
    import time
    paths = [SAMPLE_FILES[0], None, SAMPLE_FILES[1], "a\0b.jpg"] * 60
    expected = {p: zarvo.read(p) for p in SAMPLE_FILES}
    options = {} if held_bytes is None else {"_held_bytes": held_bytes}
    results = zarvo.read_many(paths, threads=4, batch=batch, **options)
    taken = 0
    for place, path in enumerate(paths):
        if place % 50 == 1:
            time.sleep(0.05)  # lets the threads read up to the window's end
        if path is None:
            with pytest.raises(TypeError):
                next(results)
        elif "\0" in str(path):
            with pytest.raises(ValueError):
                next(results)
        else:
            assert next(results) == expected[path]
        taken += 1
    with pytest.raises(StopIteration):
        next(results)
    assert taken == len(paths)
