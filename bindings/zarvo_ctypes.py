"""Zarvo through ctypes: the exports of Zarvo.dll (libzarvo.so on Linux),
the callback type and the value forms, as Zarvo.h declares them.

    import zarvo_ctypes
    for name, value in zarvo_ctypes.exif_items("photo.jpg"):
        print(name, value)          # str for a text value, bytes for a byte array

The library is looked for in ZARVO_LIBRARY (a path) when it is set, else
beside this file, else on the system's search path. Every export and the
callback are cdecl (ctypes.CDLL, ctypes.CFUNCTYPE). The callback gets the
item's name, its value as a VARIANT passed by value (16 bytes) and the user
value: 64-bit for EnumID3Tags, 32-bit (sign-extended) for EnumExifTags. A
value belongs to the library and is valid only during the callback: copy it
there (Variant.text(), Variant.bytes()).

Run as a program, `python3 zarvo_ctypes.py FILE` prints every item of FILE,
as examples/host.c does.
"""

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

ON_WINDOWS = sys.platform == "win32"


class Variant(ctypes.Structure):
    """OLE Automation's VARIANT: the type, three reserved words, then 8 bytes
    whose low bytes hold the BSTR or SAFEARRAY pointer. 16 bytes on 32 and 64
    bits (a pointer field at offset 8 would make it 12 on 32-bit), and of
    integers only, so that ctypes passes it by value as C does."""

    _fields_ = [
        ("vt", ctypes.c_uint16),
        ("wReserved1", ctypes.c_uint16),
        ("wReserved2", ctypes.c_uint16),
        ("wReserved3", ctypes.c_uint16),
        ("data", ctypes.c_uint64),
    ]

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


assert ctypes.sizeof(Variant) == 16

TagEnumCallback = ctypes.CFUNCTYPE(ctypes.c_ubyte, ctypes.c_char_p, Variant, ctypes.c_int64)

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
