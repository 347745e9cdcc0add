"""zarvo: the ID3 tags of MP3 files and the Exif items of JPEG files.

    import zarvo
    tags = zarvo.read("photo.jpg")
    print(tags["Model"], len(tags.thumbnail or b""))

read() reads one file; read_many() reads many on native threads and yields
one Tags or zarvo.Error per path, in order. Tags iterates (name, value)
pairs: str for text, bytes for byte arrays (ID3v2 frames as stored, the
Exif thumbnail). Failures are zarvo.Error (an OSError): NotFoundError,
FormatError and ReadError, each with the items read before the fault.
"""

from ._errors import Error, FormatError, NotFoundError, ReadError, _error_for
from . import _zarvo
from ._zarvo import ReadMany, Tags, decode_frame_text, read, read_many

_zarvo._register_errors(_error_for)

__version__ = _zarvo.__version__

__all__ = ["Error", "FormatError", "NotFoundError", "ReadError", "ReadMany", "Tags", "decode_frame_text", "read", "read_many"]

for _name in __all__:
    try:
        globals()[_name].__module__ = __name__
    except (AttributeError, TypeError):
        pass
del _name
