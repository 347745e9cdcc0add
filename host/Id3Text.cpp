/*
 * Turns the stored bytes of ID3v2 text frames into one line of UTF-8 for each frame.
 * DecodeId3TextFrame takes the encoding from the first byte and picks the layout by identifier,
 * then walks the content with one position and one byte order. Both are passed by reference
 * through the string readers, so the strings must be read in stored order: each starts where the
 * previous one ended, and a byte-order mark found in a description also holds for an unmarked text
 * after it.
 */
#include "Id3Text.h"

#include <vector>

#include "DumpText.h"

namespace zhost {
namespace {


// A UTF-16 code unit of two bytes in the text's own order.
uint16_t ReadU16Be(const uint8_t* b) { return static_cast<uint16_t>((b[0] << 8) | b[1]); }
uint16_t ReadU16Le(const uint8_t* b) { return static_cast<uint16_t>((b[1] << 8) | b[0]); }

// count is in code units, so data must hold 2 * count bytes; a lone last byte is left to the
// caller.
std::vector<uint16_t> ReadUnits(const uint8_t* data, size_t count, bool bigEndian) {
    std::vector<uint16_t> units(count);
    for (size_t i = 0; i < count; ++i) units[i] = bigEndian ? ReadU16Be(data + 2 * i) : ReadU16Le(data + 2 * i);
    return units;
}

}  // namespace

std::string ReadId3String(Id3Encoding encoding, const uint8_t* data, size_t size, size_t& pos, bool& bigEndian,
                          LoneByte loneByte) {
    if (encoding == kLatin1 || encoding == kUtf8) {
        // The end is kept apart from pos because pos steps over the zero, which must not become
        // part of the text.
        const size_t start = pos;
        while (pos < size && data[pos] != 0) ++pos;
        const size_t end = pos;
        if (pos < size) ++pos;  // the terminator
        return encoding == kLatin1 ? Latin1ToUtf8(data + start, end - start) : RepairUtf8(data + start, end - start);
    }

    // UTF-16: the terminator is a zero code unit, on a unit boundary.
    size_t start = pos;
    // Steps of two keep the search on unit boundaries: in 41 00 00 42 the two middle bytes belong
    // to different units and end nothing.
    size_t end = start;
    while (end + 1 < size && !(data[end] == 0 && data[end + 1] == 0)) end += 2;
    const bool terminated = end + 1 < size;
    // Without a terminator the string takes the whole rest, including an odd last byte the loop
    // could not pair: five bytes give two units and a lone byte.
    if (!terminated) end = size;
    pos = terminated ? end + 2 : size;

    // Only encoding 1 looks for a mark; the length check keeps both reads inside the string.
    // Without a mark, bigEndian stays as the caller or an earlier string left it.
    if (encoding == kUtf16Bom && end - start >= 2) {
        if (data[start] == 0xFF && data[start + 1] == 0xFE) {
            bigEndian = false;
            start += 2;
        } else if (data[start] == 0xFE && data[start + 1] == 0xFF) {
            bigEndian = true;
            start += 2;
        }
    }
    // Only a string without a terminator can be of an odd length; its
    // lone byte is then the frame's last.
    const bool lone = (end - start) % 2 != 0;
    std::vector<uint16_t> units = ReadUnits(data + start, (end - start) / 2, bigEndian);
    if (lone && loneByte == kLoneByteZeroPadded) {
        const uint8_t last = data[end - 1];
        // Pairs the byte with an assumed zero after it: 0x41 is 0x0041 in little-endian order and
        // 0x4100 in big-endian order.
        const auto unit = static_cast<uint16_t>(bigEndian ? last << 8 : last);
        if (unit != 0) units.push_back(unit);
    }
    std::string text = Utf16ToUtf8(units.data(), units.size());
    if (lone && loneByte == kLoneByteReplaced) AppendUtf8(text, kReplacement);
    return text;
}

namespace {

// Every string from pos to the end of the frame, empty ones at the end
// (terminators and padding) dropped, joined by "; ".
std::string ReadStringList(Id3Encoding encoding, const uint8_t* data, size_t size, size_t pos, bool& bigEndian) {
    // Only trailing empty strings go; one in the middle stays, so "A", "", "B" is joined as "A; ;
    // B".
    std::vector<std::string> strings;
    while (pos < size) strings.push_back(ReadId3String(encoding, data, size, pos, bigEndian));
    while (!strings.empty() && strings.back().empty()) strings.pop_back();
    std::string joined;
    for (size_t i = 0; i < strings.size(); ++i) {
        if (i > 0) joined += "; ";
        joined += strings[i];
    }
    return joined;
}

std::string WithDescription(const std::string& description, const std::string& value) {
    return description.empty() ? value : "(" + description + ") " + value;
}

struct Renaming {
    const char* v22;
    const char* v23;
};
constexpr Renaming kV22Layouts[] = {{"COM", "COMM"}, {"ULT", "USLT"}, {"WXX", "WXXX"}, {"TXX", "TXXX"}};

}  // namespace

// An identifier outside the table comes back as the caller's own view, valid only as long as the
// caller's characters are.
std::string_view Id3v23Identifier(std::string_view v22Identifier) {
    for (const Renaming& renaming : kV22Layouts) {
        if (v22Identifier == renaming.v22) return renaming.v23;
    }
    return v22Identifier;
}

bool IsId3TextFrame(std::string_view identifier) {
    return (!identifier.empty() && identifier[0] == 'T') || identifier == "COMM" || identifier == "USLT" ||
           identifier == "WXXX";
}

bool DecodeId3TextFrame(std::string_view identifier, const uint8_t* content, size_t size, std::string& text) {
    if (!IsId3TextFrame(identifier) || content == nullptr || size == 0 || content[0] > kUtf8) return false;
    const auto encoding = static_cast<Id3Encoding>(content[0]);
    bool bigEndian = true;  // UTF-16 without a byte-order mark: big-endian, as Unicode reads it

    if (identifier == "COMM" || identifier == "USLT") {
        if (size < 4) return false;
        // A zero byte cuts the language short, but its field still takes three bytes, so the
        // description starts at 4 in either case.
        size_t languageLength = 0;
        while (languageLength < 3 && content[1 + languageLength] != 0) ++languageLength;
        const std::string language = Latin1ToUtf8(content + 1, languageLength);
        size_t pos = 4;
        const std::string description = ReadId3String(encoding, content, size, pos, bigEndian);
        const std::string body = ReadStringList(encoding, content, size, pos, bigEndian);
        text = "[" + language + "] " + WithDescription(description, body);
        return true;
    }
    if (identifier == "WXXX") {
        size_t pos = 1;
        const std::string description = ReadId3String(encoding, content, size, pos, bigEndian);
        // The url ends at a single zero byte even when the description before it is UTF-16;
        // whatever follows that zero is ignored.
        size_t end = pos;
        while (end < size && content[end] != 0) ++end;
        text = WithDescription(description, Latin1ToUtf8(content + pos, end - pos));
        return true;
    }
    if (identifier == "TXXX") {
        size_t pos = 1;
        const std::string description = ReadId3String(encoding, content, size, pos, bigEndian);
        text = WithDescription(description, ReadStringList(encoding, content, size, pos, bigEndian));
        return true;
    }
    text = ReadStringList(encoding, content, size, 1, bigEndian);
    return true;
}

}  // namespace zhost
