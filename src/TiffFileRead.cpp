// The Exif of the files that are TIFF structures themselves, and of RAF.
//
//   - TIFF and the RAW formats built on it (DNG, CR2, NEF, ARW, PEF, SRW,
//     IIQ, ...): "II" 2A 00 or "MM" 00 2A at offset 0; the walk covers the
//     whole file, the chain of IFDs, their SubIFDs and images. A CR2 is
//     told by "CR" at offset 8 (IFD0's strip is then its preview).
//   - ORF: "IIRO", "IIRS" or "MMOR", a TIFF header with its own magic.
//   - RW2 (and Panasonic's RWL): "IIU" 00; IFD0 holds Panasonic's own tags
//     (named from the Exif table: the library has no table of Panasonic's
//     names), and its JpgFromRaw (tag 0x002E) is a JPEG whose Exif is read
//     right after that entry's item, with the groups of a JPEG's Exif: its IFD0 is "IFD0" too,
//     as exiftool groups it, so that group holds both directories' entries.
//   - RAF: "FUJIFILMCCD-RAW " and the offset and length of the embedded
//     JPEG at offsets 84 and 88 (big-endian); that JPEG's Exif is read.
#include <cstring>
#include <utility>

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

bool StartsAsJpegAt(FileReader& file, int64_t at) {
    uint8_t start[2] = {};
    if (!file.Holds(at, 2)) return false;
    file.ReadAt(at, start, 2);
    return start[0] == 0xFF && start[1] == 0xD8;
}

// RW2's JpgFromRaw, read where its entry stands.
bool ReadEmbeddedJpeg(void* context, int64_t filePosition) {
    auto& [file, sink] = *static_cast<std::pair<FileReader*, ItemSink*>*>(context);
    if (!StartsAsJpegAt(*file, filePosition)) return true;
    return ReadJpegExifAt(*file, *sink, filePosition);
}

}  // namespace

void ReadTiffFileItems(FileReader& file, ItemSink& sink) {
    FileTiffBytes bytes(file, 0, file.Size());
    TiffLayout layout;
    layout.magic = MagicOf(file);
    layout.cr2 = layout.magic == kTiffMagic && IsCr2(file);
    std::pair<FileReader*, ItemSink*> context{&file, &sink};
    if (layout.magic == kRw2Magic) {
        layout.embeddedJpegTag = kTagJpgFromRaw;
        layout.readEmbedded = ReadEmbeddedJpeg;
        layout.context = &context;
    }
    WalkTiff(bytes, sink, layout);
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
