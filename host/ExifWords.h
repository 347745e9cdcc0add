// Words for the coded values of the common Exif tags, as exiftool prints
// them (its PrintConv tables of Image::ExifTool::Exif, version 12.57). The
// tables are data, in ExifWords.cpp.
#ifndef ZARVO_HOST_EXIF_WORDS_H
#define ZARVO_HOST_EXIF_WORDS_H

#include <cstdint>
#include <optional>
#include <string>

#include "Value.h"

namespace zhost {

// Whether tag (of any Exif directory but GPS) has a table of words.
bool HasExifWords(uint32_t tag);

// The word of value for tag: the table's word; for a number the table
// lacks, "Unknown (N)" ("Unknown (0xN)" for Flash and ColorSpace, which
// exiftool shows in hexadecimal); for a list, "Unknown (a b ...)", as
// exiftool looks up the whole value. Nothing for a tag without a table or
// a value that is not a whole number or a list of them.
std::optional<std::string> ExifWord(uint32_t tag, const Value& value);

// ComponentsConfiguration's bytes as exiftool prints them: "Y, Cb, Cr, -",
// "Err (N)" for a byte outside the table.
std::string ComponentsWords(const Value& value);

}  // namespace zhost

#endif  // ZARVO_HOST_EXIF_WORDS_H
