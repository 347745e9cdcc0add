// The floor: what any reader of these files has to do, and nothing more.
// Existence test, open, size, the bytes the format needs, close, in the
// fewest system calls: one positioned read for each run of bytes.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Readers.h"

namespace bench {
namespace {

constexpr size_t kJpegHead = 64 * 1024;
constexpr size_t kId3HeaderSize = 10;
constexpr size_t kTrailerSize = 128;

// Where a read of count bytes at a file offset goes: one of two buffers per
// thread (slot 0 or 1), grown when a file needs more, so that the floor
// obtains no memory per file. The address has the offset's alignment within
// 64 bytes. Some processors (this AMD EPYC among them) copy from the page
// cache five times slower when the destination lies 1 to about 31 bytes
// past the source's place within a 4 KiB page, as a buffer 16 bytes into a
// fresh mapping does for a read at offset 0; the floor never does.
uint8_t* Destination(int slot, off_t offset, size_t count) {
    constexpr size_t kAlign = 64;
    struct Buffer {
        std::unique_ptr<uint8_t, decltype(&std::free)> bytes{nullptr, &std::free};
        size_t capacity = 0;
    };
    thread_local Buffer buffers[2];
    Buffer& buffer = buffers[slot];
    if (buffer.capacity < count + kAlign) {
        // Freed first, so that growing never holds two buffers at once; an
        // eighth more, so that a slightly larger file does not grow it again.
        buffer.bytes.reset();
        buffer.capacity = 0;
        const size_t capacity = ((count + count / 8 + kAlign) + kAlign - 1) / kAlign * kAlign;
        buffer.bytes.reset(static_cast<uint8_t*>(std::aligned_alloc(kAlign, capacity)));
        if (buffer.bytes == nullptr) return nullptr;
        buffer.capacity = capacity;
    }
    return buffer.bytes.get() + static_cast<size_t>(offset) % kAlign;
}

// The open file of one call; closed on every path.
class OpenFile {
public:
    explicit OpenFile(const char* path) {
        struct stat status;
        if (stat(path, &status) != 0 || S_ISDIR(status.st_mode)) return;
        fd_ = open(path, O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) return;
        if (fstat(fd_, &status) != 0) return;
        size_ = status.st_size;
        ok_ = true;
    }
    ~OpenFile() {
        if (fd_ >= 0) close(fd_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    bool ok() const { return ok_; }
    int fd() const { return fd_; }
    off_t size() const { return size_; }

private:
    int fd_ = -1;
    off_t size_ = 0;
    bool ok_ = false;
};

uint16_t BigEndian16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]); }

}  // namespace

bool ReadAllAt(int fd, uint8_t* destination, size_t count, off_t offset) {
    while (count > 0) {
        const ssize_t got = pread(fd, destination, count, offset);
        if (got <= 0) return false;
        destination += got;
        count -= static_cast<size_t>(got);
        offset += got;
    }
    return true;
}

// The first 64 KiB, or up to the end of the APP1 segment when that lies
// further on. The consumer gets the APP1 segment, which holds everything the
// Exif readers deliver.
bool FloorJpeg(const char* path) {
    OpenFile file(path);
    if (!file.ok()) return false;
    const size_t have = static_cast<size_t>(std::min<off_t>(file.size(), kJpegHead));
    uint8_t* head = Destination(0, 0, kJpegHead);
    if (head == nullptr || !ReadAllAt(file.fd(), head, have, 0)) return false;

    // Segment by segment from offset 2 up to APP1; one more read for the
    // part of that segment beyond the first bytes.
    size_t at = 2;
    while (at + 4 <= have) {
        const size_t end = at + 2 + BigEndian16(head + at + 2);
        if (head[at] == 0xFF && head[at + 1] == 0xE1) {
            const size_t need = std::min<size_t>(end, static_cast<size_t>(file.size()));
            TouchBytes(head + at, std::min(need, have) - at);
            if (need > have) {
                uint8_t* rest = Destination(1, static_cast<off_t>(have), need - have);
                if (rest == nullptr || !ReadAllAt(file.fd(), rest, need - have, static_cast<off_t>(have))) {
                    return false;
                }
                TouchBytes(rest, need - have);
            }
            break;
        }
        at = end;
    }
    return true;
}

// The 10-byte ID3v2 header, the tag it announces, and the last 128 bytes.
bool FloorMp3(const char* path) {
    OpenFile file(path);
    if (!file.ok()) return false;
    const auto size = static_cast<size_t>(file.size());
    if (size < kTrailerSize) return false;

    uint8_t header[kId3HeaderSize];
    if (!ReadAllAt(file.fd(), header, sizeof header, 0)) return false;
    TouchBytes(header, sizeof header);
    if (std::memcmp(header, "ID3", 3) == 0) {
        const size_t tagSize = size_t{header[6] & 0x7Fu} << 21 | size_t{header[7] & 0x7Fu} << 14 |
                               size_t{header[8] & 0x7Fu} << 7 | size_t{header[9] & 0x7Fu};
        const size_t count = std::min(tagSize, size - kId3HeaderSize);
        uint8_t* tag = Destination(0, kId3HeaderSize, count);
        if (tag == nullptr || !ReadAllAt(file.fd(), tag, count, kId3HeaderSize)) return false;
        TouchBytes(tag, count);
    }
    uint8_t trailer[kTrailerSize];
    if (!ReadAllAt(file.fd(), trailer, sizeof trailer, static_cast<off_t>(size - kTrailerSize))) return false;
    TouchBytes(trailer, sizeof trailer);
    return true;
}

}  // namespace bench
