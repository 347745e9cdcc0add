#include "Collect.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "DeliveredBytes.h"
#include "ReaderChoice.h"
#include "Zarvo.h"

namespace zpy {
namespace {

// The buffer of a file and its list of items start at these sizes, which
// hold the items of most files (a camera's photo with its thumbnail) without
// growing.
constexpr size_t kInitialArena = 32 * 1024;
constexpr size_t kInitialItems = 96;

// Kept FileItems: at most this many, of at most this much memory each.
constexpr size_t kKeptItems = 256;
constexpr size_t kKeptCapacity = 256 * 1024;

class ItemsPool {
public:
    FileItems* Take() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (kept_.empty()) return nullptr;
        FileItems* items = kept_.back();
        kept_.pop_back();
        return items;
    }

    // False when the pool is full: the caller frees them.
    bool Keep(FileItems* items) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (kept_.size() >= kKeptItems) return false;
        kept_.push_back(items);
        return true;
    }

    ItemsPool() { kept_.reserve(kKeptItems); }

private:
    std::mutex mutex_;
    std::vector<FileItems*> kept_;
};

ItemsPool& Pool() {
    static auto* pool = new ItemsPool();  // lives as long as the process
    return *pool;
}

// ---- Copying the items ----

// Initial-exec: one pointer, reached without a call on every item.
[[gnu::tls_model("initial-exec")]] thread_local FileItems* t_current = nullptr;

class CurrentFile {
public:
    explicit CurrentFile(FileItems& items) : previous_(t_current) { t_current = &items; }
    ~CurrentFile() { t_current = previous_; }
    CurrentFile(const CurrentFile&) = delete;
    CurrentFile& operator=(const CurrentFile&) = delete;

private:
    FileItems* previous_;
};

bool IsAscii(const char* text, size_t size) {
    unsigned bits = 0;
    for (size_t i = 0; i < size; ++i) bits |= static_cast<unsigned char>(text[i]);
    return bits < 0x80;
}

// Text is kept one byte a character when every unit allows it (the common
// case: the library's texts come from an 8-bit code page), else as UTF-16.
void AppendText(FileItems& file, ItemRef& item, BSTR text) {
    const uint32_t count = text != nullptr ? SysStringLen(text) : 0;
    const auto* units = reinterpret_cast<const uint16_t*>(text);
    item.valueOffset = file.arena.size();
    file.arena.resize(file.arena.size() + count);
    char* out = &file.arena[item.valueOffset];
    unsigned bits = 0;  // every unit's bits: below 0x100 when all are
    for (uint32_t i = 0; i < count; ++i) {
        bits |= units[i];
        out[i] = static_cast<char>(units[i]);
    }
    if (bits < 0x100) {
        item.kind = bits < 0x80 ? ValueKind::Ascii : ValueKind::Latin1;
        item.valueSize = count;
        return;
    }
    file.arena.resize(item.valueOffset);
    item.kind = ValueKind::Utf16;
    item.valueSize = size_t{count} * 2;
    file.arena.append(reinterpret_cast<const char*>(units), item.valueSize);
}

void AppendBytes(FileItems& file, ItemRef& item, SAFEARRAY* array) {
    item.kind = ValueKind::Bytes;
    item.valueOffset = file.arena.size();
    item.valueSize = 0;
    const DeliveredBytes bytes(array);
    if (bytes.Size() == 0) return;
    item.valueSize = bytes.Size();
    file.arena.append(reinterpret_cast<const char*>(bytes.Data()), bytes.Size());
}

void AppendItem(FileItems& file, const char* name, const VARIANT& value) {
    ItemRef item{};
    const size_t nameSize = name != nullptr ? std::strlen(name) : 0;
    item.nameOffset = file.arena.size();
    item.nameSize = static_cast<uint32_t>(std::min<size_t>(nameSize, UINT32_MAX));
    item.nameAscii = IsAscii(name, item.nameSize);
    file.arena.append(name != nullptr ? name : "", item.nameSize);
    if (value.vt == VT_BSTR) {
        AppendText(file, item, value.bstrVal);
    } else if (value.vt == (VT_ARRAY | VT_UI1)) {
        AppendBytes(file, item, value.parray);
    } else {
        throw DeliveredValueError{"an item of an unknown value type"};
    }
    file.items.push_back(item);
}

