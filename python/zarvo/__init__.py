"""zarvo: the Exif items of photos (JPEG, TIFF and the RAW formats on it,
RAF, HEIF/HEIC/AVIF, CR3, PNG, WebP, JPEG XL) and the ID3 tags and MPEG
audio properties of MP3 files.

    import zarvo
    tags = zarvo.read("photo.jpg")
    print(tags["Model"], tags["IFD1:XResolution"], len(tags.thumbnail or b""))

read() reads one file; read_many() reads many on native threads and yields
one Tags or zarvo.Error per path, in order. Both read through ZarvoRead:
a Tags iterates Item records (group, name, tag, type, count, text, data,
offset, ...) and pairs() gives (name, value) pairs, value the text or the
bytes. compat=True reads through the seven exports, and the Tags then
iterates (name, value) pairs as zarvo 0.1 did. Failures are zarvo.Error
(an OSError): NotFoundError, IsDirectoryError, AccessError, FormatError and
ReadError, each with the items read before the fault and the read's Status.
READERS names the readers reader= forces ("exif" is JPEG's; compat=True
knows "exif" and "id3" only).
"""

from ._errors import (AccessError, Error, FormatError, IsDirectoryError, NotFoundError, ReadError, Status,
                      _error_for)
from . import _zarvo
from ._zarvo import READERS, Item, ReadMany, Tags, decode_frame_text, read, read_many

_zarvo._register_errors(_error_for)
_zarvo._register_status(Status)

__version__ = _zarvo.__version__

__all__ = ["AccessError", "Error", "FormatError", "IsDirectoryError", "Item", "NotFoundError", "READERS", "ReadError",
           "ReadMany", "Status", "Tags", "decode_frame_text", "read", "read_many"]

for _name in __all__:
    try:
        globals()[_name].__module__ = __name__
    except (AttributeError, TypeError):
        pass
del _name
