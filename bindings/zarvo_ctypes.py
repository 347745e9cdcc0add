"""Zarvo through ctypes: the exports of Zarvo.dll (libzarvo.so on Linux),
the callback types, the value forms and ZarvoRead's records, as Zarvo.h
declares them.

    import zarvo_ctypes
    for item in zarvo_ctypes.read_items("photo.jpg"):      # ZarvoRead
        print(item.group, item.name, item.value)  # str text, bytes, or None
    for name, value in zarvo_ctypes.exif_items("photo.jpg"):  # EnumExifTags
        print(name, value)          # str for a text value, bytes for a byte array

The library is looked for in ZARVO_LIBRARY (a path) when it is set, else
beside this file, else on the system's search path. Every export and the
callback are cdecl (ctypes.CDLL, ctypes.CFUNCTYPE). The callback gets the
item's name, its value as a VARIANT passed by value (16 bytes; 24 in a
64-bit Windows process) and the user
value: 64-bit for EnumID3Tags, 32-bit (sign-extended) for EnumExifTags. A
value belongs to the library and is valid only during the callback: copy it
there (Variant.text(), Variant.bytes()).

ZarvoRead takes the path as UTF-8 on every platform and hands each item to
a ZarvoItemCallback as a pointer to a ZarvoItem, valid during the callback
only; ZarvoMessage gives the message of its result codes. read_items() wraps
both.

Run as a program, `python3 zarvo_ctypes.py FILE` prints every item of FILE,
as examples/host.c does.
"""

import collections
import ctypes
import os
import sys

OK = 0
NO_FILE = 1
NOT_JPEG = 2
NO_EXIF = 3
BAD_EXIF_HEADER = 4
ERROR = -1

VT_BSTR = 8
VT_UI1 = 17
VT_ARRAY = 0x2000

# ZarvoRead's result codes: 0 or one of these (ZARVO_E_* of Zarvo.h).
E_ARGUMENT = -1
E_NOT_FOUND = -2
E_DIRECTORY = -3
E_ACCESS = -4
E_NOT_FILE = -5
E_IO = -6
E_UNKNOWN_KIND = -7
E_DAMAGED = -8
E_LIMIT = -9
E_NO_MEMORY = -10
E_CALLBACK = -11

# ZarvoOptions.reader
READER_AUTO = 0
READER_EXIF = 1
READER_ID3 = 2

# ZarvoItem.byte_order
ORDER_NONE = 0
ORDER_LITTLE = 1
ORDER_BIG = 2

# ZarvoItem.flags: the low 16 bits are an ID3v2 frame's flag bytes as stored.
ITEM_FRAME_FLAGS = 0x0000FFFF
ITEM_NOT_READ = 0x00010000
ITEM_ENCRYPTED = 0x00020000
ITEM_INFLATED = 0x00040000
ITEM_UNSYNCHRONISED = 0x00080000

ALL_VALUE_BYTES = (1 << 64) - 1     # max_value_bytes that reads every value
MAX_INFLATED_BYTES = 64 * 1024 * 1024

ON_WINDOWS = sys.platform == "win32"


def variant_fields(windows64):
    """The fields of VARIANT: 16 bytes, or 24 in a 64-bit Windows process."""
    fields = [
        ("vt", ctypes.c_uint16),
        ("wReserved1", ctypes.c_uint16),
        ("wReserved2", ctypes.c_uint16),
        ("wReserved3", ctypes.c_uint16),
        ("data", ctypes.c_uint64),
    ]
    return fields + [("record_info", ctypes.c_uint64)] if windows64 else fields