// The callback: the file being read is the thread's current one, since the
// user value of EnumExifTags cannot carry a pointer on 64-bit systems.
unsigned char ZARVO_CALL OnItem(const char* name, VARIANT value, int64_t) {
    FileItems* file = t_current;
    if (file == nullptr) return 0;
    try {
        AppendItem(*file, name, value);
        return 1;
    } catch (const DeliveredValueError& failure) {
        file->toolError = failure.message;
    } catch (const std::bad_alloc&) {
        file->toolError = "out of memory while copying an item";
    } catch (...) {
        file->toolError = "an item could not be copied";
    }
    return 0;
}

bool HasByteArray(const FileItems& file) {
    return std::any_of(file.items.begin(), file.items.end(),
                       [](const ItemRef& item) { return item.kind == ValueKind::Bytes; });
}

void Enumerate(const std::string& path, FileItems& out) {
    const CurrentFile current(out);
    out.result = out.reader == Reader::Exif ? EnumExifTags(path.c_str(), OnItem, 0)
                                            : EnumID3Tags(path.c_str(), OnItem, 0);
}

void Restart(FileItems& out, Reader reader) {
    out.reader = reader;
    out.result = 0;
    out.toolError = nullptr;
    out.arena.clear();
    out.items.clear();
}

}  // namespace

void FileItemsRecycler::operator()(FileItems* items) const noexcept {
    if (items == nullptr) return;
    if (items->arena.capacity() <= kKeptCapacity && items->items.capacity() * sizeof(ItemRef) <= kKeptCapacity) {
        Restart(*items, Reader::None);
        if (Pool().Keep(items)) return;
    }
    delete items;
}

FileItemsPtr NewFileItems() {
    FileItems* kept = Pool().Take();
    return FileItemsPtr(kept != nullptr ? kept : new FileItems());
}

const char* ReaderName(Reader reader) {
    switch (reader) {
        case Reader::Id3: return "id3";
        case Reader::Exif: return "exif";
        default: return nullptr;
    }
}

Reader ChooseReader(const std::string& path) {
    // A JPEG name decides without a look into the file.
    if (zdump::HasJpegName(path)) return Reader::Exif;
    struct stat info {};
    zdump::FileSigns signs;
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || !zdump::ReadFileSigns(path, signs)) {
        // Missing, unreadable, a directory or a device: the library says which.
        return zdump::KindOfUnopened(path) == zdump::FileKind::Jpeg ? Reader::Exif : Reader::Id3;
    }
    switch (zdump::KindOf(path, signs)) {
        case zdump::FileKind::Jpeg: return Reader::Exif;
        case zdump::FileKind::Mp3: return Reader::Id3;
        case zdump::FileKind::Neither: break;
    }
    return Reader::None;
}

void ReadFile(const std::string& path, Reader reader, FileItems& out) noexcept {
    // An .mp3 name goes to ID3 unless the file starts with FF D8. An ID3v2
    // frame (a byte array) shows that it starts with "ID3" instead, so the
    // look into the file is needed only when no frame came.
    const bool mp3Name = reader == Reader::Auto && zdump::HasMp3Name(path);
    out.reader = reader != Reader::Auto ? reader : mp3Name ? Reader::Id3 : ChooseReader(path);
    if (out.reader == Reader::None) return;
    try {
        out.arena.reserve(kInitialArena);
        out.items.reserve(kInitialItems);
        Enumerate(path, out);
        if (mp3Name && !HasByteArray(out) && ChooseReader(path) == Reader::Exif) {
            Restart(out, Reader::Exif);
            Enumerate(path, out);
        }
    } catch (...) {
        out.toolError = "out of memory while copying an item";
    }
}

}  // namespace zpy
