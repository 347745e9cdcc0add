// Unsynchronisation undone and compressed frames inflated, for the ID3
// reader behind ZarvoRead.
#include "Id3Decode.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include <zlib.h>

namespace zarvo {
namespace {

constexpr uint8_t kSyncByte = 0xFF;
constexpr uint8_t kInsertedZero = 0x00;
// A byte from E0 on after FF reads as the start of an MPEG frame: the
// bytes an unsynchronising writer must have broken up.
constexpr uint8_t kFalseSyncStart = 0xE0;

// Deflate makes at most 1032 bytes of one input byte (zlib's technical
// notes); the few bytes of a zlib header and trailer are covered by the
// slack.
constexpr uint64_t kDeflateBestRatio = 1032;
constexpr uint64_t kRatioSlack = 64;

bool IsUnsynchronisedStream(const uint8_t* bytes, size_t size) noexcept {
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != kSyncByte) continue;
        if (i + 1 == size) return false;
        const uint8_t next = bytes[i + 1];
        if (next == kSyncByte || next >= kFalseSyncStart) return false;
    }
    return true;
}

}  // namespace

bool UndoUnsynchronisation(const uint8_t* bytes, size_t size, std::vector<uint8_t>& out) {
    if (!IsUnsynchronisedStream(bytes, size)) return false;
    std::vector<uint8_t> decoded;
    decoded.reserve(size);
    for (size_t i = 0; i < size; ++i) {
        decoded.push_back(bytes[i]);
        if (bytes[i] == kSyncByte && bytes[i + 1] == kInsertedZero) ++i;  // i + 1 < size: checked above
    }
    out.swap(decoded);
    return true;
}

InflateOutcome InflateFrame(const uint8_t* bytes, size_t size, uint64_t declaredSize, std::vector<uint8_t>& out) {
    if (size > std::numeric_limits<uInt>::max()) return InflateOutcome::Damaged;
    const uint64_t mostFromInput =
        static_cast<uint64_t>(size) <= (UINT64_MAX - kRatioSlack) / kDeflateBestRatio
            ? static_cast<uint64_t>(size) * kDeflateBestRatio + kRatioSlack
            : UINT64_MAX;
    // One byte beyond the declared size tells a stream that inflates past it.
    const uint64_t capacity = std::min(declaredSize + 1, mostFromInput);
    if (capacity > std::numeric_limits<uInt>::max()) return InflateOutcome::Damaged;

    std::vector<uint8_t> inflated(static_cast<size_t>(capacity));
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (inflateInit(&stream) != Z_OK) throw std::bad_alloc();
    stream.next_in = const_cast<Bytef*>(bytes);
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = inflated.data();
    stream.avail_out = static_cast<uInt>(inflated.size());
    const int status = inflate(&stream, Z_FINISH);
    const uint64_t produced = stream.total_out;
    inflateEnd(&stream);

    if (status == Z_MEM_ERROR) throw std::bad_alloc();
    if (produced > declaredSize) return InflateOutcome::PastDeclared;
    if (status != Z_STREAM_END) return InflateOutcome::Damaged;
    inflated.resize(static_cast<size_t>(produced));
    out.swap(inflated);
    return InflateOutcome::Inflated;
}

}  // namespace zarvo