class Variant(ctypes.Structure):
    """OLE Automation's VARIANT: the type, three reserved words, then 8 bytes
    whose low bytes hold the BSTR or SAFEARRAY pointer (a pointer field at
    offset 8 would make it 12 on 32-bit), and of integers only, so that
    ctypes passes it by value as C does. 16 bytes, but 24 in a 64-bit
    Windows process, whose union also holds a record's two pointers
    (variant_fields)."""

    _fields_ = variant_fields(ON_WINDOWS and ctypes.sizeof(ctypes.c_void_p) == 8)

    @property
    def pointer(self):
        """The BSTR or SAFEARRAY pointer (the low bytes of the data word)."""
        return self.data & ((1 << (8 * ctypes.sizeof(ctypes.c_void_p))) - 1)

    def is_text(self):
        return self.vt == VT_BSTR

    def is_bytes(self):
        return self.vt == (VT_ARRAY | VT_UI1) and self.pointer != 0

    def text(self):
        """A copy of a text value's text ("" for the empty text's null BSTR)."""
        if not self.is_text():
            raise TypeError("not a text value")
        units = _ole().SysStringLen(self.pointer)
        if units == 0:
            return ""
        raw = ctypes.string_at(self.pointer, 2 * units)
        return raw.decode("utf-16-le", errors="surrogatepass")

    def bytes(self):
        """A copy of a byte-array value's bytes."""
        if not self.is_bytes():
            raise TypeError("not a byte-array value")
        ole = _ole()
        lower, upper = ctypes.c_int32(), ctypes.c_int32()
        if ole.SafeArrayGetLBound(self.pointer, 1, ctypes.byref(lower)) < 0 or \
                ole.SafeArrayGetUBound(self.pointer, 1, ctypes.byref(upper)) < 0:
            raise OSError("the array's bounds cannot be read")
        count = upper.value - lower.value + 1
        if count <= 0:
            return b""
        # A balanced lock of our own, as the library allows during the callback.
        data = ctypes.c_void_p()
        if ole.SafeArrayAccessData(self.pointer, ctypes.byref(data)) < 0:
            raise OSError("the array cannot be read")
        try:
            return ctypes.string_at(data.value, count)
        finally:
            ole.SafeArrayUnaccessData(self.pointer)

    def value(self):
        """The value as str or bytes."""
        return self.text() if self.is_text() else self.bytes()


assert ctypes.sizeof(Variant) == (24 if ON_WINDOWS and ctypes.sizeof(ctypes.c_void_p) == 8 else 16)

TagEnumCallback = ctypes.CFUNCTYPE(ctypes.c_ubyte, ctypes.c_char_p, Variant, ctypes.c_int64)


class ZarvoOptions(ctypes.Structure):
    """The options of one ZarvoRead call: size is sizeof(ZarvoOptions)
    (options() fills it in). 16 bytes on 32 and 64 bits."""

    _fields_ = [
        ("size", ctypes.c_uint32),
        ("reader", ctypes.c_int32),
        ("max_value_bytes", ctypes.c_uint64),
    ]


class ZarvoItem(ctypes.Structure):
    """One item, valid only during the callback. The pointers are read as
    raw addresses: Item.of() copies what they point to. 80 bytes on 64 bits,
    72 on 32-bit Windows (the 64-bit members 8-aligned there too)."""

    _fields_ = [
        ("size", ctypes.c_uint32),
        ("flags", ctypes.c_uint32),
        ("group", ctypes.c_void_p),
        ("name", ctypes.c_void_p),
        ("tag", ctypes.c_uint32),
        ("type", ctypes.c_uint16),
        ("byte_order", ctypes.c_uint16),
        ("count", ctypes.c_uint32),
        ("reserved", ctypes.c_uint32),
        ("data", ctypes.c_void_p),
        ("data_size", ctypes.c_uint64),
        ("offset", ctypes.c_int64),
        ("text", ctypes.c_void_p),
        ("text_size", ctypes.c_uint64),
    ]


class ZarvoStatus(ctypes.Structure):
    """What became of a ZarvoRead call: size is sizeof(ZarvoStatus) before
    the call (new_status() fills it in). 280 bytes on 32 and 64 bits."""

    _fields_ = [
        ("size", ctypes.c_uint32),
        ("code", ctypes.c_int32),
        ("system_error", ctypes.c_int32),
        ("warnings", ctypes.c_uint32),
        ("offset", ctypes.c_int64),
        ("message", ctypes.c_char * 256),
    ]


ZarvoItemCallback = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(ZarvoItem), ctypes.c_void_p)


def options(reader=READER_AUTO, max_value_bytes=None):
    """A ZarvoOptions: the reader, and the largest byte value to read (None:
    every value)."""
    limit = ALL_VALUE_BYTES if max_value_bytes is None else max_value_bytes
    return ZarvoOptions(ctypes.sizeof(ZarvoOptions), reader, limit)


def new_status():
    """A ZarvoStatus with its size set, for ZarvoRead to fill in."""
    return ZarvoStatus(size=ctypes.sizeof(ZarvoStatus))


def _utf8(address, size=None):
    """The UTF-8 text at the address (size bytes, else up to its zero);
    None for a null pointer."""
    if not address:
        return None
    raw = ctypes.string_at(address) if size is None else ctypes.string_at(address, size)
    return raw.decode("utf-8", "surrogateescape")


