// The readers under comparison: the floor, Zarvo and the peers that this
// build holds, each reading one file and handing what it delivers to the
// consumer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

#include "Consumer.h"

namespace bench {

enum class Format { Exif, Id3 };

// Reads one file and hands everything it delivers to the consumer; true when
// the library read the file without reporting a failure.
using ReadFile = bool (*)(const char* path);

// Work a reader needs done on the files of a workload before any of them is
// timed or probed; most need none.
using PrepareFiles = void (*)(const std::vector<std::string>& files);

struct Reader {
    const char* name;
    Format format;
    ReadFile read;
    PrepareFiles prepare = nullptr;
};

// The floor: existence test, open, size, the bytes the format needs, close.
bool FloorJpeg(const char* path);
// count bytes at offset of an open file into destination; false when fewer came.
bool ReadAllAt(int fd, uint8_t* destination, size_t count, off_t offset);
bool FloorMp3(const char* path);

// The floor, then every value Zarvo delivers for the file written into
// memory obtained for it and handed to the consumer; what Zarvo delivers is
// recorded by the Prepare functions.
bool FloorJpegWithOutput(const char* path);
bool FloorMp3WithOutput(const char* path);
void PrepareJpegOutput(const std::vector<std::string>& files);
void PrepareMp3Output(const std::vector<std::string>& files);

bool ZarvoExif(const char* path);
bool ZarvoId3(const char* path);

// ZarvoRead with the reader forced, every value read; and with
// max_value_bytes kSmallValueBytes, so that covers and thumbnails are
// passed over.
constexpr uint64_t kSmallValueBytes = 4096;
constexpr const char* kZarvoRead = "ZarvoRead";
constexpr const char* kZarvoReadSmall = "ZarvoRead ≤ 4 KiB";
bool ZarvoReadExif(const char* path);
bool ZarvoReadId3(const char* path);
bool ZarvoReadExifSmall(const char* path);
bool ZarvoReadId3Small(const char* path);

// The peers. Each is linked only when its package was found; one left out
// is a null function, a weak reference that nothing defines.
[[gnu::weak]] bool LibexifRead(const char* path);
[[gnu::weak]] bool Exiv2Read(const char* path);
[[gnu::weak]] bool TagLibRead(const char* path);
[[gnu::weak]] bool Id3tagRead(const char* path);

// Called once before any file is read, for peers that want a quiet log.
[[gnu::weak]] void QuietExiv2();
[[gnu::weak]] void QuietTagLib();

// The name of the floor with Zarvo's output.
constexpr const char* kFloorWithOutput = "floor + output";

// Every reader of the format that this build holds, the floor first and
// Zarvo second; notes gets one line for each peer left out.
std::vector<Reader> ReadersFor(Format format, std::vector<std::string>* notes);

// The reader of that name among readers; null when there is none.
const Reader* FindReader(const std::vector<Reader>& readers, const std::string& name);

// Quiets the peers that log, once before any file is read.
void QuietPeers();

}  // namespace bench
