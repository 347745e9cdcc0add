#include "ReaderChoice.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace zhost {
namespace {

constexpr const char* kJpegEndings[] = {".jpg", ".jpeg", ".jpe", ".jfif"};
constexpr long kTrailerSize = 128;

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
    uint8_t start[3] = {};
    const size_t got = ReadThree(file.get(), start);
    signs.jpegStart = got >= 2 && start[0] == 0xFF && start[1] == 0xD8;
    signs.id3Start = got == 3 && std::memcmp(start, "ID3", 3) == 0;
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

Reader ReaderOfUnopened(std::string_view path) { return HasJpegName(path) ? Reader::Exif : Reader::Id3; }

}  // namespace zhost