class Item(collections.namedtuple("Item", "group name text data tag type count byte_order flags offset data_size")):
    """A copy of a ZarvoItem: group and name as str, text as str or None
    (items without a text), data as bytes or None (ITEM_NOT_READ: over
    max_value_bytes, data_size still says how large), and the numbers as
    the library gives them."""

    __slots__ = ()

    @classmethod
    def of(cls, item):
        """A copy of the ZarvoItem the callback was given (item.contents)."""
        if item.flags & ITEM_NOT_READ:
            data = None
        else:
            data = ctypes.string_at(item.data, item.data_size) if item.data_size else b""
        return cls(_utf8(item.group), _utf8(item.name), _utf8(item.text, item.text_size), data,
                   item.tag, item.type, item.count, item.byte_order, item.flags, item.offset, item.data_size)

    @property
    def value(self):
        """The text where the item has one, else the bytes (None when not read)."""
        return self.text if self.text is not None else self.data


class ReadError(OSError):
    """A negative result of ZarvoRead. errno is the ZARVO_E_ code, strerror
    ZarvoMessage's text, filename the path; detail is the status message
    (what failed, in the library's words), system_error the system's error
    number behind it (0 for none) and offset the file offset concerned (-1
    for none)."""

    def __init__(self, status, path):
        super().__init__(status.code, read_message(status.code), path)
        self.detail = status.message.decode("utf-8", "surrogateescape")
        self.system_error = status.system_error
        self.offset = status.offset

    def __str__(self):
        return "%s (%s)" % (super().__str__(), self.detail) if self.detail else super().__str__()


_library = None
_ole_library = None


def _library_path():
    named = os.environ.get("ZARVO_LIBRARY")
    if named:
        return named
    leaf = "Zarvo.dll" if ON_WINDOWS else "libzarvo.so"
    beside = os.path.join(os.path.dirname(os.path.abspath(__file__)), leaf)
    if os.path.exists(beside):
        return beside
    return leaf if ON_WINDOWS else "libzarvo.so.0"


def library():
    """The loaded library, its exports declared."""
    global _library
    if _library is None:
        lib = ctypes.CDLL(_library_path())
        lib.EnumID3Tags.argtypes = [ctypes.c_char_p, TagEnumCallback, ctypes.c_int64]
        lib.EnumID3Tags.restype = ctypes.c_int32
        lib.EnumExifTags.argtypes = [ctypes.c_char_p, TagEnumCallback, ctypes.c_int32]
        lib.EnumExifTags.restype = ctypes.c_int32
        lib.ErrCodeToString.argtypes = [ctypes.c_int32, ctypes.c_char_p, ctypes.c_int32]
        lib.ErrCodeToString.restype = None
        lib.SynSafeToNormal.argtypes = [ctypes.c_void_p, ctypes.c_uint8]
        lib.NormalToSynSafe.argtypes = [ctypes.c_void_p, ctypes.c_uint8]
        lib.MotoIntelRev.argtypes = [ctypes.c_void_p, ctypes.c_uint16]
        lib.Utf16Rev.argtypes = [ctypes.c_void_p]
        for utility in (lib.SynSafeToNormal, lib.NormalToSynSafe, lib.MotoIntelRev, lib.Utf16Rev):
            utility.restype = None
        lib.ZarvoRead.argtypes = [ctypes.c_char_p, ctypes.POINTER(ZarvoOptions), ZarvoItemCallback, ctypes.c_void_p,
                                  ctypes.POINTER(ZarvoStatus)]
        lib.ZarvoRead.restype = ctypes.c_int32
        lib.ZarvoMessage.argtypes = [ctypes.c_int32]
        lib.ZarvoMessage.restype = ctypes.c_char_p
        _library = lib
    return _library


def _ole():
    """The OLE Automation functions: oleaut32's (stdcall) on Windows, the
    library's own elsewhere."""
    global _ole_library
    if _ole_library is None:
        ole = ctypes.WinDLL("oleaut32") if ON_WINDOWS else library()
        ole.SysStringLen.argtypes = [ctypes.c_void_p]
        ole.SysStringLen.restype = ctypes.c_uint32
        for bound in (ole.SafeArrayGetLBound, ole.SafeArrayGetUBound):
            bound.argtypes = [ctypes.c_void_p, ctypes.c_uint32, ctypes.POINTER(ctypes.c_int32)]
            bound.restype = ctypes.c_int32
        ole.SafeArrayAccessData.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p)]
        ole.SafeArrayAccessData.restype = ctypes.c_int32
        ole.SafeArrayUnaccessData.argtypes = [ctypes.c_void_p]
        ole.SafeArrayUnaccessData.restype = ctypes.c_int32
        _ole_library = ole
    return _ole_library


