#include "FileRead.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "DeliveredBytes.h"
#include "DumpText.h"

namespace zhost {
namespace {

void EnumerateWithExports(const std::string& path, ItemSink& sink, TagEnumCallback onValue, FileRead& out) {
    sink.Start(out.reader);
    detail::Current current{&sink, nullptr};
    detail::Current* const previous = detail::t_current;
    detail::t_current = &current;
    out.result = out.reader == Reader::Exif ? EnumExifTags(path.c_str(), onValue, 0)
                                            : EnumID3Tags(path.c_str(), onValue, 0);
    detail::t_current = previous;
    out.toolError = current.toolError;
}

// The readers, with their names and the library's numbers.
struct ReaderEntry {
    Reader reader;
    const char* name;
    int32_t library;
};

constexpr ReaderEntry kReaders[] = {
    {Reader::Exif, "exif", ZARVO_READER_EXIF}, {Reader::Tiff, "tiff", ZARVO_READER_TIFF},
    {Reader::Raf, "raf", ZARVO_READER_RAF},    {Reader::Heif, "heif", ZARVO_READER_HEIF},
    {Reader::Cr3, "cr3", ZARVO_READER_CR3},    {Reader::Png, "png", ZARVO_READER_PNG},
    {Reader::Webp, "webp", ZARVO_READER_WEBP}, {Reader::Jxl, "jxl", ZARVO_READER_JXL},
    {Reader::Id3, "id3", ZARVO_READER_ID3},
};

const ReaderEntry* EntryOf(Reader reader) {
    for (const ReaderEntry& entry : kReaders) {
        if (entry.reader == reader) return &entry;
    }
    return nullptr;
}

int32_t LibraryReader(Reader reader) {
    const ReaderEntry* entry = EntryOf(reader);
    return entry != nullptr ? entry->library : ZARVO_READER_AUTO;
}

// The path as ZarvoRead takes it: UTF-8. The host's paths are the 8-bit
// names the exports take, in the ANSI code page on Windows.
std::string Utf8PathOf(const std::string& path) {
#if defined(_WIN32)
    return AnsiToUtf8(path);
#else
    return path;
#endif
}

// The message of a status the host fills itself, cut to fit.
void SetStatusMessage(ZarvoStatus& status, const std::string& text) {
    const size_t size = std::min(text.size(), sizeof status.message - 1);
    std::memcpy(status.message, text.data(), size);
    status.message[size] = '\0';
}

// The results of ZarvoRead that mean the file was not opened.
bool NotOpened(int32_t code) {
    return code == ZARVO_E_ARGUMENT || code == ZARVO_E_NOT_FOUND || code == ZARVO_E_DIRECTORY ||
           code == ZARVO_E_ACCESS || code == ZARVO_E_NOT_FILE;
}

void EnumerateWithRead(const std::string& path, const ReadRequest& request, ItemSink& sink,
                       ZarvoItemCallback onItem, FileRead& out) {
    sink.Start(out.reader);
    ZarvoOptions options = ZARVO_OPTIONS_INIT;
    options.reader = LibraryReader(out.reader);
    options.max_value_bytes = request.maxValueBytes;
    detail::Current current{&sink, nullptr};
    out.result = ZarvoRead(Utf8PathOf(path).c_str(), &options, onItem, &current, &out.status);
    out.toolError = current.toolError;
    if (NotOpened(out.result)) out.readable = false;
}

// The rule of ReaderChoice.h for a file that is opened to look at: the
// compat one, or the default reading's by content.
ContentChoice ChooseByLooking(const std::string& path, int isRegular, bool compat, bool& readable) {
    FileSigns signs;
    // ReadFileSigns tells a plain file itself; a caller that knows the path
    // is none spares it the look.
    readable = isRegular != 0 && ReadFileSigns(path, signs);
    if (!readable) return ContentChoice{ReaderOfUnopened(path), nullptr};
    return compat ? ContentChoice{ReaderOf(path, signs), nullptr} : ReaderByContent(path, signs);
}

// The compat reading's choice: a JPEG name decides without a look into the
// file, and so does an .mp3 name unless the file starts with FF D8: an
// ID3v2 frame (a byte array) shows that it starts with "ID3" instead, so
// the look is needed only when no frame came (checkMp3).
Reader ChooseForExports(const std::string& path, const ReadRequest& request, FileRead& out, bool& checkMp3) {
    if (request.wantReadable) {
        const Reader chosen = ChooseByLooking(path, request.isRegular, true, out.readable).reader;
        return request.reader != Reader::Auto ? request.reader : chosen;
    }
    if (request.reader != Reader::Auto) return request.reader;
    if (HasJpegName(path)) return Reader::Exif;
    if (HasMp3Name(path)) {
        checkMp3 = true;
        return Reader::Id3;
    }
    return ChooseByLooking(path, request.isRegular, true, out.readable).reader;
}

// The default reading's choice: by content, then by name (ReaderChoice.h).
// A forced reader needs no look unless the caller wants to know whether
// the file could be opened.
Reader ChooseForRead(const std::string& path, const ReadRequest& request, FileRead& out) {
    if (request.reader != Reader::Auto && !request.wantReadable) return request.reader;
    const ContentChoice chosen = ChooseByLooking(path, request.isRegular, false, out.readable);
    if (request.reader != Reader::Auto) return request.reader;
    out.kind = chosen.kind;
    return chosen.reader;
}

}  // namespace

bool IsId3v2Group(std::string_view group) { return group.compare(0, 5, "ID3v2") == 0; }

const char* ReaderName(Reader reader) {
    const ReaderEntry* entry = EntryOf(reader);
    return entry != nullptr ? entry->name : nullptr;
}

Reader ReaderNamed(std::string_view name) {
    for (const ReaderEntry& entry : kReaders) {
        if (name == entry.name) return entry.reader;
    }
    return Reader::Auto;
}

std::vector<const char*> ReaderNameList() {
    std::vector<const char*> names;
    for (const ReaderEntry& entry : kReaders) names.push_back(entry.name);
    return names;
}

std::string ReaderNames() {
    std::string names;
    for (const char* name : ReaderNameList()) {
        if (!names.empty()) names += ", ";
        names += std::string("'") + name + "'";
    }
    return names;
}

// The words of NoReaderText before a kind's name, which follows in
// parentheses.
constexpr std::string_view kUnreadKindText = "a file of a kind the library does not read (";

std::string NoReaderText(bool compat, const char* kind) {
    if (compat) return "neither a JPEG nor an MP3 file";
    if (kind == nullptr) return "a file of no kind the library reads";
    return std::string(kUnreadKindText) + kind + ")";
}

std::string_view KindInNoReaderText(std::string_view text) {
    if (text.size() <= kUnreadKindText.size() || text.compare(0, kUnreadKindText.size(), kUnreadKindText) != 0 ||
        text.back() != ')') {
        return {};
    }
    return text.substr(kUnreadKindText.size(), text.size() - kUnreadKindText.size() - 1);
}

namespace detail {

ItemRecord RecordOf(const ZarvoItem& item) {
    const ItemMeta meta{item.tag, item.type, item.count, item.offset, item.flags, item.byte_order};
    ItemRecord record = ReadRecord(meta, item.group != nullptr ? std::string_view(item.group) : std::string_view(),
                                   item.name != nullptr ? std::string_view(item.name) : std::string_view());
    record.isText = item.text != nullptr;
    if (record.isText) record.utf8 = std::string_view(item.text, static_cast<size_t>(item.text_size));
    record.dataSize = item.data_size;
    if (item.data != nullptr) {
        record.bytes = item.data;
        record.byteCount = static_cast<size_t>(item.data_size);
    }
    return record;
}

FileRead ReadFileWith(const std::string& path, const ReadRequest& request, ItemSink& sink,
                      const Callbacks& callbacks) noexcept {
    FileRead out;
    out.compat = request.compat;
    bool checkMp3 = false;
    out.reader = request.compat ? ChooseForExports(path, request, out, checkMp3) : ChooseForRead(path, request, out);
    if (out.reader == Reader::None) {
        if (!request.compat) SetStatusMessage(out.status, NoReaderText(false, out.kind));
        return out;
    }
    try {
        if (!request.compat) {
            EnumerateWithRead(path, request, sink, callbacks.onItem, out);
            return out;
        }
        EnumerateWithExports(path, sink, callbacks.onValue, out);
        bool readable = false;
        if (checkMp3 && !sink.HasByteArray() && ChooseByLooking(path, request.isRegular, true, readable).reader == Reader::Exif) {
            out.reader = Reader::Exif;
            EnumerateWithExports(path, sink, callbacks.onValue, out);
        }
    } catch (...) {
        out.toolError = "out of memory while copying an item";
    }
    if (out.result == ZARVO_NO_FILE) out.readable = false;
    return out;
}

Reader ChooseForBatch(const std::string& path, const ReadRequest& request, FileRead& out) {
    const Reader reader = ChooseForRead(path, request, out);
    if (reader == Reader::None) SetStatusMessage(out.status, NoReaderText(false, out.kind));
    return reader;
}

ZarvoOptions BatchOptionsOf(const ReadRequest& request, Reader reader) {
    ZarvoOptions options = ZARVO_OPTIONS_INIT;
    options.reader = LibraryReader(reader);
    options.max_value_bytes = request.maxValueBytes;
    return options;
}

std::string ReadPathOf(const std::string& path) { return Utf8PathOf(path); }

bool NotOpenedResult(int32_t code) { return NotOpened(code); }

}  // namespace detail

}  // namespace zhost
