#include "FileRead.h"

#include <sys/stat.h>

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

}  // namespace

namespace detail {

int32_t LibraryReader(Reader reader) {
    switch (reader) {
        case Reader::Exif: return ZARVO_READER_EXIF;
        case Reader::Id3: return ZARVO_READER_ID3;
        default: return ZARVO_READER_AUTO;
    }
}

std::string Utf8PathOf(const std::string& path) {
#if defined(_WIN32)
    return AnsiToUtf8(path);
#else
    return path;
#endif
}

bool NotOpened(int32_t code) {
    return code == ZARVO_E_ARGUMENT || code == ZARVO_E_NOT_FOUND || code == ZARVO_E_DIRECTORY ||
           code == ZARVO_E_ACCESS || code == ZARVO_E_NOT_FILE;
}

ZarvoOptions OptionsOf(const ReadRequest& request) {
    ZarvoOptions options = ZARVO_OPTIONS_INIT;
    options.reader = LibraryReader(request.reader);
    options.max_value_bytes = request.maxValueBytes;
    return options;
}

}  // namespace detail

namespace {

using detail::NotOpened;
using detail::Utf8PathOf;

void EnumerateWithRead(const std::string& path, const ReadRequest& request, ItemSink& sink,
                       ZarvoItemCallback onItem, FileRead& out) {
    sink.Start(out.reader);
    const ZarvoOptions options = detail::OptionsOf(request);
    detail::Current current{&sink, nullptr};
    out.result = ZarvoRead(Utf8PathOf(path).c_str(), &options, onItem, &current, &out.status);
    out.toolError = current.toolError;
    if (request.reader == Reader::Auto && current.seen != Reader::None) out.reader = current.seen;
    if (NotOpened(out.result)) out.readable = false;
}

bool IsRegular(const std::string& path, int known) {
    if (known >= 0) return known != 0;
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == S_IFREG;
}

// The rule of ReaderChoice.h for a file that is opened to look at.
Reader ChooseByLooking(const std::string& path, int isRegular, bool& readable, FileSigns& signs) {
    readable = IsRegular(path, isRegular) && ReadFileSigns(path, signs);
    return readable ? ReaderOf(path, signs) : ReaderOfUnopened(path);
}

Reader ChooseByLooking(const std::string& path, int isRegular, bool& readable) {
    FileSigns signs;
    return ChooseByLooking(path, isRegular, readable, signs);
}

// The reader ZarvoRead chooses by these signs where they decide it (FF D8
// first, then "ID3" or a trailer); else the rule's, reader.
Reader ByContent(const FileSigns& signs, Reader reader) {
    if (signs.jpegStart) return Reader::Exif;
    if (signs.id3Start || signs.tagTrailer) return Reader::Id3;
    return reader;
}

}  // namespace

const char* ReaderName(Reader reader) {
    switch (reader) {
        case Reader::Id3: return "id3";
        case Reader::Exif: return "exif";
        default: return nullptr;
    }
}

namespace detail {

Reader ReaderOfGroup(const char* group) {
    if (group == nullptr) return Reader::None;
    return std::strncmp(group, "ID3", 3) == 0 ? Reader::Id3 : Reader::Exif;
}

ItemRecord RecordOf(const ZarvoItem& item) {
    ItemRecord record;
    record.zarvoRead = true;
    record.group = item.group != nullptr ? std::string_view(item.group) : std::string_view();
    record.name = item.name != nullptr ? std::string_view(item.name) : std::string_view();
    record.tag = item.tag;
    record.type = item.type;
    record.count = item.count;
    record.offset = item.offset;
    record.flags = item.flags;
    record.byteOrder = item.byte_order;
    record.isText = item.text != nullptr;
    if (record.isText) record.utf8 = std::string_view(item.text, static_cast<size_t>(item.text_size));
    record.dataSize = item.data_size;
    if (item.data != nullptr) {
        record.bytes = item.data;
        record.byteCount = static_cast<size_t>(item.data_size);
    }
    return record;
}

// A JPEG name decides without a look into the file, and so does an .mp3
// name unless the file starts with FF D8: an ID3v2 frame (a byte array)
// shows that it starts with "ID3" instead, so the look is needed only when
// no frame came (checkMp3). ZarvoRead chooses by content itself, so the
// look after the read is for the exports only.
Reader ChooseReader(const std::string& path, const ReadRequest& request, bool& readable, bool& checkMp3) {
    checkMp3 = false;
    if (request.wantReadable) {
        FileSigns signs;
        const Reader chosen = ChooseByLooking(path, request.isRegular, readable, signs);
        if (request.reader != Reader::Auto) return request.reader;
        return !request.compat && chosen != Reader::None ? ByContent(signs, chosen) : chosen;
    }
    if (request.reader != Reader::Auto) return request.reader;
    if (HasJpegName(path)) return Reader::Exif;
    if (HasMp3Name(path)) {
        checkMp3 = request.compat;
        return Reader::Id3;
    }
    return ChooseByLooking(path, request.isRegular, readable);
}

FileRead ReadFileWith(const std::string& path, const ReadRequest& request, ItemSink& sink,
                      const Callbacks& callbacks) noexcept {
    FileRead out;
    out.compat = request.compat;
    bool checkMp3 = false;
    out.reader = ChooseReader(path, request, out.readable, checkMp3);
    if (out.reader == Reader::None) return out;
    try {
        if (!request.compat) {
            EnumerateWithRead(path, request, sink, callbacks.onItem, out);
            return out;
        }
        EnumerateWithExports(path, sink, callbacks.onValue, out);
        bool readable = false;
        if (checkMp3 && !sink.HasByteArray() && ChooseByLooking(path, request.isRegular, readable) == Reader::Exif) {
            out.reader = Reader::Exif;
            EnumerateWithExports(path, sink, callbacks.onValue, out);
        }
    } catch (...) {
        out.toolError = "out of memory while copying an item";
    }
    if (out.result == ZARVO_NO_FILE) out.readable = false;
    return out;
}

}  // namespace detail

}  // namespace zhost
