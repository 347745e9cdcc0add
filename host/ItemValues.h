// The reading of one item for a host's record, whatever its reader: its
// typed value and, where one exists, its print (the words), both ready
// for JSON. The hosts add them to their item records as "value" and
// "print".
//
//   Exif items:  ExifValue and ExifPrintOf (ExifValues.h).
//   ID3v2 frames: text frames (T..., TXXX, COMM, USLT) their list of texts,
//                URL frames their URL, other frames none (their bytes are
//                the value); TCON's print its genres joined by "; ", APIC's
//                its picture type's name.
//   ID3v1 items: "Genre" and "Track" their number, with the genre's name
//                as the print; the other texts as they are.
//   MPEG audio properties: whole numbers (SampleRate) and decimal ones
//                (Duration, seconds) as numbers, other texts as they are.
#ifndef ZARVO_HOST_ITEM_VALUES_H
#define ZARVO_HOST_ITEM_VALUES_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "Id3Frames.h"
#include "ItemView.h"
#include "Value.h"

namespace zhost {

struct ItemReading {
    Value value;                       // Kind::None: no typed value
    std::optional<std::string> print;  // the words, where they exist
};

ItemReading ReadItem(const ItemView& item);

// The reading as JSON members: `"value": ..., "print": ...`, without braces
// or a leading comma; "print" only where one exists.
std::string ItemReadingJson(const ItemReading& reading);
// The same members appended in the given form.
void AppendItemReadingJson(std::string& out, const ItemReading& reading, const JsonForm& form);

// The value as one line of text, as exiftool -n writes it: whole numbers
// in decimal, a fraction as its quotient rounded to 10 significant digits
// ("2.8", "0.01666666667"; "inf" or "undef" over a denominator of 0),
// reals with the fewest digits that read back, a list's elements with
// blanks between them, a text as it is; "" for bytes and nothing.
std::string ValueText(const Value& value);

// What zarvo-dump's default line adds in parentheses after the stored text:
// the print where there is one, else the value's text where it differs
// from the stored text ("14/5" gives "2.8", "48;50;51;50" gives "0232");
// nothing where the reading says no more than the stored text.
std::optional<std::string> ReadingBesideText(const ItemView& item, const ItemReading& reading);

// Bytes as lower-case hexadecimal in quotes, a JSON string.
std::string HexJson(const uint8_t* data, size_t size);

// An ID3v2 frame as read for people, as one JSON object: id, key, and the
// members its kind has (text, desc, lang, url, mime, type, type_name,
// email, rating, count, owner, and data as lower-case hexadecimal).
std::string Id3FrameJson(const Id3Frame& frame);

}  // namespace zhost

#endif  // ZARVO_HOST_ITEM_VALUES_H
