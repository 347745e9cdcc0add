#include "FileRead.h"

#include <sys/stat.h>

#include <new>

#include "DeliveredBytes.h"

namespace zhost {
namespace {

void Enumerate(const std::string& path, ItemSink& sink, TagEnumCallback onItem, FileRead& out) {
    sink.Start(out.reader);
    detail::Current current{&sink, nullptr};
    detail::Current* const previous = detail::t_current;
    detail::t_current = &current;
    out.result = out.reader == Reader::Exif ? EnumExifTags(path.c_str(), onItem, 0)
                                            : EnumID3Tags(path.c_str(), onItem, 0);
    detail::t_current = previous;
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

namespace detail {

FileRead ReadFileWith(const std::string& path, const ReadRequest& request, ItemSink& sink,
                      TagEnumCallback onItem) noexcept {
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
        Enumerate(path, sink, onItem, out);
        bool readable = false;
        if (checkMp3 && !sink.HasByteArray() && ChooseByLooking(path, request.isRegular, readable) == Reader::Exif) {
            out.reader = Reader::Exif;
            Enumerate(path, sink, onItem, out);
        }
    } catch (...) {
        out.toolError = "out of memory while copying an item";
    }
    if (out.result == ZARVO_NO_FILE) out.readable = false;
    return out;
}

}  // namespace detail

}  // namespace zhost
