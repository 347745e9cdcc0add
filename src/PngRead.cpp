// The Exif of PNG and WebP files.
//
//   - PNG: the chunks after the signature, up to IEND, each checked against
//     the file before its data is looked at; image data is skipped over,
//     never read. Exif is the first of: an "eXIf" chunk (PNG 1.5
//     extensions; its data is the TIFF structure, or, as some writers put
//     it, "Exif" 00 00 and the structure), or a "tEXt" or "zTXt" chunk with
//     the keyword "Raw profile type exif" or "Raw profile type APP1", as
//     ImageMagick writes them: a line with the profile's name, its length in
//     decimal and the bytes in hexadecimal, decoded into memory before the
//     walk (its items then have no file offset). A chunk whose CRC does not
//     match its bytes is warned of and still read, as exiftool reads it.
//   - WebP: RIFF "WEBP" and its chunks (each padded to an even size); the
//     "EXIF" chunk of an extended file, with or without the "Exif" 00 00
//     that some writers put before the TIFF structure.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include <zlib.h>

#include "Containers.h"
#include "FileReader.h"
#include "Id3Decode.h"
#include "ItemSink.h"
#include "TiffWalk.h"
#include "Zarvo.h"

namespace zarvo {
namespace {

constexpr int64_t kPngSignatureSize = 8;
constexpr uint8_t kExifPrefix[6] = {'E', 'x', 'i', 'f', 0, 0};
// The most a raw profile's text may inflate to: what deflate's best ratio
// can make of the chunk, and never beyond this.
constexpr uint64_t kMaxProfileText = ZARVO_MAX_INFLATED_BYTES;

// The offset of the TIFF header in Exif data that may start with "Exif" 00 00.
int64_t TiffStartIn(FileReader& file, int64_t start, int64_t size) {
    uint8_t prefix[sizeof kExifPrefix];
    if (size < static_cast<int64_t>(sizeof prefix)) return 0;
    file.ReadAt(start, prefix, sizeof prefix);
    return std::memcmp(prefix, kExifPrefix, sizeof prefix) == 0 ? int64_t{sizeof prefix} : 0;
}

// The walk stays inside the Exif data: one read brings it in.
void WalkFileExif(FileReader& file, ItemSink& sink, int64_t start, int64_t size) {
    file.WillRead(start, static_cast<uint64_t>(size));
    const int64_t skip = TiffStartIn(file, start, size);
    FileTiffBytes bytes(file, start + skip, size - skip);
    WalkTiff(bytes, sink);
}

// ---- PNG ----

struct Chunk {
    int64_t start;  // of its length field
    uint32_t type;
    int64_t data;
    uint32_t size;
};

void WarnOnBadCrc(FileReader& file, ItemSink& sink, const Chunk& chunk, const std::vector<uint8_t>& bytes) {
    uLong crc = crc32(0L, Z_NULL, 0);
    uint8_t type[4];
    file.ReadAt(chunk.start + 4, type, sizeof type);
    crc = crc32(crc, type, sizeof type);
    crc = crc32(crc, bytes.data(), static_cast<uInt>(bytes.size()));  // a chunk holds below 2^32 bytes
    if (crc != file.U32At(chunk.data + chunk.size, ByteOrder::Big)) {
        sink.Warn(chunk.data + chunk.size, "A PNG chunk's CRC does not match its bytes.");
    }
}

int HexDigit(uint8_t c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsBlank(uint8_t c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The bytes of a raw profile's text: "\n<name>\n<length>\n<hex...>".
// None when the text is not of that form or holds fewer digits than its
// length says; the length is checked against the text before memory is
// obtained for it.
std::optional<std::vector<uint8_t>> DecodeRawProfile(const uint8_t* text, size_t size) {
    size_t at = 0;
    while (at < size && IsBlank(text[at])) ++at;
    while (at < size && text[at] != '\n') ++at;  // the name
    while (at < size && IsBlank(text[at])) ++at;
    uint64_t length = 0;
    const size_t digits = at;
    while (at < size && text[at] >= '0' && text[at] <= '9' && length <= size) length = length * 10 + (text[at++] - '0');
    if (at == digits || length > (size - at) / 2) return std::nullopt;
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(length));
    int high = -1;
    for (; at < size && bytes.size() < length; ++at) {
        if (IsBlank(text[at])) continue;
        const int digit = HexDigit(text[at]);
        if (digit < 0) return std::nullopt;
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<uint8_t>(high << 4 | digit));
            high = -1;
        }
    }
    if (bytes.size() != length) return std::nullopt;
    return bytes;
}

bool IsExifProfileKeyword(std::string_view keyword) noexcept {
    return keyword == "Raw profile type exif" || keyword == "Raw profile type APP1";
}

// The Exif of a tEXt or zTXt chunk read whole into data; false when the
// chunk holds none.
bool ReadRawProfile(ItemSink& sink, const Chunk& chunk, const std::vector<uint8_t>& data) {
    if (data.empty()) return false;
    const auto* zero = static_cast<const uint8_t*>(std::memchr(data.data(), 0, data.size()));
    if (zero == nullptr) return false;
    const std::string_view keyword(reinterpret_cast<const char*>(data.data()), static_cast<size_t>(zero - data.data()));
    if (!IsExifProfileKeyword(keyword)) return false;
    const size_t textAt = keyword.size() + 1;
    std::vector<uint8_t> inflated;
    const uint8_t* text = data.data() + textAt;
    size_t textSize = data.size() - textAt;
    if (chunk.type == FourCc("zTXt")) {
        if (textSize < 1 || text[0] != 0) {
            sink.Warn(chunk.data, "A compressed PNG text uses an unknown compression method.");
            return true;
        }
        const uint64_t cap = std::min<uint64_t>(kMaxProfileText, uint64_t{1032} * (textSize - 1));
        if (InflateFrame(text + 1, textSize - 1, cap, inflated) != InflateOutcome::Inflated) {
            sink.Warn(chunk.data, "A compressed PNG text could not be inflated.");
            return true;
        }
        text = inflated.data();
        textSize = inflated.size();
    }
    std::optional<std::vector<uint8_t>> exif = DecodeRawProfile(text, textSize);
    if (!exif) {
        sink.Warn(chunk.data, "The raw Exif profile of a PNG text is not hexadecimal of its stated length.");
        return true;
    }
    const size_t skip = exif->size() >= sizeof kExifPrefix &&
                                std::memcmp(exif->data(), kExifPrefix, sizeof kExifPrefix) == 0
                            ? sizeof kExifPrefix
                            : 0;
    exif->erase(exif->begin(), exif->begin() + static_cast<std::ptrdiff_t>(skip));
    MemoryTiffBytes bytes(*exif);
    WalkTiff(bytes, sink);
    return true;
}

// The chunk at at, or none when the file holds no chunk header there or
// the chunk (data and CRC) reaches past its end, which is warned of.
std::optional<Chunk> ChunkAt(FileReader& file, ItemSink& sink, int64_t at) {
    if (!file.Holds(at, 8)) return std::nullopt;
    uint8_t header[8];  // the length, then the type
    file.ReadAt(at, header, sizeof header);
    Chunk chunk{at, LoadU32(header + 4, ByteOrder::Big), at + 8, LoadU32(header, ByteOrder::Big)};
    if (!file.Holds(chunk.data, uint64_t{chunk.size} + 4)) {
        sink.Warn(at, "A PNG chunk reaches past the end of the file.");
        return std::nullopt;
    }
    return chunk;
}

bool IsTextChunk(uint32_t type) noexcept { return type == FourCc("tEXt") || type == FourCc("zTXt"); }

}  // namespace

