// The pure parts of the Exif reader: value texts of directory entries, tag
// names and the integer form of a value text. They read no file and keep no
// state; the reader in Exif.cpp feeds them, and the internal tests call them
// directly (a decimal separator other than the locale's among them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Internal.h"

namespace zarvo::exif {

// TIFF 6.0 field types.
enum FieldType : uint16_t {
    kByte = 1,
    kAscii = 2,
    kShort = 3,
    kLong = 4,
    kRational = 5,
    kSByte = 6,
    kUndefined = 7,
    kSShort = 8,
    kSLong = 9,
    kSRational = 10,
    kFloat = 11,
    kDouble = 12,
};

// Bytes per element of a field type; 0 for a type outside 1 to 12.
size_t FieldElementSize(uint16_t type) noexcept;

// The text of a FLOAT or DOUBLE element: 15 significant digits at most,
// trailing zeros dropped, fixed notation for magnitudes from 0.0001 up to
// below 10^15 and "d.dddEp" otherwise; "INF", "-INF", "NAN"; separator
// between the integer and the fraction digits. A FLOAT is passed widened to
// double, which is exact.
std::string FormatFloatingText(double value, char separator);

// The value text of count elements of type stored at payload, which holds at
// least count * FieldElementSize(type) bytes in the file's byte order:
// elements in decimal joined by ";", rationals as "n/d", an ASCII payload as
// its bytes up to the first zero. A type outside 1 to 12 gives "".
std::string FormatPayloadText(uint16_t type, uint32_t count, const uint8_t* payload, ByteOrder order,
                              char separator);

// The name the host receives for a tag: the name of the tag table, or
// "Unknow:$" and the tag as four upper-case hexadecimal digits.
std::string ExifTagName(uint16_t tag);

// The thumbnail tags' value texts as numbers: true, with *value set, when
// the whole text is one decimal integer from -2147483648 to 2147483647, an
// optional leading '-' and one or more digits (leading zeros allowed).
// Anything else is refused: an empty text, blanks, a '+', separators,
// fractions, exponents, several values, rationals, a number out of range.
bool ParseDecimalInt32(const std::string& text, int32_t* value) noexcept;

}  // namespace zarvo::exif
