// The Exif of the files that are TIFF structures themselves, and of RAF.
//
//   - TIFF and the RAW formats built on it (DNG, CR2, NEF, ARW, PEF, SRW,
//     IIQ, ...): "II" 2A 00 or "MM" 00 2A at offset 0; the walk covers the
//     whole file, the chain of IFDs, their SubIFDs and images. A CR2 is
//     told by "CR" at offset 8 (IFD0's strip is then its preview).
//   - ORF: "IIRO", "IIRS" or "MMOR", a TIFF header with its own magic.
//   - RW2 (and Panasonic's RWL): "IIU" 00; IFD0 holds Panasonic's own tags,
//     group "PanasonicRaw" as exiftool names it, and its JpgFromRaw (tag
//     0x002E) is a JPEG whose Exif is read after it, with the groups of a
//     JPEG's Exif (IFD0, ExifIFD, ...), as exiftool groups them.
//   - RAF: "FUJIFILMCCD-RAW " and the offset and length of the embedded
//     JPEG at offsets 84 and 88 (big-endian); that JPEG's Exif is read.
#include <cstring>

#include "Containers.h"
#include "FileReader.h"
#include "ItemSink.h"
#include "TiffWalk.h"

namespace zarvo {
namespace {

constexpr uint16_t kTiffMagic = 42;
constexpr uint16_t kOrfMagic = 0x4F52;     // "IIRO", "MMOR"
constexpr uint16_t kOrfSMagic = 0x5352;    // "IIRS"
constexpr uint16_t kRw2Magic = 0x0055;     // "IIU" 00
constexpr uint16_t kTagJpgFromRaw = 0x002E;
constexpr int64_t kRafJpegPointer = 84;

uint16_t MagicOf(FileReader& file) {
    uint8_t header[4];
    file.ReadAt(0, header, sizeof header);
    for (const uint16_t magic : {kTiffMagic, kOrfMagic, kOrfSMagic, kRw2Magic}) {
        if (IsTiffHeader(header, sizeof header, magic)) return magic;
    }
    return 0;
}

bool IsCr2(FileReader& file) {
    uint8_t mark[2] = {};
    if (!file.Holds(8, 2)) return false;
    file.ReadAt(8, mark, 2);
    return mark[0] == 'C' && mark[1] == 'R';
}

// RW2's JpgFromRaw: the file range IFD0's entry 0x002E points at, when
// there is one inside the file.
struct Extent {
    int64_t start = -1;
    int64_t size = 0;
};

Extent FindJpgFromRaw(FileReader& file) {
    const ByteOrder order = ByteOrder::Little;  // RW2 is written in Intel order
    const uint32_t ifd0 = file.U32At(4, order);
    if (!file.Holds(ifd0, 2)) return {};
    const uint16_t count = file.U16At(ifd0, order);
    for (uint32_t i = 0; i < count; ++i) {  // at most 65535 entries, each inside the file
        const int64_t at = int64_t{ifd0} + 2 + 12 * int64_t{i};
        if (!file.Holds(at, 12)) return {};
        if (file.U16At(at, order) != kTagJpgFromRaw) continue;
        const uint32_t size = file.U32At(at + 4, order);  // UNDEFINED: a count of bytes
        const uint32_t offset = file.U32At(at + 8, order);
        if (size <= 4 || !file.Holds(offset, size)) return {};
        return {offset, size};
    }
    return {};
}

bool StartsAsJpegAt(FileReader& file, int64_t at) {
    uint8_t start[2] = {};
    if (!file.Holds(at, 2)) return false;
    file.ReadAt(at, start, 2);
    return start[0] == 0xFF && start[1] == 0xD8;
}

}  // namespace

void ReadTiffFileItems(FileReader& file, ItemSink& sink) {
    FileTiffBytes bytes(file, 0, file.Size());
    TiffLayout layout;
    layout.magic = MagicOf(file);
    layout.cr2 = layout.magic == kTiffMagic && IsCr2(file);
    if (layout.magic == kRw2Magic) layout.firstGroup = "PanasonicRaw";
    if (!WalkTiff(bytes, sink, layout) || layout.magic != kRw2Magic) return;
    const Extent jpeg = FindJpgFromRaw(file);
    if (jpeg.start >= 0 && StartsAsJpegAt(file, jpeg.start)) ReadJpegExifAt(file, sink, jpeg.start);
}

void ReadRafItems(FileReader& file, ItemSink& sink) {
    if (!file.Holds(kRafJpegPointer, 8)) FailRead(ZARVO_E_DAMAGED, 0, "The RAF header is cut off.");
    const uint32_t offset = file.U32At(kRafJpegPointer, ByteOrder::Big);
    const uint32_t length = file.U32At(kRafJpegPointer + 4, ByteOrder::Big);
    if (!file.Holds(offset, length) || !StartsAsJpegAt(file, offset)) {
        FailRead(ZARVO_E_DAMAGED, kRafJpegPointer, "The RAF file's JPEG lies outside the file.");
    }
    ReadJpegExifAt(file, sink, offset);
}

}  // namespace zarvo
