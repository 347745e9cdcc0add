"""Type information of zarvo: the Exif items of photos and the ID3 tags and
MPEG audio properties of MP3 files."""

import datetime
import fractions
import os
from typing import Any, Dict, Iterable, Iterator, List, Literal, NamedTuple, Optional, Tuple, TypedDict, TypeVar, Union, overload

_Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
_ReaderName = Literal["exif", "tiff", "raf", "heif", "cr3", "png", "webp", "jxl", "id3"]
_Reader = Optional[_ReaderName]
_Value = Union[str, bytes]
_T = TypeVar("_T")
_Typed = Union[int, fractions.Fraction, float, str, bytes, datetime.datetime, Tuple[Any, ...], None]

__version__: str

class Status(NamedTuple):
    """What a read said about the file."""

    code: int
    system_error: int
    offset: Optional[int]
    message: str
    warnings: int

class Picture(NamedTuple):
    """A picture of an ID3v2 tag: the cover of Tags.common."""

    mime: str
    type: int
    description: str
    data: bytes

class Common(TypedDict, total=False):
    """Tags.common: the fields a file holds, each under one name."""

    make: str
    model: str
    lens: str
    taken_at: datetime.datetime
    position: Union[Tuple[float, float], Tuple[float, float, float]]
    width: int
    height: int
    orientation: int
    exposure_time: fractions.Fraction
    f_number: float
    iso: int
    focal_length: float
    title: str
    artists: Tuple[str, ...]
    album: str
    album_artist: str
    track: int
    track_total: int
    disc: int
    disc_total: int
    date: str
    genres: Tuple[str, ...]
    comment: str
    duration: float
    cover: Picture

class Item:
    """One item of a file read through ZarvoRead."""

    @property
    def group(self) -> str: ...
    @property
    def name(self) -> str: ...
    @property
    def tag(self) -> int: ...
    @property
    def type(self) -> int: ...
    @property
    def count(self) -> int: ...
    @property
    def text(self) -> Optional[str]: ...
    @property
    def data(self) -> Optional[bytes]: ...
    @property
    def offset(self) -> Optional[int]: ...
    @property
    def flags(self) -> int: ...
    @property
    def byte_order(self) -> Optional[Literal["little", "big"]]: ...
    @property
    def size(self) -> int: ...
    @property
    def value(self) -> _Typed: ...
    @property
    def print(self) -> Optional[str]: ...
    @property
    def not_read(self) -> bool: ...
    @property
    def estimated(self) -> bool: ...
    def __eq__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...

class Tags:
    """The items of one file, in the order the library delivered them.

    Read through ZarvoRead, iterating gives Items; read with compat=True,
    (name, value) pairs."""

    @property
    def path(self) -> Union[str, bytes]: ...
    @property
    def reader(self) -> Optional[_ReaderName]: ...
    @property
    def result(self) -> int: ...
    @property
    def compat(self) -> bool: ...
    @property
    def status(self) -> Status: ...
    @property
    def warnings(self) -> int: ...
    @property
    def thumbnail(self) -> Optional[bytes]: ...
    def __len__(self) -> int: ...
    # Items through ZarvoRead; (name, value) tuples with compat=True.
    def __iter__(self) -> Iterator[Union[Item, Tuple[str, _Value]]]: ...
    def pairs(self) -> List[Tuple[str, Optional[_Value]]]: ...
    def __getitem__(self, key: str) -> Optional[_Value]: ...
    def __contains__(self, key: object) -> bool: ...
    def value(self, name: str) -> _Typed: ...
    @property
    def common(self) -> Common: ...
    def common_json(self) -> str: ...
    @overload
    def get(self, key: str) -> Optional[_Value]: ...
    @overload
    def get(self, key: str, default: _T) -> Union[_Value, None, _T]: ...
    def getall(self, key: str) -> List[Optional[_Value]]: ...
    def names(self) -> List[str]: ...
    def text(self, frame_id: str) -> Optional[str]: ...
    def to_dict(self) -> Dict[str, Any]: ...
    def to_json(self) -> str: ...

class Error(OSError):
    """A file could not be read to its end."""

    code: Optional[int]
    message: str
    path: Union[str, bytes, None]
    tags: Optional[Tags]
    status: Status
    system_error: int
    offset: Optional[int]
    warnings: int
    def __init__(self, code: Optional[int], message: str, path: Union[str, bytes, None] = ..., tags: Optional[Tags] = ...) -> None: ...

class NotFoundError(Error, FileNotFoundError): ...
class IsDirectoryError(Error, IsADirectoryError): ...
class AccessError(Error, PermissionError): ...
class FormatError(Error): ...
class ReadError(Error): ...

class ReadMany(Iterator[Union[Tags, Error]]):
    """The iterator of read_many()."""

    def __iter__(self) -> "ReadMany": ...
    def __next__(self) -> Union[Tags, Error]: ...
    def close(self) -> None: ...

READERS: Tuple[_ReaderName, ...]

def decode_frame_text(frame_id: str, data: bytes) -> Optional[str]: ...
def read(path: _Path, reader: _Reader = None, *, compat: bool = False,
         max_value_bytes: Optional[int] = None) -> Tags: ...
def read_many(paths: Iterable[_Path], threads: Optional[int] = None, reader: _Reader = None, *,
              compat: bool = False, max_value_bytes: Optional[int] = None, batch: bool = False) -> ReadMany: ...
