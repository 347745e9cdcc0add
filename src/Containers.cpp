// Which container a file is, by its first bytes alone, and the reader of
// each: a table, tried in order.
#include "Containers.h"

#include <algorithm>
#include <string>

#include "FileKinds.h"
#include "FileReader.h"
#include "ItemSink.h"
#include "Zarvo.h"

namespace zarvo {
namespace {

// The tests of the first bytes (platform/FileKinds.h).
using namespace kinds;

// A file shorter than kHeadSize gives a shorter head, and an empty one a size of 0; size tells how
// many of the bytes were read.
Head HeadOf(FileReader& file) {
    Head head;
    head.size = static_cast<size_t>(std::min<int64_t>(kHeadSize, file.Size()));
    file.ReadAt(0, head.bytes, head.size);
    return head;
}

// A bare JPEG XL codestream holds no Exif: the reader finds none.
void ReadJxl(FileReader& file, ItemSink& sink) {
    // IsJxl picks this reader, but the box walk needs the container form: it would take a
    // codestream's bytes for box headers and could warn of damage.
    if (IsJxlContainer(HeadOf(file))) ReadJxlItems(file, sink);
}

struct Container {
    int32_t reader;
    bool (*recognises)(const Head&);
    void (*read)(FileReader&, ItemSink&);
    const char* kind;
};

// The first row that recognises the head wins, so a broad test must stand after a narrower one it
// overlaps. Each reader number must be unique, since ContainerOf stops at its first match, and not
// 0, which ContainerByContent returns for no match.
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

// Each name is a whole sentence, handed out as it stands by UnreadKindOf. As literals they outlive
// any caller's use.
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
    // A number outside the table reads nothing and reports nothing; IsContainerReader tells
    // beforehand.
    if (container == nullptr) return;
    // The caller chooses the reader, so the content is tested again before parsing. A PNG reader
    // given another file fails with "Not a PNG file: its first bytes are not one."
    if (!container->recognises(HeadOf(file))) {
        const std::string message = std::string("Not a ") + container->kind + " file: its first bytes are not one.";
        FailRead(ZARVO_E_UNKNOWN_KIND, 0, message.c_str());
    }
    container->read(file, sink);
}

// Null says only that no row of kUnreadKinds matched; the kinds the library reads are not looked
// at here.
const char* UnreadKindOf(FileReader& file) {
    const Head head = HeadOf(file);
    for (const UnreadKind& kind : kUnreadKinds) {
        if (kind.recognises(head)) return kind.name;
    }
    return nullptr;
}

}  // namespace zarvo
