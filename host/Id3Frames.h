// ID3 frames read for people, as mutagen reads them: each ID3v2 frame
// decoded by its layout (texts by their encoding byte, several values as a
// list), keyed as mutagen keys its frames ("TIT2", "TXXX:replaygain_track_gain",
// "COMM:description:eng", "APIC:description", "POPM:email", "UFID:owner",
// "PRIV:owner:data"), ID3v2.2 identifiers read as their later names (TT2
// as TIT2, PIC as APIC); the genres of TCON by mutagen's rules; numbers
// and totals of TRCK and TPOS; the ID3v1 genre names.
//
// Text decoding follows mutagen where ID3v2 leaves a choice: UTF-16
// without a byte-order mark is read little-endian, each string on its own;
// in ID3v2.2 and ID3v2.3, zero bytes after the last string end the list
// (they are padding), in ID3v2.4 every zero separates values. "/" is no
// separator in any version (mutagen splits only on zeros). A UTF-16 string
// that ends the frame in a lone byte is read as though a zero byte
// followed it, as mutagen repairs it ("A\0B" little-endian is "AB", a lone
// zero byte ends the string). Bytes that are not valid in their encoding
// become U+FFFD, where mutagen drops the frame.
#ifndef ZARVO_HOST_ID3_FRAMES_H
#define ZARVO_HOST_ID3_FRAMES_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ItemView.h"

namespace zhost {

enum class Id3FrameKind : uint8_t {
    Text,        // T... : text (a list)
    UserText,    // TXXX: description, text
    Url,         // W... : url
    UserUrl,     // WXXX: description, url
    Comment,     // COMM: language, description, text
    Lyrics,      // USLT: language, description, text (one)
    Picture,     // APIC, PIC: mime, pictureType, description, data
    Popularimeter,  // POPM: email, rating, count
    UniqueId,    // UFID: owner, data
    Private,     // PRIV: owner, data
};

struct Id3Frame {
    Id3FrameKind kind = Id3FrameKind::Text;
    std::string id;      // the ID3v2.3/2.4 identifier ("TIT2" also for TT2)
    std::string key;     // mutagen's key
    std::vector<std::string> text;  // UTF-8
    std::string description;
    std::string language;  // three characters as stored
    std::string url;
    std::string mime;      // APIC's MIME type; PIC's three-character image format ("JPG")
    uint8_t pictureType = 0;
    std::string owner;     // UFID, PRIV: owner; POPM: email
    uint8_t rating = 0;
    std::optional<uint64_t> count;  // POPM's play counter, where stored
    const uint8_t* data = nullptr;  // APIC, UFID, PRIV: into the item's bytes
    size_t dataSize = 0;
};

// The frame of an ID3v2 item (group "ID3v2_2", "ID3v2_3" or "ID3v2_4"),
// or nothing: an identifier of no known layout, a frame not read, an
// encoding byte above 3, or content that ends before one of its parts, as
// mutagen refuses such frames (every part but a closing binary one needs a
// byte: a text frame of its encoding byte alone, a TXXX or COMM without a
// byte after its description, a picture without its type byte or
// description, a POPM without its rating).
std::optional<Id3Frame> DecodeId3Frame(const ItemView& item);

// TCON's texts as genre names, by mutagen's rules: "52" or "(52)" is
// GENRES[52] ("Electronic"), "(52)Electronic" gives it once, "RX" Remix
// and "CR" Cover, "((" starts a name with one parenthesis, a number
// beyond the list "Unknown".
std::vector<std::string> Id3Genres(const std::vector<std::string>& texts);

// The genre of an ID3v1 genre byte (as the "Genre" item's decimal text):
// GENRES' name, "Unknown" beyond the list, nothing for 255 (no genre).
std::optional<std::string> Id3v1GenreName(std::string_view number);

// mutagen's PictureType name of an APIC picture type ("COVER_FRONT"),
// nothing beyond 20.
const char* PictureTypeName(uint8_t type);

// TRCK and TPOS: "3/12" as 3 and 12, "3" as 3; a part that is not a whole
// number is absent.
struct NumberAndTotal {
    std::optional<uint64_t> number;
    std::optional<uint64_t> total;
};
NumberAndTotal ParseNumberAndTotal(std::string_view text);

// The ID3v2.4 identifier of an ID3v2.2 one ("TT2" -> "TIT2"); "" for none.
std::string_view Id3v24Identifier(std::string_view v22);

}  // namespace zhost

#endif  // ZARVO_HOST_ID3_FRAMES_H
