// The bounded reader: the one way the readers take bytes from a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Internal.h"
#include "Platform.h"

namespace zarvo {

// An open file with its size learnt once. Every read names its offset and
// delivers all the bytes asked for or raises Error: no read starts before
// the file or runs past its end. Nothing (a count of 0) can be read at any
// offset that is not negative.
//
// Small reads are served from two windows of up to kWindowSize bytes, each
// filled by one system read, so a reader that looks at the start and the
// end of a file in turn costs one read at each, and a forward walk reads
// ever larger runs. Reads of a window's size or more go straight to the
// destination.
//
// How much a window takes in is the reader's fill: Windows fills them as
// described above (what the seven enumerating exports read through); Exact
// reads little beyond what is asked: kHeadFill bytes from where a read
// starts (or the rest of the file, when less), more only where a reader has
// said with WillRead which range it is about to walk, so that a JPEG costs
// a read of its head and one of its Exif segment, which then stands whole
// in one window, so that the reader takes its values where they stand
// (BytesAt) instead of copying them out.
class FileReader {
public:
    static constexpr size_t kWindowSize = 64 * 1024;
    static constexpr size_t kHeadFill = 4 * 1024;

    enum class Fill { Windows, Exact };

    // Opens fileName for reading; raises Error when it cannot be opened.
    explicit FileReader(const char* fileName);
    // Reads a file already open, of the size its opener learnt.
    FileReader(platform::File&& opened, int64_t size, Fill fill = Fill::Windows) noexcept;

    // The reader is about to walk count bytes from offset: with the Exact
    // fill, a window takes in that range (up to kWindowSize bytes, and what
    // the file holds) with one read; where the windows hold its start
    // already, what follows the part they hold. A range of kWindowSize bytes
    // or less whose start one window holds then stands whole in the other,
    // that part copied over. Nothing with the Windows fill.
    void WillRead(int64_t offset, uint64_t count);

    // The reader will read count bytes from offset later, after what it
    // reads now. Where the file's first read had to wait for the disk (and
    // so the rest of it will too), the system is asked to start fetching
    // them meanwhile; nothing for a file that was in memory, with the
    // Windows fill, for bytes the windows hold or for any outside the file.
    void WillReadLater(int64_t offset, uint64_t count) noexcept;
    // True when the Exact fill's first read of the file had to wait for
    // the disk.
    bool WasCold() const noexcept { return cold_; }

    int64_t Size() const noexcept { return size_; }
    // True when the file holds count bytes from offset on.
    bool Holds(int64_t offset, uint64_t count) const noexcept {
        if (offset < 0) return false;
        const uint64_t after = offset < size_ ? static_cast<uint64_t>(size_ - offset) : 0;
        return count <= after;
    }

    void ReadAt(int64_t offset, void* destination, size_t count) {
        // Most reads lie inside one window: a copy, nothing else.
        if (const uint8_t* held = HeldBytes(offset, count)) {
            std::memcpy(destination, held, count);
            return;
        }
        ReadAcrossWindows(offset, destination, count);
    }
    // The count bytes at offset, read as ReadAt reads them: where one window
    // holds them all, where they stand in it, valid until the next read of
    // this reader; else read into spare (resized to count). Null for a count
    // of 0.
    const uint8_t* BytesAt(int64_t offset, size_t count, std::vector<uint8_t>& spare) {
        if (const uint8_t* held = HeldBytes(offset, count)) return held;
        spare.resize(count);
        ReadAcrossWindows(offset, spare.data(), count);
        return count != 0 ? spare.data() : nullptr;
    }
    // The system's error number behind the last read that failed with one;
    // 0 when none did (a read past the end fails with none).
    int32_t SystemError() const noexcept { return file_.SystemError(); }

    uint16_t U16At(int64_t offset, ByteOrder order);
    uint32_t U32At(int64_t offset, ByteOrder order);

private:
    // Window storage starts on a page boundary: the system copies into it
    // several times faster than into an address inside a page.
    struct PageAlignedDelete {
        void operator()(uint8_t* bytes) const noexcept;
    };

    struct Window {
        std::unique_ptr<uint8_t[], PageAlignedDelete> bytes;
        size_t capacity = 0;
        int64_t start = 0;
        size_t length = 0;
        uint64_t lastUse = 0;

        bool Holds(int64_t position) const noexcept {
            return length != 0 && position >= start && position - start < static_cast<int64_t>(length);
        }
        bool HoldsAll(int64_t position, size_t count) const noexcept {
            return Holds(position) && count <= length - static_cast<size_t>(position - start);
        }
    };

    // Where one window holds all count bytes at offset (that window then
    // the one used last); null for none, and for a count of 0.
    const uint8_t* HeldBytes(int64_t offset, size_t count) noexcept {
        if (count == 0) return nullptr;
        for (Window& window : windows_) {
            if (window.HoldsAll(offset, count)) {
                window.lastUse = ++uses_;
                return window.bytes.get() + (offset - window.start);
            }
        }
        return nullptr;
    }
    Window* WindowHolding(int64_t position) noexcept;
    Window& FillWindowAt(int64_t position, size_t count);
    Window& FillWindow(int64_t start, size_t length);
    void FillWindowAfter(const Window& holding, int64_t start, size_t length);
    void Reserve(Window& window, size_t length);
    void Filled(Window& window, int64_t start, size_t length, size_t read) noexcept;
    size_t ExactFillAt(int64_t position, size_t count) const noexcept;
    void ReadAcrossWindows(int64_t offset, void* destination, size_t count);
    void ReadFromFile(int64_t offset, void* destination, size_t count);

    platform::File file_;
    int64_t size_ = 0;
    Fill fill_ = Fill::Windows;
    Window windows_[2];
    uint64_t uses_ = 0;
    uint64_t filled_ = 0;  // bytes read into the windows so far
    bool memoryAsked_ = false;  // the first read has asked whether the file is in memory
    bool cold_ = false;         // and it was not
};

}  // namespace zarvo
