#include "FileRead.h"

#include <sys/stat.h>

#include <new>

#include "DeliveredBytes.h"

namespace zhost {
namespace {

// The sink of the file this thread reads: the user value of EnumExifTags
// cannot carry a pointer on 64-bit systems.
struct Current {
    ItemSink* sink = nullptr;
    const char* toolError = nullptr;
};
#if defined(_WIN32)
thread_local Current* t_current = nullptr;
#else
// Initial-exec: one pointer, reached without a call on every item.
[[gnu::tls_model("initial-exec")]] thread_local Current* t_current = nullptr;
#endif

ItemRecord RecordOf(const char* name, const VARIANT& value, const DeliveredBytes* array) {
    ItemRecord item;
    item.name = std::string_view(name != nullptr ? name : "");
    if (array == nullptr) {
        item.isText = true;
        item.text = reinterpret_cast<const uint16_t*>(value.bstrVal);
        item.textUnits = value.bstrVal != nullptr ? SysStringLen(value.bstrVal) : 0;
    } else {
        item.bytes = array->Data();
        item.byteCount = array->Size();
    }
    return item;
}

void Deliver(ItemSink& sink, const char* name, const VARIANT& value) {
    if (value.vt == VT_BSTR) {
        sink.Add(RecordOf(name, value, nullptr));
        return;
    }
    if (value.vt != (VT_ARRAY | VT_UI1)) throw DeliveredValueError{"an item of an unknown value type"};
    const DeliveredBytes array(value.parray);
    sink.Add(RecordOf(name, value, &array));
}

unsigned char ZARVO_CALL OnItem(const char* name, VARIANT value, int64_t) {
    Current* current = t_current;
    if (current == nullptr) return 0;
    // Nothing may leave the callback: an answer of 0 stops the enumeration
    // and the reason is kept.
    try {
        Deliver(*current->sink, name, value);
        return 1;
    } catch (const DeliveredValueError& failure) {
        current->toolError = failure.message;
    } catch (const std::bad_alloc&) {
        current->toolError = "out of memory while copying an item";
    } catch (...) {
        current->toolError = "an item could not be copied";
    }
    return 0;
}

void Enumerate(const std::string& path, ItemSink& sink, FileRead& out) {
    sink.Start(out.reader);
    Current current{&sink, nullptr};
    Current* const previous = t_current;
    t_current = &current;
    out.result = out.reader == Reader::Exif ? EnumExifTags(path.c_str(), OnItem, 0)
                                            : EnumID3Tags(path.c_str(), OnItem, 0);
    t_current = previous;
    out.toolError = current.toolError;
}

bool IsRegular(const std::string& path, int known) {
    if (known >= 0) return known != 0;
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == S_IFREG;
}

// The rule of ReaderChoice.h for a file that is opened to look at.
Reader ChooseByLooking(const std::string& path, int isRegular, bool& readable) {
    FileSigns signs;
    readable = IsRegular(path, isRegular) && ReadFileSigns(path, signs);
    return readable ? ReaderOf(path, signs) : ReaderOfUnopened(path);
}

}  // namespace

const char* ReaderName(Reader reader) {
    switch (reader) {
        case Reader::Id3: return "id3";
        case Reader::Exif: return "exif";
        default: return nullptr;
    }
}

FileRead ReadFile(const std::string& path, const ReadRequest& request, ItemSink& sink) noexcept {
    FileRead out;
    // A JPEG name decides without a look into the file, and so does an
    // .mp3 name unless the file starts with FF D8: an ID3v2 frame (a byte
    // array) shows that it starts with "ID3" instead, so the look is needed
    // only when no frame came.
    bool checkMp3 = false;
    if (request.wantReadable) {
        const Reader chosen = ChooseByLooking(path, request.isRegular, out.readable);
        out.reader = request.reader != Reader::Auto ? request.reader : chosen;
    } else if (request.reader != Reader::Auto) {
        out.reader = request.reader;
    } else if (HasJpegName(path)) {
        out.reader = Reader::Exif;
    } else if (HasMp3Name(path)) {
        out.reader = Reader::Id3;
        checkMp3 = true;
    } else {
        out.reader = ChooseByLooking(path, request.isRegular, out.readable);
    }
    if (out.reader == Reader::None) return out;
    try {
        Enumerate(path, sink, out);
        bool readable = false;
        if (checkMp3 && !sink.HasByteArray() && ChooseByLooking(path, request.isRegular, readable) == Reader::Exif) {
            out.reader = Reader::Exif;
            Enumerate(path, sink, out);
        }
    } catch (...) {
        out.toolError = "out of memory while copying an item";
    }
    if (out.result == ZARVO_NO_FILE) out.readable = false;
    return out;
}

}  // namespace zhost
