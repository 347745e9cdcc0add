// Builds ID3 tags in code: ID3v2 tag and frame headers, frames, and the
// ID3v1 trailer.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "ByteBuilder.h"

namespace zarvo_test {
namespace id3 {

// An ID3v2 tag header: "ID3", major version, revision 0, flags and the tag
// size in sync-safe form.
inline ByteBuilder TagHeader(uint8_t version, uint8_t flags, uint32_t tagSize) {
    ByteBuilder b;
    b.Str("ID3").U8(version).U8(0).U8(flags).SyncSafe32(tagSize);
    return b;
}

// A tag header with the four size bytes given as stored.
inline ByteBuilder TagHeaderRawSize(uint8_t version, uint8_t flags, std::initializer_list<uint8_t> sizeBytes) {
    ByteBuilder b;
    b.Str("ID3").U8(version).U8(0).U8(flags).Bytes(sizeBytes);
    return b;
}

// A frame: the identifier padded with zero bytes to four, the size as a plain
// big-endian 32-bit number, two flag bytes, the content.
inline ByteBuilder Frame(const std::string& id, const std::vector<uint8_t>& content, uint16_t flags = 0) {
    ByteBuilder b;
    b.Field(id, 4).U32(static_cast<uint32_t>(content.size())).U16(flags).Bytes(content);
    return b;
}
inline ByteBuilder Frame(const std::string& id, const std::string& content, uint16_t flags = 0) {
    return Frame(id, std::vector<uint8_t>(content.begin(), content.end()), flags);
}

// A frame header alone, declaring declaredSize content bytes.
inline ByteBuilder FrameHeader(const std::string& id, uint32_t declaredSize, uint16_t flags = 0) {
    ByteBuilder b;
    b.Field(id, 4).U32(declaredSize).U16(flags);
    return b;
}

// An ID3v2.2 frame: a three-character identifier and a 24-bit size.
inline ByteBuilder Frame22(const std::string& id, const std::vector<uint8_t>& content) {
    ByteBuilder b;
    b.Field(id, 3).Number(content.size(), 3).Bytes(content);
    return b;
}
inline ByteBuilder Frame22(const std::string& id, const std::string& content) {
    return Frame22(id, std::vector<uint8_t>(content.begin(), content.end()));
}

// An ID3v2.4 frame: its size in sync-safe form.
inline ByteBuilder Frame24(const std::string& id, const std::vector<uint8_t>& content, uint16_t flags = 0) {
    ByteBuilder b;
    b.Field(id, 4).SyncSafe32(static_cast<uint32_t>(content.size())).U16(flags).Bytes(content);
    return b;
}
inline ByteBuilder Frame24(const std::string& id, const std::string& content, uint16_t flags = 0) {
    return Frame24(id, std::vector<uint8_t>(content.begin(), content.end()), flags);
}

// A whole ID3v2 tag: header, body (extended header and frames) and
// padding zero bytes, the size counting body and padding.
inline ByteBuilder Tag(uint8_t version, uint8_t flags, const std::vector<uint8_t>& body, size_t padding = 0) {
    ByteBuilder b = TagHeader(version, flags, static_cast<uint32_t>(body.size() + padding));
    b.Bytes(body).Repeat(0, padding);
    return b;
}

// Bytes unsynchronised: a zero inserted after every FF that is followed
// by a byte from E0 on or by a zero, and after a final FF.
inline std::vector<uint8_t> Unsynchronised(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        out.push_back(bytes[i]);
        if (bytes[i] == 0xFF && (i + 1 == bytes.size() || bytes[i + 1] >= 0xE0 || bytes[i + 1] == 0x00)) {
            out.push_back(0x00);
        }
    }
    return out;
}

// The fields of an ID3v1 trailer; each text is zero-filled to its width.
struct Trailer {
    Trailer(std::string title_ = "", std::string artist_ = "", std::string album_ = "", std::string year_ = "",
            std::string comment_ = "", uint8_t genre_ = 0)
        : title(std::move(title_)), artist(std::move(artist_)), album(std::move(album_)), year(std::move(year_)),
          comment(std::move(comment_)), genre(genre_) {}

    std::string title;
    std::string artist;
    std::string album;
    std::string year;
    std::string comment;
    uint8_t genre = 0;

    ByteBuilder Build() const {
        ByteBuilder b;
        b.Str("TAG").Field(title, 30).Field(artist, 30).Field(album, 30).Field(year, 4).Field(comment, 30).U8(genre);
        return b;
    }
};

}  // namespace id3
}  // namespace zarvo_test