void ReadPngItems(FileReader& file, ItemSink& sink) {
    for (int64_t at = kPngSignatureSize;;) {
        const std::optional<Chunk> chunk = ChunkAt(file, sink, at);
        if (!chunk || chunk->type == FourCc("IEND")) return;
        at = chunk->data + chunk->size + 4;  // at least 12 bytes on
        if (chunk->type != FourCc("eXIf") && !IsTextChunk(chunk->type)) continue;
        file.WillRead(chunk->start, uint64_t{chunk->size} + 12);  // header, data and CRC
        std::vector<uint8_t> data(chunk->size);  // the file holds them
        file.ReadAt(chunk->data, data.data(), data.size());
        WarnOnBadCrc(file, sink, *chunk, data);
        if (chunk->type == FourCc("eXIf")) {
            WalkFileExif(file, sink, chunk->data, chunk->size);
            return;
        }
        if (ReadRawProfile(sink, *chunk, data)) return;
    }
}

// ---- WebP ----

void ReadWebpItems(FileReader& file, ItemSink& sink) {
    constexpr int64_t kFirstChunk = 12;  // "RIFF", its size, "WEBP"
    const uint32_t riffSize = file.U32At(4, ByteOrder::Little);
    // The chunks the RIFF size covers, as far as the file holds them.
    const int64_t end = std::min<int64_t>(file.Size(), int64_t{riffSize} + 8);
    for (int64_t at = kFirstChunk; end - at >= 8;) {
        const uint32_t type = file.U32At(at, ByteOrder::Big);
        const uint32_t size = file.U32At(at + 4, ByteOrder::Little);
        const int64_t data = at + 8;
        if (size > end - data) {
            sink.Warn(at, "A WebP chunk reaches past the end of the file.");
            return;
        }
        if (type == FourCc("EXIF")) {
            WalkFileExif(file, sink, data, size);
            return;
        }
        at = data + size + (size & 1);  // at least 8 bytes on
    }
}

}  // namespace zarvo
