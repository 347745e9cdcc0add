#include "ReaderChoice.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace zhost {
namespace {

using namespace zarvo::kinds;

constexpr const char* kJpegEndings[] = {".jpg", ".jpeg", ".jpe", ".jfif"};
constexpr long kTrailerSize = 128;

// The kinds the default reading tells by their first bytes, in the order
// the library tries them: the reader of each, or None and its name for
// the kinds recognised and not read.
struct KindByContent {
    bool (*recognises)(const Head&);
    Reader reader;
    const char* name;
};

constexpr KindByContent kKindsByContent[] = {
    {IsJpeg, Reader::Exif, "JPEG"},
    {IsTiff, Reader::Tiff, "TIFF"},
    {IsRaf, Reader::Raf, "RAF"},
    {IsHeif, Reader::Heif, "HEIF"},
    {IsCr3, Reader::Cr3, "CR3"},
    {IsPng, Reader::Png, "PNG"},
    {IsWebp, Reader::Webp, "WebP"},
    {IsJxl, Reader::Jxl, "JPEG XL"},
    {IsId3v2, Reader::Id3, "MP3"},
    {IsMpegAudio, Reader::Id3, "MP3"},
    {IsFlac, Reader::None, "FLAC"},
    {IsOgg, Reader::None, "Ogg"},
    {IsMrw, Reader::None, "MRW"},
    {IsPsd, Reader::None, "PSD"},
    {IsX3f, Reader::None, "X3F"},
    {IsOtherIsoMedia, Reader::None, "MP4"},
    {IsWav, Reader::None, "WAV"},
    {IsAvi, Reader::None, "AVI"},
};

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EndsWithIgnoringCase(std::string_view text, std::string_view ending) {
    if (text.size() < ending.size()) return false;
    const std::string_view tail = text.substr(text.size() - ending.size());
    for (size_t i = 0; i < ending.size(); ++i) {
        if (LowerAscii(tail[i]) != ending[i]) return false;
    }
    return true;
}

// Moves to 128 bytes before the end; 64-bit offsets, for files above 2 GiB.
bool SeekToTrailer(std::FILE* file) {
#if defined(_WIN32)
    return _fseeki64(file, -kTrailerSize, SEEK_END) == 0;
#else
    return fseeko(file, -static_cast<off_t>(kTrailerSize), SEEK_END) == 0;
#endif
}

class OpenFile {
public:
    explicit OpenFile(const std::string& path) : file_(std::fopen(path.c_str(), "rb")) {}
    ~OpenFile() {
        if (file_ != nullptr) std::fclose(file_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    std::FILE* get() const { return file_; }

private:
    std::FILE* file_;
};

// Reads up to 3 bytes from the current position; the count read.
size_t ReadThree(std::FILE* file, uint8_t (&bytes)[3]) { return std::fread(bytes, 1, sizeof bytes, file); }

const KindByContent* KindOf(const Head& head) {
    for (const KindByContent& kind : kKindsByContent) {
        if (kind.recognises(head)) return &kind;
    }
    return nullptr;
}

}  // namespace

bool HasJpegName(std::string_view path) {
    for (const char* ending : kJpegEndings) {
        if (EndsWithIgnoringCase(path, ending)) return true;
    }
    return false;
}

bool HasMp3Name(std::string_view path) { return EndsWithIgnoringCase(path, ".mp3"); }

bool ReadFileSigns(const std::string& path, FileSigns& signs) {
    signs = FileSigns{};
    const OpenFile file(path);
    if (file.get() == nullptr) return false;
    signs.head.size = std::fread(signs.head.bytes, 1, sizeof signs.head.bytes, file.get());
    signs.jpegStart = IsJpeg(signs.head);
    signs.id3Start = IsId3v2(signs.head);
    uint8_t trailer[3] = {};
    // A file shorter than a trailer cannot be positioned there.
    signs.tagTrailer = SeekToTrailer(file.get()) && ReadThree(file.get(), trailer) == 3 &&
                       std::memcmp(trailer, "TAG", 3) == 0;
    return true;
}

Reader ReaderOf(std::string_view path, const FileSigns& signs) {
    if (signs.jpegStart || HasJpegName(path)) return Reader::Exif;
    if (signs.id3Start || signs.tagTrailer || HasMp3Name(path)) return Reader::Id3;
    return Reader::None;
}

bool ReaderByHead(const Head& head, ContentChoice& choice) {
    const KindByContent* kind = KindOf(head);
    if (kind == nullptr) return false;
    choice = ContentChoice{kind->reader, kind->reader == Reader::None ? kind->name : nullptr};
    return true;
}

ContentChoice ReaderByContent(std::string_view path, const FileSigns& signs) {
    ContentChoice choice;
    if (ReaderByHead(signs.head, choice)) return choice;
    if (signs.tagTrailer) return ContentChoice{Reader::Id3, nullptr};
    if (HasJpegName(path)) return ContentChoice{Reader::Exif, nullptr};
    if (HasMp3Name(path)) return ContentChoice{Reader::Id3, nullptr};
    return ContentChoice{};
}

bool ReadsExif(Reader reader) { return reader != Reader::Id3 && reader != Reader::Auto && reader != Reader::None; }

Reader ReaderOfUnopened(std::string_view path) { return HasJpegName(path) ? Reader::Exif : Reader::Id3; }

}  // namespace zhost
