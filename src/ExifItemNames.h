// The names of ZarvoRead's Exif items: exiftool's tag names, and for a tag
// outside the table exiftool's form for a tag it does not know, "Exif_0x"
// and four lower-case hexadecimal digits ("GPS_0x" in the GPS directory).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zarvo::exif {

// Which names a directory's tags have. GPS numbers its tags from 0 with
// names of their own; every other directory shares one table, in which
// only the image tags 0x0201 and 0x0202 change their names: the thumbnail's
// offset and length in IFD1, another image's anywhere else, as exiftool
// names them in a JPEG.
enum class TagNames { Thumbnail, Image, Gps };

// How many tags a directory with these names names from the table; every
// other tag has the unknown form.
size_t KnownNameCount(TagNames names) noexcept;

// The name of a tag, held in the object itself, so that naming an entry
// obtains no memory.
class ItemNameText {
public:
    ItemNameText(uint16_t tag, TagNames names) noexcept;
    const char* c_str() const noexcept { return known_ != nullptr ? known_ : unknown_; }

private:
    const char* known_ = nullptr;
    char unknown_[12] = {};  // "Exif_0x", four digits and the zero
};

}  // namespace zarvo::exif
