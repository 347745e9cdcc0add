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

enum Id3Encoding : uint8_t { kLatin1 = 0, kUtf16Bom = 1, kUtf16Be = 2, kUtf8 = 3 };

// One zero-terminated string of a frame in encoding, from pos, as UTF-8;
// pos moves past its terminator, or to the end when there is none. Every
// call on a non-empty rest moves pos forward. bigEndian is the byte order
// of UTF-16 text without a byte-order mark, and a mark sets it, so that a
// caller may carry the order from one string of a frame to the next.
//
// A UTF-16 string that runs to the end of the frame may end in a lone
// byte. zarvo-dump's text shows it as U+FFFD (kLoneByteReplaced);
// mutagen reads the string as though a zero byte followed it
// (kLoneByteZeroPadded), so the lone byte is the low byte of a last code
// unit in little-endian text, the high byte in big-endian text, and a lone
// zero byte ends the string as a terminator would.
enum LoneByte : uint8_t { kLoneByteReplaced, kLoneByteZeroPadded };
std::string ReadId3String(Id3Encoding encoding, const uint8_t* data, size_t size, size_t& pos, bool& bigEndian,
                          LoneByte loneByte = kLoneByteReplaced);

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
