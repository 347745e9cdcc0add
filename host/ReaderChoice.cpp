#include "ReaderChoice.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>

#include "ReadAhead.h"
#endif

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

#if defined(_WIN32)
// Moves to 128 bytes before the end; 64-bit offsets, for files above 2 GiB.
bool SeekToTrailer(std::FILE* file) { return _fseeki64(file, -kTrailerSize, SEEK_END) == 0; }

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

bool IsPlainFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == S_IFREG;
}

// The signs of a plain file, told one before it is opened (opening a pipe
// would wait for its writer), through the C library's streams.
bool ReadSignsOfPlainFile(const std::string& path, FileSigns& signs) {
    if (!IsPlainFile(path)) return false;
    const OpenFile file(path);
    if (file.get() == nullptr) return false;
    signs.head.size = std::fread(signs.head.bytes, 1, sizeof signs.head.bytes, file.get());
    uint8_t trailer[3] = {};
    // A file shorter than a trailer cannot be positioned there.
    signs.tagTrailer = SeekToTrailer(file.get()) && ReadThree(file.get(), trailer) == 3 &&
                       std::memcmp(trailer, "TAG", 3) == 0;
    return true;
}
#else
// A descriptor closed when it goes.
class OpenDescriptor {
public:
    explicit OpenDescriptor(int fd) : fd_(fd) {}
    ~OpenDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    OpenDescriptor(const OpenDescriptor&) = delete;
    OpenDescriptor& operator=(const OpenDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Up to count bytes at offset; the count read (short only at the end of the
// file or on an error).
size_t ReadUpTo(int fd, off_t offset, uint8_t* bytes, size_t count) {
    size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(fd, bytes + done, count - done, offset + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

// The signs of a plain file: opened first, as the library opens it (never
// waiting for a writer of a pipe, never taking a terminal), and told a plain
// file by fstat; then two reads of the bytes looked at. Without the C
// library's streams: each one allocates a buffer, reads 4 KiB where 32
// bytes are looked at, and takes the lock of the process's list of
// streams, which every reading thread then waits on.
bool ReadSignsOfPlainFile(const std::string& path, FileSigns& signs) {
    const OpenDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0) return false;
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
#if defined(POSIX_FADV_RANDOM)
    // Two small pieces are read: on a cold disk the system's read-ahead
    // would fetch far more of a large file, as the library's reading of it
    // avoids too, above the same size. Advice only: a failure costs nothing.
    if (info.st_size > zarvo::kReadAheadOffAbove) (void)::posix_fadvise(file.get(), 0, 0, POSIX_FADV_RANDOM);
#endif
    signs.head.size = ReadUpTo(file.get(), 0, signs.head.bytes, sizeof signs.head.bytes);
    uint8_t trailer[3] = {};
    // A file shorter than a trailer has none.
    signs.tagTrailer = info.st_size >= kTrailerSize &&
                       ReadUpTo(file.get(), info.st_size - kTrailerSize, trailer, sizeof trailer) == 3 &&
                       std::memcmp(trailer, "TAG", 3) == 0;
    return true;
}
#endif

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
    if (!ReadSignsOfPlainFile(path, signs)) return false;
    signs.jpegStart = IsJpeg(signs.head);
    signs.id3Start = IsId3v2(signs.head);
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
