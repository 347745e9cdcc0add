// UTF-8 checking and Latin-1 decoding for the texts of ZarvoRead's items.
#include "Utf8Text.h"

#include <cstring>

namespace zarvo {
namespace {

bool IsContinuation(uint8_t byte) noexcept { return (byte & 0xC0) == 0x80; }

// The length of the well-formed sequence at bytes[0..size), 0 when none
// starts there. The second byte's range rules out overlong forms (E0, F0),
// surrogates (ED) and code points above U+10FFFF (F4); C0, C1 and F5 to
// FF never start one.
size_t SequenceLength(const uint8_t* bytes, size_t size) noexcept {
    const uint8_t lead = bytes[0];
    if (lead < 0x80) return 1;
    size_t length = 0;
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (size < length || bytes[1] < low || bytes[1] > high) return 0;
    for (size_t i = 2; i < length; ++i) {
        if (!IsContinuation(bytes[i])) return 0;
    }
    return length;
}

}  // namespace

bool IsValidUtf8(const uint8_t* bytes, size_t size) noexcept {
    size_t at = 0;
    while (at < size) {
        // Runs of ASCII, the most of most texts, eight bytes at a time.
        uint64_t word = 0;
        if (size - at >= sizeof word) {
            std::memcpy(&word, bytes + at, sizeof word);
            if ((word & 0x8080808080808080ull) == 0) {
                at += sizeof word;
                continue;
            }
        }
        const size_t length = SequenceLength(bytes + at, size - at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

namespace {

char* WriteLatin1AsUtf8(const uint8_t* bytes, size_t size, char* out) noexcept {
    for (size_t i = 0; i < size; ++i) {
        const uint8_t byte = bytes[i];
        if (byte < 0x80) {
            *out++ = static_cast<char>(byte);
        } else {
            *out++ = static_cast<char>(0xC0 | byte >> 6);
            *out++ = static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

// Every byte from 0x80 on takes two bytes of UTF-8.
size_t Latin1Utf8Length(const uint8_t* bytes, size_t size) noexcept {
    size_t extra = 0;
    for (size_t i = 0; i < size; ++i) extra += bytes[i] >> 7;
    return size + extra;
}

}  // namespace

void AppendLatin1AsUtf8(const uint8_t* bytes, size_t size, std::string& out) {
    const size_t before = out.size();
    out.resize(before + Latin1Utf8Length(bytes, size));
    WriteLatin1AsUtf8(bytes, size, &out[before]);
}

size_t FileTextUtf8Length(const uint8_t* bytes, size_t size) noexcept {
    return IsValidUtf8(bytes, size) ? size : Latin1Utf8Length(bytes, size);
}

char* WriteFileTextAsUtf8(const uint8_t* bytes, size_t size, char* out) {
    if (!IsValidUtf8(bytes, size)) return WriteLatin1AsUtf8(bytes, size, out);
    if (size != 0) std::memcpy(out, bytes, size);
    return out + size;
}

}  // namespace zarvo
