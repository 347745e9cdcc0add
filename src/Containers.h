// The containers ZarvoRead finds Exif in besides JPEG, each recognised by
// its first bytes, and the readers that find the TIFF structure in each and
// hand it to the shared walk (TiffWalk.h).
#pragma once

#include <cstdint>

namespace zarvo {

class FileReader;
class ItemSink;

// A four-character code (box type, chunk type) as the big-endian number
// its bytes make.
constexpr uint32_t FourCc(const char (&code)[5]) noexcept {
    return uint32_t{static_cast<uint8_t>(code[0])} << 24 | uint32_t{static_cast<uint8_t>(code[1])} << 16 |
           uint32_t{static_cast<uint8_t>(code[2])} << 8 | uint32_t{static_cast<uint8_t>(code[3])};
}

// The reader (a ZARVO_READER_ value) whose container the file's first bytes
// show, or 0 for none of them.
int32_t ContainerByContent(FileReader& file);

// True when reader is one of the container readers.
bool IsContainerReader(int32_t reader) noexcept;

// Runs the container reader; a file whose first bytes are not its
// container's gives ZARVO_E_UNKNOWN_KIND.
void ReadContainer(FileReader& file, ItemSink& sink, int32_t reader);

// The name of a kind of file the library recognises but does not read
// (FLAC, Ogg, MP4, ...), for the message of ZARVO_E_UNKNOWN_KIND; null when
// the first bytes show none of them.
const char* UnreadKindOf(FileReader& file);

// The readers, each for a file whose first bytes were checked.
void ReadTiffFileItems(FileReader& file, ItemSink& sink);
void ReadRafItems(FileReader& file, ItemSink& sink);
void ReadHeifItems(FileReader& file, ItemSink& sink);
void ReadCr3Items(FileReader& file, ItemSink& sink);
void ReadJxlItems(FileReader& file, ItemSink& sink);
void ReadPngItems(FileReader& file, ItemSink& sink);
void ReadWebpItems(FileReader& file, ItemSink& sink);

// The Exif of the JPEG that starts at start (RAF's, RW2's embedded JPEG),
// as ReadExifItems reads a JPEG file's; false when the host answered stop.
bool ReadJpegExifAt(FileReader& file, ItemSink& sink, int64_t start);

}  // namespace zarvo
