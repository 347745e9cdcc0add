// The walk over one TIFF structure that every Exif container hands to:
// the TIFF header at offset 0 of a bounded run of bytes, the chain of
// directories after it (IFD0, IFD1, IFD2, ...), the SubIFDs, Exif, GPS and
// Interop directories, their entries as items named as exiftool names them,
// and the thumbnail and preview images the directories point at as byte
// items. The bytes come from a TiffBytes: a range of the file (a JPEG's
// APP1 segment, a whole TIFF file, a HEIF item's extent, a PNG chunk) or a
// buffer in memory (Exif decoded from hex text). Every read is bounded by
// the source's size; nothing outside it is read, apart from the images a
// JPEG's IFD1 points at, which may stand anywhere in the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Internal.h"

namespace zarvo {

class FileReader;
class ItemSink;

// The bytes of one TIFF structure, offset 0 being its header.
class TiffBytes {
public:
    virtual ~TiffBytes() = default;
    // The bytes of the structure: every offset the walk follows must lie
    // inside them.
    int64_t Size() const noexcept { return size_; }
    // The bytes an image (thumbnail, preview) may reach up to; Size() but
    // for a JPEG's Exif, whose images may follow the segment.
    virtual int64_t ImageReach() const noexcept { return size_; }
    // Reads count bytes at offset, which the caller has checked against
    // Size() or ImageReach().
    virtual void ReadAt(int64_t offset, void* destination, size_t count) = 0;
    // The count bytes at offset, which the caller has checked as for ReadAt:
    // where they stand in memory already, valid until the next read, or
    // else read into spare. Null for a count of 0.
    virtual const uint8_t* BytesAt(int64_t offset, size_t count, std::vector<uint8_t>& spare) = 0;
    // Where offset stands in the file; -1 when the bytes exist only decoded.
    virtual int64_t FilePosition(int64_t offset) const noexcept = 0;
    // The walk is about to read count bytes at offset, which the caller has
    // checked against Size() (FileReader::WillRead); nothing for bytes in
    // memory.
    virtual void WillRead(int64_t, uint64_t) {}

    bool Holds(uint64_t offset, uint64_t count) const noexcept { return HoldsWithin(size_, offset, count); }
    bool ImageHolds(uint64_t offset, uint64_t count) const noexcept {
        return HoldsWithin(ImageReach(), offset, count);
    }

protected:
    explicit TiffBytes(int64_t size) noexcept : size_(size < 0 ? 0 : size) {}

private:
    static bool HoldsWithin(int64_t total, uint64_t offset, uint64_t count) noexcept {
        const auto all = static_cast<uint64_t>(total);
        return offset <= all && count <= all - offset;
    }
    int64_t size_;
};

// A range of the file: size bytes from base on, cut to what the file holds.
// With imagesToEnd, images may reach up to the end of the file.
class FileTiffBytes final : public TiffBytes {
public:
    FileTiffBytes(FileReader& file, int64_t base, int64_t size, bool imagesToEnd = false) noexcept;
    int64_t ImageReach() const noexcept override { return imageReach_; }
    void ReadAt(int64_t offset, void* destination, size_t count) override;
    const uint8_t* BytesAt(int64_t offset, size_t count, std::vector<uint8_t>& spare) override;
    int64_t FilePosition(int64_t offset) const noexcept override { return base_ + offset; }
    void WillRead(int64_t offset, uint64_t count) override;
    // True when the range was cut because the file ends before it does.
    bool WasCut() const noexcept { return cut_; }

private:
    FileReader& file_;
    int64_t base_;
    int64_t imageReach_;
    bool cut_;
};

// Bytes decoded into memory; their items have no file offset.
class MemoryTiffBytes final : public TiffBytes {
public:
    explicit MemoryTiffBytes(const std::vector<uint8_t>& bytes) noexcept
        : TiffBytes(static_cast<int64_t>(bytes.size())), bytes_(bytes) {}
    void ReadAt(int64_t offset, void* destination, size_t count) override;
    const uint8_t* BytesAt(int64_t offset, size_t count, std::vector<uint8_t>& spare) override;
    int64_t FilePosition(int64_t) const noexcept override { return -1; }

private:
    const std::vector<uint8_t>& bytes_;
};

// What kind of directory the header's first offset leads to, for the
// containers that keep the Exif directories apart (CR3's CMT boxes).
enum class FirstDirectory { Ifd0, Exif, Gps };

// How a container's TIFF structure differs from a plain TIFF header.
struct TiffLayout {
    // The number after the byte order mark: 42, or a RAW format's own
    // (ORF's 0x4F52 and 0x5352, RW2's 0x0055).
    uint16_t magic = 42;
    FirstDirectory first = FirstDirectory::Ifd0;
    // The images beyond IFD1's thumbnail (previews, JpgFromRaw) and the
    // SubIFDs: read in the TIFF-based files, left in a JPEG's Exif, where
    // exiftool names only the thumbnail.
    bool previews = true;
    // A CR2 file: IFD0's strip is exiftool's PreviewImage.
    bool cr2 = false;
    // An entry of IFD0 whose value is a JPEG with Exif of its own (RW2's
    // JpgFromRaw, 0x002E): right after its item, readEmbedded is called
    // with the value's file position, and its items come next, as
    // exiftool lists them; it answers false when the host answered stop.
    uint16_t embeddedJpegTag = 0;
    bool (*readEmbedded)(void* context, int64_t filePosition) = nullptr;
    void* context = nullptr;
};

// The result of the walk: false when the host answered stop.
bool WalkTiff(TiffBytes& bytes, ItemSink& sink, const TiffLayout& layout = {});

// The TIFF byte order mark and magic number at the start of bytes, when
// they are one of the layouts above. Used to recognise TIFF files.
bool IsTiffHeader(const uint8_t* bytes, size_t size, uint16_t magic) noexcept;

}  // namespace zarvo
