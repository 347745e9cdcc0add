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

bool IsAscii(const char* text, size_t size) {
    unsigned bits = 0;
    for (size_t i = 0; i < size; ++i) bits |= static_cast<unsigned char>(text[i]);
    return bits < 0x80;
}

// Text is kept one byte a character when every unit allows it (the common
// case: the library's texts come from an 8-bit code page), else as UTF-16.
void AppendText(FileItems& file, ItemRef& item, const uint16_t* units, size_t count) {
    item.valueOffset = file.arena.size();
    file.arena.resize(file.arena.size() + count);
    char* out = &file.arena[item.valueOffset];
    unsigned bits = 0;  // every unit's bits: below 0x100 when all are
    for (size_t i = 0; i < count; ++i) {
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
    item.valueSize = count * 2;
    file.arena.append(reinterpret_cast<const char*>(units), item.valueSize);
}

void AppendBytes(FileItems& file, ItemRef& item, const uint8_t* bytes, size_t count) {
    item.kind = ValueKind::Bytes;
    item.valueOffset = file.arena.size();
    item.valueSize = count;
    file.arena.append(reinterpret_cast<const char*>(bytes), count);
}

void Restart(FileItems& out, Reader reader) {
    out.reader = reader;
    out.result = 0;
    out.toolError = nullptr;
    out.arena.clear();
    out.items.clear();
}

// The items of a file, one after the other in its arena.
class ArenaSink final : public zhost::ItemSink {
public:
    explicit ArenaSink(FileItems& file) : file_(file) {}

    void Add(const zhost::ItemRecord& record) {
        ItemRef item{};
        item.nameOffset = file_.arena.size();
        item.nameSize = static_cast<uint32_t>(std::min<size_t>(record.name.size(), UINT32_MAX));
        item.nameAscii = IsAscii(record.name.data(), item.nameSize);
        file_.arena.append(record.name.data(), item.nameSize);
        if (record.isText) {
            AppendText(file_, item, record.text, record.textUnits);
        } else {
            AppendBytes(file_, item, record.bytes, record.byteCount);
        }
        file_.items.push_back(item);
    }

    void Start(Reader reader) override { Restart(file_, reader); }

    bool HasByteArray() const override {
        return std::any_of(file_.items.begin(), file_.items.end(),
                           [](const ItemRef& item) { return item.kind == ValueKind::Bytes; });
    }

private:
    FileItems& file_;
};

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

void ReadFile(const std::string& path, Reader reader, FileItems& out) noexcept {
    try {
        out.arena.reserve(kInitialArena);
        out.items.reserve(kInitialItems);
    } catch (...) {
        out.toolError = "out of memory while copying an item";
        return;
    }
    ArenaSink sink(out);
    zhost::ReadRequest request;
    request.reader = reader;
    const zhost::FileRead read = zhost::ReadFile(path, request, sink);
    out.reader = read.reader;
    out.result = read.result;
    out.toolError = read.toolError;
}

}  // namespace zpy
