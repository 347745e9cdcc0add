"""The errors of zarvo: one class per kind of failure the library reports."""

import errno as _errno
import os as _os


class Error(OSError):
    """A file could not be read to its end.

    .code is the library's result (None when no reader fits the file or an
    item could not be kept), .message its text (ErrCodeToString), .path the
    path as given, and .tags the Tags of the items delivered before the
    failure: the library reports them before it fails.
    """

    def __init__(self, code, message, path=None, tags=None):
        super().__init__(self._errno_value, message, path)
        self.code = code
        self.message = message
        self.path = path
        self.tags = tags

    _errno_value = None

    def __str__(self):
        where = f"{_os.fsdecode(self.path)}: " if self.path is not None else ""
        result = f" (result {self.code})" if self.code is not None else ""
        return f"{where}{self.message}{result}"

    def __repr__(self):
        return f"{type(self).__name__}({self.code!r}, {self.message!r}, {self.path!r})"

    def __reduce__(self):
        return (type(self), (self.code, self.message, self.path, self.tags))


class NotFoundError(Error, FileNotFoundError):
    """Result 1: no such file, or the name is a directory."""

    _errno_value = _errno.ENOENT


class FormatError(Error):
    """Results 2, 3 and 4: not a JPEG file, no Exif segment, a bad Exif
    header; and code None: no reader fits the file (neither its first bytes
    nor its name say JPEG or MP3)."""


class ReadError(Error):
    """Result -1: the file could not be read as its structure needs (it ends
    early, a size reaches past its end, memory ran out)."""


_BY_CODE = {1: NotFoundError, 2: FormatError, 3: FormatError, 4: FormatError, -1: ReadError}


def _error_for(code, message, path, tags):
    """The error of a failed read, as the compiled part reports it."""
    if code is None and tags is not None and tags.reader is None:
        cls = FormatError
    else:
        cls = _BY_CODE.get(code, Error)
    return cls(code, message, path, tags)
