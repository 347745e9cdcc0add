// The kinds of file told apart by their first bytes: the containers of
// Exif that ZarvoRead reads, and the kinds it recognises without reading
// them. Data and tests only, on the first kHeadSize bytes of a file: the
// library's choice of reader (src/Containers.cpp) and the hosts' (host/
// ReaderChoice.cpp) both ask these, so that a host names a file's kind as
// the library reads it.
#ifndef ZARVO_PLATFORM_FILE_KINDS_H
#define ZARVO_PLATFORM_FILE_KINDS_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace zarvo::kinds {

// The first kHeadSize bytes of a file (zeros beyond its end).
inline constexpr size_t kHeadSize = 32;

struct Head {
    uint8_t bytes[kHeadSize] = {};
    size_t size = 0;

    bool Has(size_t at, const char* text, size_t length) const noexcept {
        return at <= size && length <= size - at && std::memcmp(bytes + at, text, length) == 0;
    }
    template <size_t N>
    bool Has(size_t at, const char (&text)[N]) const noexcept {
        return Has(at, text, N - 1);
    }
};

// ---- The containers of Exif ----

inline bool IsJpeg(const Head& h) { return h.Has(0, "\xFF\xD8"); }
inline bool IsTiff(const Head& h) {
    return h.Has(0, "II*\0", 4) || h.Has(0, "MM\0*", 4) || h.Has(0, "IIRO") || h.Has(0, "IIRS") || h.Has(0, "MMOR") ||
           h.Has(0, "IIU\0", 4);
}
inline bool IsRaf(const Head& h) { return h.Has(0, "FUJIFILMCCD-RAW "); }
inline bool IsPng(const Head& h) { return h.Has(0, "\x89PNG\r\n\x1a\n"); }
inline bool IsWebp(const Head& h) { return h.Has(0, "RIFF") && h.Has(8, "WEBP"); }
inline bool IsJxlContainer(const Head& h) { return h.Has(0, "\0\0\0\x0CJXL \r\n\x87\n", 12); }
inline bool IsBareJxl(const Head& h) { return h.Has(0, "\xFF\x0A"); }
inline bool IsJxl(const Head& h) { return IsJxlContainer(h) || IsBareJxl(h); }

// An ISO base media file's "ftyp" box: its major brand or one of the
// compatible brands among those of the first kHeadSize bytes is one of
// brands.
inline bool HasBrand(const Head& h, std::initializer_list<const char*> brands) {
    if (!h.Has(4, "ftyp")) return false;
    const uint32_t boxSize = uint32_t{h.bytes[0]} << 24 | uint32_t{h.bytes[1]} << 16 | uint32_t{h.bytes[2]} << 8 |
                             uint32_t{h.bytes[3]};
    const size_t end = boxSize < h.size ? boxSize : h.size;
    for (size_t at = 8; at + 4 <= end; at += 4) {
        if (at == 12) continue;  // the minor version
        for (const char* brand : brands) {
            if (std::memcmp(h.bytes + at, brand, 4) == 0) return true;
        }
    }
    return false;
}
inline bool IsCr3(const Head& h) { return HasBrand(h, {"crx "}); }
inline bool IsHeif(const Head& h) {
    return !IsCr3(h) && HasBrand(h, {"heic", "heix", "heim", "heis", "hevc", "hevx", "hevm", "hevs", "mif1", "msf1",
                                     "mif2", "avif", "avis"});
}

// ---- MP3 ----

inline bool IsId3v2(const Head& h) { return h.Has(0, "ID3"); }
// An MPEG audio frame header starts with eleven set bits.
inline bool IsMpegAudio(const Head& h) { return h.size >= 2 && h.bytes[0] == 0xFF && (h.bytes[1] & 0xE0) == 0xE0; }

// ---- Kinds recognised and not read ----

inline bool IsFlac(const Head& h) { return h.Has(0, "fLaC"); }
inline bool IsOgg(const Head& h) { return h.Has(0, "OggS"); }
inline bool IsMrw(const Head& h) { return h.Has(0, "\0MRM", 4); }
inline bool IsPsd(const Head& h) { return h.Has(0, "8BPS"); }
inline bool IsX3f(const Head& h) { return h.Has(0, "FOVb"); }
// Any other ISO base media file: MP4, M4A, MOV with an ftyp box.
inline bool IsOtherIsoMedia(const Head& h) { return h.Has(4, "ftyp"); }
inline bool IsWav(const Head& h) { return h.Has(0, "RIFF") && h.Has(8, "WAVE"); }
inline bool IsAvi(const Head& h) { return h.Has(0, "RIFF") && h.Has(8, "AVI "); }

}  // namespace zarvo::kinds

#endif  // ZARVO_PLATFORM_FILE_KINDS_H
