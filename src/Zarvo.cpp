// The library's entry: the bounded reader over an open file, and the two
// value forms handed to the host's callback.
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "Internal.h"

namespace zarvo {

void Fail(const char* message) { throw Error(message); }

// ---- FileReader ----

FileReader::FileReader(const char* fileName) {
    if (!file_.Open(fileName)) Fail("The file cannot be opened.");
    if (!file_.Size(&size_) || size_ < 0) Fail("The file's size cannot be read.");
}

void FileReader::SeekTo(int64_t position) {
    if (position < 0) Fail("A position before the start of the file.");
    position_ = position;
}

void FileReader::SeekBy(int64_t delta) {
    // position_ is never negative, so only a positive delta can overflow.
    if (delta > 0 && position_ > std::numeric_limits<int64_t>::max() - delta) {
        Fail("A position beyond any file.");
    }
    SeekTo(position_ + delta);
}

void FileReader::SeekFromEnd(int64_t back) {
    if (back < 0) Fail("A position beyond the end of the file.");
    SeekTo(size_ - back);
}

void FileReader::ReadFromFile(int64_t offset, void* destination, size_t count) {
    if (!file_.ReadAt(offset, destination, count)) Fail("A read came up short.");
}

constexpr std::align_val_t kPageAlignment{4096};

void FileReader::PageAlignedDelete::operator()(uint8_t* bytes) const noexcept {
    ::operator delete(bytes, kPageAlignment);
}

FileReader::Window* FileReader::WindowHolding(int64_t position) noexcept {
    for (Window& window : windows_) {
        if (window.Holds(position)) {
            window.lastUse = ++uses_;
            return &window;
        }
    }
    return nullptr;
}

// Refills the window used least recently with the bytes from position on. A
// file no larger than a window is read whole, whatever the position. Else a
// read that carries on where a window ends gets twice that window's length
// (up to a whole window), so a forward walk costs few calls; a read anywhere
// else starts with kFirstFill bytes, which hold a typical tag or Exif
// segment, until the windows of the call have read twice the file's size
// (and two windows). Past that budget such a read gets a small fill, so that
// a file whose offsets keep jumping about costs reads in proportion to what
// the reader reaches.
FileReader::Window& FileReader::FillWindowAt(int64_t position) {
    constexpr size_t kFirstFill = 16 * 1024;
    constexpr size_t kSmallFill = 512;
    const bool whole = size_ <= static_cast<int64_t>(kWindowSize);
    const bool withinBudget = filled_ + kWindowSize <= 2 * static_cast<uint64_t>(size_) + 2 * kWindowSize;
    size_t wanted = whole ? kWindowSize : withinBudget ? kFirstFill : kSmallFill;
    if (!whole) {
        for (const Window& w : windows_) {
            if (w.length != 0 && w.start + static_cast<int64_t>(w.length) == position) {
                wanted = std::min(kWindowSize, std::max(wanted, 2 * w.length));
            }
        }
    }
    Window& window = windows_[0].lastUse <= windows_[1].lastUse ? windows_[0] : windows_[1];
    const int64_t start = whole ? 0 : position;
    const auto length = static_cast<size_t>(std::min<int64_t>(size_ - start, static_cast<int64_t>(wanted)));
    if (window.capacity < length) {
        // Whole pages, as much as this fill needs: a typical call obtains
        // little, and a window that grows is obtained again a few times at most.
        const size_t page = static_cast<size_t>(kPageAlignment);
        const size_t capacity = (length + page - 1) / page * page;
        window.bytes.reset(static_cast<uint8_t*>(::operator new(capacity, kPageAlignment)));
        window.capacity = capacity;
    }
    window.length = 0;  // empty until the read has succeeded
    ReadFromFile(start, window.bytes.get(), length);
    window.start = start;
    window.length = length;
    window.lastUse = ++uses_;
    filled_ += length;
    return window;
}

void FileReader::Read(void* destination, size_t count) {
    if (!CanRead(count)) Fail("A read past the end of the file.");
    auto* out = static_cast<uint8_t*>(destination);
    // Each pass copies at least one byte, or reads all the rest straight from
    // the file, so the loop ends after at most three passes.
    while (count > 0) {
        Window* window = WindowHolding(position_);
        if (window == nullptr) {
            if (count >= kWindowSize) {
                ReadFromFile(position_, out, count);
                position_ += static_cast<int64_t>(count);
                return;
            }
            window = &FillWindowAt(position_);
        }
        const auto offset = static_cast<size_t>(position_ - window->start);
        const size_t part = std::min(count, window->length - offset);
        std::memcpy(out, window->bytes.get() + offset, part);
        out += part;
        count -= part;
        position_ += static_cast<int64_t>(part);
    }
}

// ---- TagValue ----

TagValue::TagValue() noexcept { VariantInit(&variant_); }

TagValue::~TagValue() {
    Unlock();
    VariantClear(&variant_);
}

TagValue::TagValue(TagValue&& other) noexcept : variant_(other.variant_), locked_(other.locked_) {
    VariantInit(&other.variant_);
    other.locked_ = false;
}

void TagValue::Unlock() noexcept {
    if (!locked_) return;
    SafeArrayUnaccessData(variant_.parray);
    locked_ = false;
}

TagValue MakeTextValue(const char* text, size_t length) {
    TagValue value;
    value.variant_.vt = VT_BSTR;
    value.variant_.bstrVal = nullptr;  // the empty text
    if (length == 0) return value;
    if (length > static_cast<size_t>(std::numeric_limits<int>::max())) Fail("A text too long to convert.");
    const int textLength = static_cast<int>(length);
    const int units = MultiByteToWideChar(CP_ACP, 0, text, textLength, nullptr, 0);
    if (units <= 0) Fail("A text that cannot be converted.");
    BSTR converted = SysAllocStringLen(nullptr, static_cast<unsigned int>(units));
    if (converted == nullptr) Fail("Out of memory for a text value.");
    value.variant_.bstrVal = converted;
    if (MultiByteToWideChar(CP_ACP, 0, text, textLength, converted, units) != units) {
        Fail("A text that cannot be converted.");
    }
    return value;
}

TagValue MakeByteArrayValue(FileReader& reader, uint64_t count) {
    // Nothing is obtained for bytes the file does not hold.
    if (!reader.CanRead(count) || count > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
        Fail("A value reaches past the end of the file.");
    }
    SAFEARRAYBOUND bound;
    bound.cElements = static_cast<decltype(bound.cElements)>(count);
    bound.lLbound = 0;
    SAFEARRAY* array = SafeArrayCreate(VT_UI1, 1, &bound);
    if (array == nullptr) Fail("Out of memory for a byte array.");
    TagValue value;
    value.variant_.vt = VT_ARRAY | VT_UI1;
    value.variant_.parray = array;
    void* storage = nullptr;
    if (FAILED(SafeArrayAccessData(array, &storage))) Fail("A byte array cannot be locked.");
    value.locked_ = true;
    reader.Read(storage, static_cast<size_t>(count));
    return value;
}

bool Deliver(TagEnumCallback callback, const char* name, const TagValue& value, int64_t userData) {
    if (callback == nullptr) Fail("No callback to deliver to.");
    const unsigned char answer = callback(name, value.Variant(), userData);
    return answer != 0;
}

}  // namespace zarvo
