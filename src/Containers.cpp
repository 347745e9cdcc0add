// Which container a file is, by its first bytes alone, and the reader of
// each: a table, tried in order.
#include "Containers.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>

#include "FileReader.h"
#include "ItemSink.h"
#include "Zarvo.h"

namespace zarvo {
namespace {

// The first kHeadSize bytes of the file (zeros beyond its end).
constexpr size_t kHeadSize = 32;
struct Head {
    uint8_t bytes[kHeadSize] = {};
    size_t size = 0;

    bool Has(size_t at, const char* text, size_t length) const noexcept {
        return at <= size && length <= size - at && std::memcmp(bytes + at, text, length) == 0;
    }
    template <size_t N>
    bool Has(size_t at, const char (&text)[N]) const noexcept {
        return Has(at, text, N - 1);
    }
};

Head HeadOf(FileReader& file) {
    Head head;
    head.size = static_cast<size_t>(std::min<int64_t>(kHeadSize, file.Size()));
    file.ReadAt(0, head.bytes, head.size);
    return head;
}

bool IsTiff(const Head& h) {
    return h.Has(0, "II*\0", 4) || h.Has(0, "MM\0*", 4) || h.Has(0, "IIRO") || h.Has(0, "IIRS") || h.Has(0, "MMOR") ||
           h.Has(0, "IIU\0", 4);
}
bool IsRaf(const Head& h) { return h.Has(0, "FUJIFILMCCD-RAW "); }
bool IsPng(const Head& h) { return h.Has(0, "\x89PNG\r\n\x1a\n"); }
bool IsWebp(const Head& h) { return h.Has(0, "RIFF") && h.Has(8, "WEBP"); }
bool IsJxlContainer(const Head& h) { return h.Has(0, "\0\0\0\x0CJXL \r\n\x87\n", 12); }
bool IsBareJxl(const Head& h) { return h.Has(0, "\xFF\x0A"); }

// An ISO base media file's "ftyp" box: its major brand or one of the
// compatible brands among those of the first kHeadSize bytes is brand.
bool HasBrand(const Head& h, std::initializer_list<const char*> brands) {
    if (!h.Has(4, "ftyp")) return false;
    const uint32_t boxSize = LoadU32(h.bytes, ByteOrder::Big);
    const size_t end = std::min<size_t>(h.size, boxSize);
    for (size_t at = 8; at + 4 <= end; at += 4) {
        if (at == 12) continue;  // the minor version
        for (const char* brand : brands) {
            if (std::memcmp(h.bytes + at, brand, 4) == 0) return true;
        }
    }
    return false;
}
bool IsCr3(const Head& h) { return HasBrand(h, {"crx "}); }
bool IsHeif(const Head& h) {
    return !IsCr3(h) && HasBrand(h, {"heic", "heix", "heim", "heis", "hevc", "hevx", "hevm", "hevs", "mif1", "msf1",
                                     "mif2", "avif", "avis"});
}
bool IsJxl(const Head& h) { return IsJxlContainer(h) || IsBareJxl(h); }

// A bare JPEG XL codestream holds no Exif: the reader finds none.
void ReadJxl(FileReader& file, ItemSink& sink) {
    if (IsJxlContainer(HeadOf(file))) ReadJxlItems(file, sink);
}

struct Container {
    int32_t reader;
    bool (*recognises)(const Head&);
    void (*read)(FileReader&, ItemSink&);
    const char* kind;
};

constexpr Container kContainers[] = {
    {ZARVO_READER_TIFF, IsTiff, ReadTiffFileItems, "TIFF"},
    {ZARVO_READER_RAF, IsRaf, ReadRafItems, "RAF"},
    {ZARVO_READER_HEIF, IsHeif, ReadHeifItems, "HEIF"},
    {ZARVO_READER_CR3, IsCr3, ReadCr3Items, "CR3"},
    {ZARVO_READER_PNG, IsPng, ReadPngItems, "PNG"},
    {ZARVO_READER_WEBP, IsWebp, ReadWebpItems, "WebP"},
    {ZARVO_READER_JXL, IsJxl, ReadJxl, "JPEG XL"},
};

// Kinds recognised and not read, with their first bytes.
struct UnreadKind {
    bool (*recognises)(const Head&);
    const char* name;
};

bool IsFlac(const Head& h) { return h.Has(0, "fLaC"); }
bool IsOgg(const Head& h) { return h.Has(0, "OggS"); }
bool IsMrw(const Head& h) { return h.Has(0, "\0MRM", 4); }
bool IsPsd(const Head& h) { return h.Has(0, "8BPS"); }
bool IsX3f(const Head& h) { return h.Has(0, "FOVb"); }
bool IsOtherIsoMedia(const Head& h) { return h.Has(4, "ftyp"); }

constexpr UnreadKind kUnreadKinds[] = {
    {IsFlac, "A FLAC file: a kind the library does not read."},
    {IsOgg, "An Ogg file: a kind the library does not read."},
    {IsMrw, "A Minolta MRW file: a kind the library does not read."},
    {IsPsd, "A Photoshop file: a kind the library does not read."},
    {IsX3f, "A Sigma X3F file: a kind the library does not read."},
    {IsOtherIsoMedia, "An MP4 or QuickTime file: a kind the library does not read."},
};

const Container* ContainerOf(int32_t reader) noexcept {
    for (const Container& container : kContainers) {
        if (container.reader == reader) return &container;
    }
    return nullptr;
}

}  // namespace

int32_t ContainerByContent(FileReader& file) {
    const Head head = HeadOf(file);
    for (const Container& container : kContainers) {
        if (container.recognises(head)) return container.reader;
    }
    return 0;
}

bool IsContainerReader(int32_t reader) noexcept { return ContainerOf(reader) != nullptr; }

void ReadContainer(FileReader& file, ItemSink& sink, int32_t reader) {
    const Container* container = ContainerOf(reader);
    if (container == nullptr) return;
    if (!container->recognises(HeadOf(file))) {
        const std::string message = std::string("Not a ") + container->kind + " file: its first bytes are not one.";
        FailRead(ZARVO_E_UNKNOWN_KIND, 0, message.c_str());
    }
    container->read(file, sink);
}

const char* UnreadKindOf(FileReader& file) {
    const Head head = HeadOf(file);
    for (const UnreadKind& kind : kUnreadKinds) {
        if (kind.recognises(head)) return kind.name;
    }
    return nullptr;
}

}  // namespace zarvo
