// The bounded reader: positioned reads over two windows of the file.
#include "FileReader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace zarvo {

FileReader::FileReader(const char* fileName) {
    if (!file_.Open(fileName)) Fail("The file cannot be opened.", file_.SystemError());
    if (!file_.Size(&size_) || size_ < 0) Fail("The file's size cannot be read.", file_.SystemError());
}

FileReader::FileReader(platform::File&& opened, int64_t size, Fill fill) noexcept
    : file_(std::move(opened)), size_(size < 0 ? 0 : size), fill_(fill) {}

void FileReader::WillRead(int64_t offset, uint64_t count) {
    if (fill_ != Fill::Exact || count == 0 || offset < 0 || offset >= size_) return;
    const int64_t rangeStart = offset;
    const uint64_t rangeCount = count;
    // What the windows hold already from offset on, one after the other:
    // the fill takes in what follows. Each pass moves past a window's end,
    // so there are two at the most.
    const Window* first = nullptr;
    int holdingWindows = 0;
    while (const Window* holding = WindowHolding(offset)) {
        if (holdingWindows++ == 0) first = holding;
        const auto heldHere = static_cast<uint64_t>(holding->start + static_cast<int64_t>(holding->length) - offset);
        if (heldHere >= count) return;
        count -= heldHere;
        offset += static_cast<int64_t>(heldHere);
        if (offset >= size_) return;
    }
    const auto left = static_cast<uint64_t>(size_ - offset);
    if (holdingWindows == 1 && rangeCount <= kWindowSize) {
        // The same read, into the other window after a copy of the part
        // this one holds: the range stands whole in one window.
        FillWindowAfter(*first, rangeStart,
                        static_cast<size_t>(std::min(rangeCount, static_cast<uint64_t>(size_ - rangeStart))));
        return;
    }
    FillWindow(offset, static_cast<size_t>(std::min<uint64_t>({count, left, uint64_t{kWindowSize}})));
}

// The Exact fill's length for a read of count bytes at position: at least
// kHeadFill bytes, or what is left of the file.
size_t FileReader::ExactFillAt(int64_t position, size_t count) const noexcept {
    const auto left = static_cast<uint64_t>(size_ - position);
    return static_cast<size_t>(std::min<uint64_t>(left, std::max(count, kHeadFill)));
}

void FileReader::WillReadLater(int64_t offset, uint64_t count) noexcept {
    if (!cold_ || count == 0 || offset < 0 || offset >= size_) return;
    count = std::min(count, static_cast<uint64_t>(size_ - offset));
    for (const Window& window : windows_) {
        if (count <= kWindowSize && window.HoldsAll(offset, static_cast<size_t>(count))) return;
    }
    file_.AdviseWillRead(offset, count);
}

// With the Exact fill, the first read of a file first tries the bytes the
// system holds in memory: that costs a warm file nothing, and tells a file
// that must come from the disk, whose later reads are worth announcing.
void FileReader::ReadFromFile(int64_t offset, void* destination, size_t count) {
    if (fill_ == Fill::Exact && !memoryAsked_) {
        memoryAsked_ = true;
        const platform::File::MemoryRead memory = file_.ReadInMemoryAt(offset, destination, count);
        if (memory == platform::File::MemoryRead::Done) return;
        cold_ = memory == platform::File::MemoryRead::WouldWait;
    }
    if (!file_.ReadAt(offset, destination, count)) Fail("A read came up short.", file_.SystemError());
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

// Refills the window used least recently with the bytes from position on,
// for a read of count bytes there. With the Exact fill: that read, at least
// kHeadFill bytes. With the Windows fill: a
// file no larger than a window is read whole, whatever the position. Else a
// read that carries on where a window ends gets twice that window's length
// (up to a whole window), so a forward walk costs few calls; a read anywhere
// else starts with kFirstFill bytes, which hold a typical tag or Exif
// segment, until the windows of the call have read twice the file's size
// (and two windows). Past that budget such a read gets a small fill, so that
// a file whose offsets keep jumping about costs reads in proportion to what
// the reader reaches.
FileReader::Window& FileReader::FillWindowAt(int64_t position, size_t count) {
    if (fill_ == Fill::Exact) return FillWindow(position, ExactFillAt(position, count));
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
    const int64_t start = whole ? 0 : position;
    const auto length = static_cast<size_t>(std::min<int64_t>(size_ - start, static_cast<int64_t>(wanted)));
    return FillWindow(start, length);
}

// Whole pages, as much as a fill of length bytes needs: a typical call
// obtains little, and a window that grows is obtained again a few times at
// most. The window is empty until a read has filled it.
void FileReader::Reserve(Window& window, size_t length) {
    window.length = 0;
    if (window.capacity >= length) return;
    const size_t page = static_cast<size_t>(kPageAlignment);
    const size_t capacity = (length + page - 1) / page * page;
    window.bytes.reset(static_cast<uint8_t*>(::operator new(capacity, kPageAlignment)));
    window.capacity = capacity;
}

void FileReader::Filled(Window& window, int64_t start, size_t length, size_t read) noexcept {
    window.start = start;
    window.length = length;
    window.lastUse = ++uses_;
    filled_ += read;
}

// Refills the window used least recently with length bytes from start.
FileReader::Window& FileReader::FillWindow(int64_t start, size_t length) {
    Window& window = windows_[0].lastUse <= windows_[1].lastUse ? windows_[0] : windows_[1];
    Reserve(window, length);
    ReadFromFile(start, window.bytes.get(), length);
    Filled(window, start, length, length);
    return window;
}

// Fills the window other than holding with length bytes from start, where
// holding holds the first of them but not all: its part is copied, the
// rest read.
void FileReader::FillWindowAfter(const Window& holding, int64_t start, size_t length) {
    Window& window = &holding == &windows_[0] ? windows_[1] : windows_[0];
    const auto copied = static_cast<size_t>(holding.start + static_cast<int64_t>(holding.length) - start);
    Reserve(window, length);
    std::memcpy(window.bytes.get(), holding.bytes.get() + (start - holding.start), copied);
    ReadFromFile(start + static_cast<int64_t>(copied), window.bytes.get() + copied, length - copied);
    Filled(window, start, length, length - copied);
}

// Reads that no single window holds: from the file, or through windows
// filled for them.
void FileReader::ReadAcrossWindows(int64_t offset, void* destination, size_t count) {
    if (offset < 0) Fail("A read before the start of the file.");
    if (!Holds(offset, count)) Fail("A read past the end of the file.");
    auto* out = static_cast<uint8_t*>(destination);
    int64_t position = offset;
    // Each pass copies at least one byte, or reads all the rest straight from
    // the file, so the loop ends after at most three passes.
    while (count > 0) {
        Window* window = WindowHolding(position);
        if (window == nullptr) {
            if (count >= kWindowSize) {
                ReadFromFile(position, out, count);
                return;
            }
            window = &FillWindowAt(position, count);
        }
        const auto inWindow = static_cast<size_t>(position - window->start);
        const size_t part = std::min(count, window->length - inWindow);
        std::memcpy(out, window->bytes.get() + inWindow, part);
        out += part;
        count -= part;
        position += static_cast<int64_t>(part);
    }
}

uint16_t FileReader::U16At(int64_t offset, ByteOrder order) {
    uint8_t bytes[2];
    ReadAt(offset, bytes, sizeof bytes);
    return LoadU16(bytes, order);
}

uint32_t FileReader::U32At(int64_t offset, ByteOrder order) {
    uint8_t bytes[4];
    ReadAt(offset, bytes, sizeof bytes);
    return LoadU32(bytes, order);
}

}  // namespace zarvo