def message(code):
    """The English message of a result code."""
    buffer = ctypes.create_string_buffer(64)
    library().ErrCodeToString(code, buffer, 63)
    return buffer.value.decode("ascii")


def read_message(code):
    """The English message of a ZarvoRead result code ("" for 0)."""
    return library().ZarvoMessage(code).decode("utf-8")


def utf8_path(path):
    """The path as ZarvoRead takes it: UTF-8 on every platform (a name that
    is not valid in the file system's encoding keeps its bytes)."""
    path = os.fspath(path)
    if isinstance(path, bytes):
        return path
    return path.encode("utf-8", "surrogatepass" if ON_WINDOWS else "surrogateescape")


def read(path, on_item, reader=READER_AUTO, max_value_bytes=None):
    """Reads the file through ZarvoRead, calling on_item(Item) for every
    item; it answers True to go on. Returns the ZarvoStatus: code 0 or a
    ZARVO_E_ code, the warnings, offset and message. An exception raised by
    on_item stops the reading (the callback answers stop) and is raised
    again here."""
    raised = []

    def callback(item, _user):
        try:
            return 1 if on_item(Item.of(item.contents)) else 0
        except BaseException as error:  # noqa: B902 - carried to the caller
            raised.append(error)
            return 0

    function = ZarvoItemCallback(callback)  # alive until the call returns
    status = new_status()
    chosen = options(reader, max_value_bytes)
    library().ZarvoRead(utf8_path(path), ctypes.byref(chosen), function, None, ctypes.byref(status))
    if raised:
        raise raised[0]
    return status


def read_items(path, reader=READER_AUTO, max_value_bytes=None):
    """Yields the Item records of a file read through ZarvoRead, then raises
    ReadError when the result was negative (the items before a damage
    stand). The whole file is read at the first next(). A file without
    metadata yields nothing."""
    items = []
    status = read(path, lambda item: items.append(item) or True, reader, max_value_bytes)
    yield from items
    if status.code < 0:
        raise ReadError(status, os.fspath(path))


def _file_name(path):
    """The 8-bit name the library takes: the file system's encoding, which on
    Windows is the ANSI code page."""
    return os.fsencode(path) if not ON_WINDOWS else os.fspath(path).encode("mbcs")


def enumerate_tags(path, on_item, exif):
    """Calls on_item(name, variant) for every item; it answers True to go on.
    Returns the result code. An exception raised by on_item stops the
    enumeration (the callback answers stop) and is raised again here."""
    raised = []

    def callback(name, variant, _user):
        try:
            return 1 if on_item(name.decode("mbcs" if ON_WINDOWS else "cp1252", errors="replace"), variant) else 0
        except BaseException as error:  # noqa: B902 - carried to the caller
            raised.append(error)
            return 0

    function = TagEnumCallback(callback)  # alive until the call returns
    enum = library().EnumExifTags if exif else library().EnumID3Tags
    result = enum(_file_name(path), function, 0)
    if raised:
        raise raised[0]
    return result


def _items(path, exif):
    items = []
    result = enumerate_tags(path, lambda name, variant: items.append((name, variant.value())) or True, exif)
    if result != OK:
        raise OSError(result, message(result), os.fspath(path))
    return items


def id3_items(path):
    """The ID3 items of an MP3 file as (name, str or bytes) pairs; OSError
    with the result code when the enumeration fails."""
    return _items(path, exif=False)


def exif_items(path):
    """The Exif items of a JPEG file as (name, str or bytes) pairs; OSError
    with the result code when the enumeration fails."""
    return _items(path, exif=True)


def starts_like_jpeg(path):
    """True when the file starts with FF D8, the JPEG start-of-image marker:
    the rule the examples use to choose the reader."""
    try:
        with open(path, "rb") as file:
            return file.read(2) == b"\xff\xd8"
    except OSError:
        return False


def _item_line(name, value, shown=16):
    if isinstance(value, str):
        return "%s: %s" % (name, value)
    line = "%s: <%d bytes>" % (name, len(value))
    line += "".join(" %02X" % byte for byte in value[:shown])
    return line + (" ..." if len(value) > shown else "")


def main(argv):
    if len(argv) != 2:
        print("usage: zarvo_ctypes.py FILE", file=sys.stderr)
        return 2
    out = sys.stdout.buffer
    result = enumerate_tags(
        argv[1],
        lambda name, variant: out.write((_item_line(name, variant.value()) + "\n").encode("utf-8", "surrogatepass")),
        exif=starts_like_jpeg(argv[1]))
    out.flush()
    if result != OK:
        print("%s: %s (result %d)" % (argv[1], message(result), result), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
