#include "Collect.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>


namespace zpy {
namespace {

// The buffer of a file and its list of items start at these sizes, which
// hold the items of most files (a camera's photo with its thumbnail) without
// growing.
constexpr size_t kInitialArena = 32 * 1024;
constexpr size_t kInitialItems = 64;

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

// Eight bytes at a time: the texts of a photo run to tens of kilobytes
// (the maker note's), and this runs on every one of them.
bool IsAscii(const char* text, size_t size) {
    uint64_t bits = 0;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word = 0;
        std::memcpy(&word, text + i, 8);
        bits |= word;
    }
    for (; i < size; ++i) bits |= static_cast<unsigned char>(text[i]);
    return (bits & UINT64_C(0x8080808080808080)) == 0;
}

// A compat text is kept one byte a character when every unit allows it
// (the common case: the library's texts come from an 8-bit code page),
// else as UTF-16.
Span AppendUtf16(FileItems& file, const uint16_t* units, size_t count) {
    if (count > UINT32_MAX / 2) throw zhost::DeliveredValueError{"an item too large to keep"};
    Span span;
    span.offset = file.arena.size();
    file.arena.resize(file.arena.size() + count);
    char* out = &file.arena[span.offset];
    unsigned bits = 0;  // every unit's bits: below 0x100 when all are
    for (size_t i = 0; i < count; ++i) {
        bits |= units[i];
        out[i] = static_cast<char>(units[i]);
    }
    if (bits < 0x100) {
        span.kind = bits < 0x80 ? ValueKind::Ascii : ValueKind::Latin1;
        span.size = static_cast<uint32_t>(count);
        return span;
    }
    file.arena.resize(span.offset);
    span.kind = ValueKind::Utf16;
    span.size = static_cast<uint32_t>(count * 2);
    file.arena.append(reinterpret_cast<const char*>(units), span.size);
    return span;
}

void Restart(FileItems& out, Reader reader, bool compat) {
    out.reader = reader;
    out.compat = compat;
    out.result = 0;
    out.toolError = nullptr;
    out.status = ReadStatus{};
    out.arena.clear();
    out.items.clear();
}

// The items of a file, one after the other in its arena.
class ArenaSink final : public zhost::ItemSink {
public:
    ArenaSink(FileItems& file, bool compat) : file_(file), compat_(compat) {}

    void Add(const zhost::ItemRecord& record) {
        if (compat_) {
            AddCompat(record);
        } else {
            AddItem(record);
        }
    }

    void Start(Reader reader) override { Restart(file_, reader, compat_); }

    bool HasByteArray() const override {
        return std::any_of(file_.items.begin(), file_.items.end(), [](const ItemRef& item) {
            return item.data.kind == ValueKind::Bytes;
        });
    }

private:
    void AddCompat(const zhost::ItemRecord& record) {
        ItemRef item{};
        const size_t nameSize = std::min<size_t>(record.name.size(), UINT32_MAX);
        item.name = AppendSpan(file_, record.name.data(), nameSize,
                               IsAscii(record.name.data(), nameSize) ? ValueKind::Ascii : ValueKind::Ansi);
        if (record.isText) {
            item.text = AppendUtf16(file_, record.text, record.textUnits);
        } else {
            item.data = AppendSpan(file_, reinterpret_cast<const char*>(record.bytes), record.byteCount,
                                    ValueKind::Bytes);
        }
        file_.items.push_back(item);
    }

    void AddItem(const zhost::ItemRecord& record) { AddReadItem(file_, record); }

    FileItems& file_;
    const bool compat_;
};

}  // namespace

// Both the text and the bytes are kept: an Exif entry has both.
// The item is made whole from its spans at the end, not member by member
// over a zeroed copy: the compiler then copied the spans through the stack
// in pieces that overlapped the stores just made, a stall on every item.
void AddReadItem(FileItems& file, const zhost::ItemRecord& record) {
    const Span group = AppendUtf8(file, record.group.data(), record.group.size());
    const Span name = AppendUtf8(file, record.name.data(), record.name.size());
    const Span text = record.isText ? AppendUtf8(file, record.utf8.data(), record.utf8.size()) : Span{};
    const Span data = record.NotRead() ? Span{}
                                       : AppendSpan(file, reinterpret_cast<const char*>(record.bytes),
                                                    record.byteCount, ValueKind::Bytes);
    file.items.push_back(ItemRef{name, group, text, data, record.dataSize, record.offset, record.count, record.tag,
                                 record.flags, static_cast<uint16_t>(record.type < 0 ? 0 : record.type),
                                 record.byteOrder});
}

Span AppendSpan(FileItems& file, const char* bytes, size_t size, ValueKind kind) {
    if (size > UINT32_MAX) throw zhost::DeliveredValueError{"an item too large to keep"};
    Span span;
    span.offset = file.arena.size();
    span.size = static_cast<uint32_t>(size);
    span.kind = kind;
    file.arena.append(bytes, size);
    return span;
}

Span AppendUtf8(FileItems& file, const char* text, size_t size) {
    return AppendSpan(file, text, size, IsAscii(text, size) ? ValueKind::Ascii : ValueKind::Utf8);
}

void FileItemsRecycler::operator()(FileItems* items) const noexcept {
    if (items == nullptr) return;
    if (items->arena.capacity() <= kKeptCapacity && items->items.capacity() * sizeof(ItemRef) <= kKeptCapacity) {
        Restart(*items, Reader::None, false);
        if (Pool().Keep(items)) return;
    }
    delete items;
}

FileItemsPtr NewFileItems() {
    FileItems* kept = Pool().Take();
    return FileItemsPtr(kept != nullptr ? kept : new FileItems());
}

bool ReserveItems(FileItems& out) noexcept {
    try {
        out.arena.reserve(kInitialArena);
        out.items.reserve(kInitialItems);
        return true;
    } catch (...) {
        out.toolError = "out of memory while copying an item";
        return false;
    }
}

zhost::ReadRequest RequestOf(const ReadChoice& choice) {
    zhost::ReadRequest request;
    request.reader = choice.reader;
    request.compat = choice.compat;
    request.maxValueBytes = choice.maxValueBytes;
    return request;
}

void ReadFile(const std::string& path, const ReadChoice& choice, FileItems& out, int isRegular) noexcept {
    if (!ReserveItems(out)) return;
    ArenaSink sink(out, choice.compat);
    zhost::ReadRequest request = RequestOf(choice);
    request.isRegular = isRegular;
    const zhost::FileRead read = zhost::ReadFile(path, request, sink);
    FinishItems(read, choice, out);
}

void FinishItems(const zhost::FileRead& read, const ReadChoice& choice, FileItems& out) noexcept {
    out.reader = read.reader;
    out.compat = choice.compat;
    out.result = read.result;
    out.toolError = read.toolError;
    if (!choice.compat) {
        out.status.systemError = read.status.system_error;
        out.status.warnings = read.status.warnings;
        out.status.offset = read.status.offset;
        out.status.message.assign(read.status.message, strnlen(read.status.message, sizeof read.status.message));
    }
}

}  // namespace zpy
