// Decoding of ID3v2 text frames for showing: the library hands every frame
// over as the bytes stored in the file; zarvo-dump turns the text frames
// (identifiers starting with T, and COMM, USLT, WXXX) into UTF-8 by their
// encoding byte, as ID3v2.3 and ID3v2.4 define it:
//   0 ISO-8859-1, 1 UTF-16 with byte-order mark, 2 UTF-16BE, 3 UTF-8.
#ifndef ZARVO_HOST_ID3_TEXT_H
#define ZARVO_HOST_ID3_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zhost {

// The ID3v2.3 identifier of an ID3v2.2 frame whose layout this file
// decodes by its ID3v2.3 name ("COM" COMM, "ULT" USLT, "WXX" WXXX, "TXX"
// TXXX); any other identifier as it is (the other text frames of ID3v2.2
// start with T too).
std::string_view Id3v23Identifier(std::string_view v22Identifier);

// True when frames of this identifier hold encoded text.
bool IsId3TextFrame(std::string_view identifier);

// Decodes the content of a text frame into UTF-8 (valid whatever the bytes):
//   T... (but TXXX):  the strings, joined by "; " when there are several;
//   TXXX:             "(description) value", or the value alone;
//   COMM, USLT:       "[language] (description) text", the description only
//                     when not empty;
//   WXXX:             "(description) url", the url in ISO-8859-1.
// False, text untouched, when the frame is empty, too short for its layout
// or names an encoding other than 0 to 3.
bool DecodeId3TextFrame(std::string_view identifier, const uint8_t* content, size_t size, std::string& text);

}  // namespace zhost

#endif  // ZARVO_HOST_ID3_TEXT_H
