"""The objects of the values read for people that are made in Python."""

from typing import NamedTuple


class Picture(NamedTuple):
    """A picture of an ID3v2 tag (APIC, or PIC of ID3v2.2): the cover of
    Tags.common. type is the picture type (3: the front cover)."""

    mime: str
    type: int
    description: str
    data: bytes
