// What the modules of the library share: the error they raise, the bounded
// reader every reader module reads the file through, the two value forms
// handed to the host, and the enumeration frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include "Platform.h"
#include "Zarvo.h"

namespace zarvo {

// Every failure inside an enumeration is raised as this (or as whatever the
// C++ run-time or a host's callback throws) and contained by RunEnumeration.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void Fail(const char* message);

// ---- The bounded reader ----

// An open file with its size learnt once. Every read delivers all the bytes
// asked for or raises Error; no read starts outside the file or runs past
// its end. Moving the position is checked (never negative) but may go past
// the end, where the next read then fails.
//
// Small reads are served from two windows of up to kWindowSize bytes, each
// filled by one system read, so a reader that looks at the start and the
// end of a file in turn costs one read at each, and a forward walk reads
// ever larger runs. Reads of a window's size or more go straight to the
// destination.
class FileReader {
public:
    static constexpr size_t kWindowSize = 64 * 1024;

    // Opens fileName for reading; raises Error when it cannot be opened.
    explicit FileReader(const char* fileName);

    int64_t Size() const noexcept { return size_; }
    int64_t Position() const noexcept { return position_; }
    // Bytes from the position to the end of the file, 0 past the end.
    int64_t BytesLeft() const noexcept { return position_ < size_ ? size_ - position_ : 0; }
    bool CanRead(uint64_t count) const noexcept { return count <= static_cast<uint64_t>(BytesLeft()); }

    void SeekTo(int64_t position);
    void SeekBy(int64_t delta);
    void SeekFromEnd(int64_t back);
    void Read(void* destination, size_t count);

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
    };

    Window* WindowHolding(int64_t position) noexcept;
    Window& FillWindowAt(int64_t position);
    void ReadFromFile(int64_t offset, void* destination, size_t count);

    platform::File file_;
    int64_t size_ = 0;
    int64_t position_ = 0;  // where the next read starts
    Window windows_[2];
    uint64_t uses_ = 0;
    uint64_t filled_ = 0;  // bytes read into the windows so far
};

// ---- Values handed to the host ----

// One VARIANT owned by the library: released (unlocked first, if locked)
// when the object goes away.
class TagValue {
public:
    TagValue() noexcept;
    ~TagValue();
    TagValue(TagValue&& other) noexcept;
    TagValue& operator=(TagValue&&) = delete;
    TagValue(const TagValue&) = delete;
    TagValue& operator=(const TagValue&) = delete;

    const VARIANT& Variant() const noexcept { return variant_; }
    // Ends the library's own lock on a byte array's storage.
    void Unlock() noexcept;

private:
    friend TagValue MakeTextValue(const char* text, size_t length);
    friend TagValue MakeByteArrayValue(FileReader& reader, uint64_t count);
    VARIANT variant_;
    bool locked_ = false;
};

// A text value: the 8-bit text converted to UTF-16 through the ANSI code
// page; an empty text gives a null BSTR.
TagValue MakeTextValue(const char* text, size_t length);

// A byte-array value of count bytes read from the reader's position straight
// into the array's storage, which stays locked until Unlock or release. A
// count beyond the bytes the file has left raises Error before any memory is
// obtained.
TagValue MakeByteArrayValue(FileReader& reader, uint64_t count);

// Calls the host's callback; true when it answered go on. A null callback is
// an error.
bool Deliver(TagEnumCallback callback, const char* name, const TagValue& value, int64_t userData);

// ---- Byte order ----

enum class ByteOrder { Little, Big };

uint16_t LoadU16(const uint8_t* bytes, ByteOrder order) noexcept;
uint32_t LoadU32(const uint8_t* bytes, ByteOrder order) noexcept;
uint64_t LoadU64(const uint8_t* bytes, ByteOrder order) noexcept;

// The 28-bit value of four big-endian sync-safe bytes (top bits ignored).
uint32_t DecodeSyncSafe32(const uint8_t* bytes) noexcept;

// The utilities behind the exports; they raise Error on bad arguments.
void SpreadSyncSafe(void* value, uint8_t byteLen);
void PackSyncSafe(void* value, uint8_t byteLen);
void ReverseBytes(void* buffer, uint16_t length);
void SwapUtf16Units(uint16_t* text);

// ---- The enumeration frame ----

// The frame both enumerators share: existence test (ZARVO_NO_FILE), open,
// the reader's body, close on every path; any error from the open on,
// whatever raised it, gives ZARVO_ERROR.
template <typename Body>
EnumResult RunEnumeration(const char* fileName, Body&& body) noexcept {
    if (!platform::IsExistingFile(fileName)) return ZARVO_NO_FILE;
    try {
        FileReader reader(fileName);
        return body(reader);
    } catch (...) {
        return ZARVO_ERROR;
    }
}

}  // namespace zarvo
