// The pure parts of the Exif reader: value texts of directory entries, tag
// names and the integer form of a value text. They read no file and keep no
// state; the reader in Exif.cpp feeds them, and the internal tests call them
// directly (a decimal separator other than the locale's among them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Internal.h"
#include "Values.h"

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

// The tags that both readers treat apart from the others.
constexpr uint16_t kTagThumbnailOffset = 0x0201;
constexpr uint16_t kTagThumbnailLength = 0x0202;
constexpr uint16_t kTagExifDirectory = 0x8769;
constexpr uint16_t kTagGpsDirectory = 0x8825;
constexpr uint16_t kTagInteropDirectory = 0xA005;

// Bytes of one directory entry: tag, type, count and 4 bytes of value or
// offset.
constexpr int64_t kEntrySize = 12;

// How many directory pointers may be followed one inside another.
constexpr int kMaxNestingDepth = 8;

// Bytes per element of a field type; 0 for a type outside 1 to 12.
constexpr size_t FieldElementSize(uint16_t type) noexcept {
    switch (type) {
    case kByte: case kAscii: case kSByte: case kUndefined: return 1;
    case kShort: case kSShort: return 2;
    case kLong: case kSLong: case kFloat: return 4;
    case kRational: case kSRational: case kDouble: return 8;
    default: return 0;
    }
}

// The longest text of one FLOAT or DOUBLE element: "-d.ddddddddddddddE-ddd".
constexpr size_t kFloatingTextCapacity = 24;

// The text of a FLOAT or DOUBLE element: 15 significant digits at most,
// trailing zeros dropped, fixed notation for magnitudes from 0.0001 up to
// below 10^15 and "d.dddEp" otherwise; "INF", "-INF", "NAN"; separator
// between the integer and the fraction digits. A FLOAT is passed widened to
// double, which is exact. WriteFloatingText writes it to out, which holds
// kFloatingTextCapacity characters, with '.' as the separator, and gives its
// length.
size_t WriteFloatingText(double value, char* out);
std::string FormatFloatingText(double value, char separator);

// The value text of count elements of a type other than ASCII, stored at
// payload, which holds at least count * FieldElementSize(type) bytes in the
// file's byte order: elements in decimal joined by ";", rationals as "n/d".
// A type outside 1 to 12, ASCII among them, gives "". Every character of it
// is ASCII but the separator, so the text is written in 8-bit characters or
// straight in UTF-16 code units from the same tables: NumberTextLength gives
// its exact length in either, WriteNumberText writes exactly that many units
// to out and returns the end.
uint64_t NumberTextLength(uint16_t type, uint32_t count, const uint8_t* payload, ByteOrder order);
// The longest that text can be for count elements of type, whatever their
// values: room for WriteNumberText without working out the exact length
// first.
uint64_t MostNumberTextLength(uint16_t type, uint32_t count) noexcept;
char* WriteNumberText(uint16_t type, uint32_t count, const uint8_t* payload, ByteOrder order, char separator,
                      char* out);
OLECHAR* WriteNumberText(uint16_t type, uint32_t count, const uint8_t* payload, ByteOrder order,
                         OLECHAR separator, OLECHAR* out);

// Writes number in decimal, without a sign or leading zeros, to out, which
// holds 10 characters; gives the end of what was written.
char* WriteDecimal(uint32_t number, char* out) noexcept;

// The length of an ASCII payload's text: its bytes up to the first zero, or
// all count bytes.
size_t AsciiTextLength(const uint8_t* payload, uint32_t count) noexcept;

// The value text of count elements of type at payload in 8-bit characters:
// an ASCII payload as its bytes up to the first zero, every other type as
// WriteNumberText writes it.
std::string FormatPayloadText(uint16_t type, uint32_t count, const uint8_t* payload, ByteOrder order,
                              char separator);

// The value the host receives for an entry: an ASCII payload's text through
// the ANSI code page, any other type's text written once, straight into the
// BSTR at its exact length; separator is the decimal separator as a code unit.
TagValue MakePayloadTextValue(uint16_t type, uint32_t count, const uint8_t* payload, ByteOrder order,
                              OLECHAR separator);

// One entry of a table of tag names.
struct TagName {
    uint16_t tag;
    const char* name;
};

// True when a table names each tag once, in increasing order of tags.
template <size_t N>
constexpr bool IsSortedByTag(const TagName (&names)[N]) {
    for (size_t i = 1; i < N; ++i) {
        if (names[i - 1].tag >= names[i].tag) return false;
    }
    return true;
}

// The name the host receives for a tag: the name of the tag table, or
// "Unknow:$" and the tag as four upper-case hexadecimal digits, held in the
// object itself, so that naming an entry obtains no memory.
class ExifTagNameText {
public:
    explicit ExifTagNameText(uint16_t tag) noexcept;
    const char* c_str() const noexcept { return known_ != nullptr ? known_ : unknown_; }
    operator std::string_view() const noexcept { return c_str(); }
    friend bool operator==(const ExifTagNameText& name, std::string_view text) noexcept {
        return std::string_view(name) == text;
    }

private:
    const char* known_ = nullptr;
    char unknown_[13] = {};
};

inline ExifTagNameText ExifTagName(uint16_t tag) noexcept { return ExifTagNameText(tag); }

// The thumbnail tags' value texts as numbers: true, with *value set, when
// the whole text is one decimal integer from -2147483648 to 2147483647, an
// optional leading '-' and one or more digits (leading zeros allowed).
// Anything else is refused: an empty text, blanks, a '+', separators,
// fractions, exponents, several values, rationals, a number out of range.
bool ParseDecimalInt32(const std::string& text, int32_t* value) noexcept;

}  // namespace zarvo::exif
