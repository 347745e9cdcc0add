"""The errors of zarvo: one class per kind of failure the library reports,
and the status of a read."""

import collections as _collections
import errno as _errno
import os as _os

Status = _collections.namedtuple("Status", "code system_error offset message warnings")
Status.__doc__ = """What a read said about the file: code (the library's result: 0, a
ZARVO_E_ code, or with compat=True a result of the seven exports),
system_error (the system's error number behind an opening or reading
failure, else 0), offset (the file offset where the failure, or else the
first warning, arose; None for none), message (what failed, or else the
first warning; "" when all went well) and warnings (damaged parts skipped
while the rest was read). With compat=True only code is known."""

# ZarvoRead's result codes, from Zarvo.h through the compiled part.
from ._zarvo import (E_ACCESS, E_DAMAGED, E_DIRECTORY, E_IO, E_LIMIT, E_NO_MEMORY, E_NOT_FILE, E_NOT_FOUND,
                     E_UNKNOWN_KIND)


class Error(OSError):
    """A file could not be read to its end.

    .code is the library's result (None when no reader fits the file or an
    item could not be kept), .message its text, .path the path as given,
    and .tags the Tags of the items delivered before the failure: the
    library reports them before it fails. .status is the read's Status;
    .system_error, .offset and .warnings are its members. .errno is the
    system's error number where there is one.
    """

    def __init__(self, code, message, path=None, tags=None):
        status = tags.status if tags is not None else Status(code, 0, None, "", 0)
        super().__init__(status.system_error or self._errno_value, message, path)
        self.code = code
        self.message = message
        self.path = path
        self.tags = tags
        self.status = status
        self.system_error = status.system_error
        self.offset = status.offset
        self.warnings = status.warnings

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
    """No such file (ZARVO_E_NOT_FOUND); with compat=True, result 1: no such
    file, or the name is a directory."""

    _errno_value = _errno.ENOENT


class IsDirectoryError(Error, IsADirectoryError):
    """The path names a directory (ZARVO_E_DIRECTORY)."""

    _errno_value = _errno.EISDIR


class AccessError(Error, PermissionError):
    """The system denied access to the file (ZARVO_E_ACCESS)."""

    _errno_value = _errno.EACCES


class FormatError(Error):
    """Not a kind of file the reader knows (ZARVO_E_UNKNOWN_KIND), or not a
    plain file (ZARVO_E_NOT_FILE: a device, pipe or socket); with
    compat=True, results 2, 3 and 4: not a JPEG file, no Exif segment, a
    bad Exif header. Code None: no reader fits the file (neither its first
    bytes nor its name say JPEG or MP3)."""


class ReadError(Error):
    """The file could not be read as its structure needs: damaged
    (ZARVO_E_DAMAGED, the items before the damage stand), a read that the
    system failed (ZARVO_E_IO), a limit of the library (ZARVO_E_LIMIT),
    memory run out (ZARVO_E_NO_MEMORY); with compat=True, result -1."""


_BY_COMPAT_CODE = {1: NotFoundError, 2: FormatError, 3: FormatError, 4: FormatError, -1: ReadError}
_BY_CODE = {
    E_NOT_FOUND: NotFoundError,
    E_DIRECTORY: IsDirectoryError,
    E_ACCESS: AccessError,
    E_NOT_FILE: FormatError,
    E_UNKNOWN_KIND: FormatError,
    E_IO: ReadError,
    E_DAMAGED: ReadError,
    E_LIMIT: ReadError,
    E_NO_MEMORY: ReadError,
}


def _error_for(code, message, path, tags):
    """The error of a failed read, as the compiled part reports it."""
    if code is None and tags is not None and tags.reader is None:
        cls = FormatError
    elif tags is not None and not tags.compat:
        cls = _BY_CODE.get(code, Error)
    else:
        cls = _BY_COMPAT_CODE.get(code, Error)
    return cls(code, message, path, tags)
