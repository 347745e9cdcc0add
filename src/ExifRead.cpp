// ZarvoRead's Exif reader for JPEG: the container as cameras, phones and
// editors write it, and the first APP1 segment holding Exif, whose TIFF
// structure the shared walk (TiffWalk.h) reads: IFD0, the Exif, GPS and
// Interop directories, IFD1 with its thumbnail "ThumbnailImage", and any
// further IFD of the chain.
//
// Where the JPEG description leaves a choice, the reader takes the one
// exiftool takes:
//   - markers are read as markers: fill bytes (FF FF ...) are skipped, the
//     standalone markers (TEM, RST0-RST7, SOI and FF 00) have no length,
//     and bytes that are not a marker between segments are skipped up to
//     the next FF, with a warning. The walk ends at SOS or EOI, and what
//     follows (image data, trailers, padding, a cut-off end) is never read.
//   - the Exif segment is an APP1 segment whose data starts with "Exif"
//     and a zero byte; the TIFF header follows 6 bytes in, whatever the
//     sixth byte is (a zero, or 0xFF as some writers put it).
//   - every offset counts from the TIFF header, and a directory or a value
//     must lie inside the Exif segment; the thumbnail alone may lie
//     anywhere in the file.
#include <algorithm>
#include <cstring>
#include <optional>

#include "ExifFormat.h"
#include "FileReader.h"
#include "ItemSink.h"
#include "TiffWalk.h"

namespace zarvo {
namespace {

using namespace exif;

constexpr int64_t kExifIdentifierSize = 6;  // "Exif", a zero byte and one more

// ---- The JPEG container ----

// The data of one segment: from after its length field, as many bytes as
// the length field says (which may be more than the file holds).
struct Segment {
    int64_t start;
    int64_t length;
};

uint8_t ByteAt(FileReader& file, int64_t at) {
    uint8_t byte = 0;
    file.ReadAt(at, &byte, 1);
    return byte;
}

// The position of the first FF byte from at on, or -1 when the file has
// none. Each pass moves on by a chunk.
int64_t NextMarkerStart(FileReader& file, int64_t at) {
    uint8_t chunk[256];
    while (at < file.Size()) {
        const size_t size = static_cast<size_t>(std::min<int64_t>(sizeof chunk, file.Size() - at));
        file.ReadAt(at, chunk, size);
        if (const void* found = std::memchr(chunk, 0xFF, size)) {
            return at + (static_cast<const uint8_t*>(found) - chunk);
        }
        at += static_cast<int64_t>(size);
    }
    return -1;
}

// Markers without a length field (JPEG's TEM, RST0-RST7, SOI; FF 00 as
// exiftool reads it).
bool IsStandaloneMarker(uint8_t marker) noexcept {
    return marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8);
}

bool IsExifSegment(FileReader& file, const Segment& segment) {
    static constexpr uint8_t kIdentifier[5] = {'E', 'x', 'i', 'f', 0};
    uint8_t identifier[sizeof kIdentifier];
    if (segment.length < kExifIdentifierSize || !file.Holds(segment.start, sizeof identifier)) return false;
    file.ReadAt(segment.start, identifier, sizeof identifier);
    return std::memcmp(identifier, kIdentifier, sizeof kIdentifier) == 0;
}

// Walks the segments after SOI up to the first Exif APP1 segment. None
// when the walk reaches SOS, EOI or the end of the file first. Every pass
// moves on by at least one byte.
std::optional<Segment> FindExifSegment(FileReader& file, ItemSink& sink, int64_t jpegStart = 0) {
    int64_t at = jpegStart + 2;
    for (;;) {
        const int64_t markerStart = NextMarkerStart(file, at);
        if (markerStart < 0) return std::nullopt;
        if (markerStart != at) sink.Warn(at, "Bytes that are not a JPEG marker were skipped.");
        int64_t code = markerStart + 1;
        while (code < file.Size() && ByteAt(file, code) == 0xFF) ++code;  // fill bytes
        if (code >= file.Size()) return std::nullopt;
        const uint8_t marker = ByteAt(file, code);
        at = code + 1;
        if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // EOI, SOS
        if (IsStandaloneMarker(marker)) continue;
        if (!file.Holds(at, 2)) {
            sink.Warn(code, "The file ends inside a JPEG segment.");
            return std::nullopt;
        }
        const uint16_t length = file.U16At(at, ByteOrder::Big);
        if (length < 2) FailRead(ZARVO_E_DAMAGED, at, "A JPEG segment's length is below 2.");
        const Segment segment{at + 2, int64_t{length} - 2};
        if (marker == 0xE1 && IsExifSegment(file, segment)) return segment;
        at += length;
        if (at > file.Size()) {
            sink.Warn(code, "The file ends inside a JPEG segment.");
            return std::nullopt;
        }
    }
}

// The TIFF data of the Exif segment: 6 bytes in, as many as the segment
// (and the file) holds; its images may stand anywhere after its header.
bool WalkJpegExif(FileReader& file, ItemSink& sink, const Segment& segment) {
    if (segment.length < kExifIdentifierSize) FailRead(ZARVO_E_DAMAGED, segment.start, "The Exif segment holds no TIFF header.");
    // The walk stays inside the segment: one read brings it in.
    file.WillRead(segment.start, static_cast<uint64_t>(segment.length));
    FileTiffBytes bytes(file, segment.start + kExifIdentifierSize, segment.length - kExifIdentifierSize, true);
    if (bytes.WasCut()) {
        sink.Warn(segment.start, "The Exif segment reaches past the end of the file; the part the file holds is read.");
    }
    TiffLayout layout;
    layout.previews = false;
    return WalkTiff(bytes, sink, layout);
}

}  // namespace

// The frame has made sure that the file starts with FF D8.
void ReadExifItems(FileReader& file, ItemSink& sink) {
    const std::optional<Segment> segment = FindExifSegment(file, sink);
    if (segment) WalkJpegExif(file, sink, *segment);
}

bool ReadJpegExifAt(FileReader& file, ItemSink& sink, int64_t start) {
    const std::optional<Segment> segment = FindExifSegment(file, sink, start);
    return !segment || WalkJpegExif(file, sink, *segment);
}

}  // namespace zarvo
