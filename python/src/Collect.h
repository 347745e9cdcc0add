// Reading one file into plain C++ memory: the items the library delivers,
// copied out of the library's records into one buffer per file, so that
// reading needs neither the interpreter nor its lock. Python objects are
// made from a FileItems later, by Tags, and only when they are asked for.
#ifndef ZARVO_PYTHON_COLLECT_H
#define ZARVO_PYTHON_COLLECT_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FileRead.h"

namespace zpy {

using zhost::Reader;
using zhost::ReaderName;

// How a text or value lies in FileItems::arena.
enum class ValueKind : uint8_t {
    Ascii,   // text, one byte a character, all below 0x80
    Latin1,  // text, one byte a character, some at 0x80 or above (compat values)
    Ansi,    // 8-bit text of the ANSI code page, some bytes at 0x80 or above (compat names)
    Utf16,   // text, UTF-16 code units in the host's byte order (compat values)
    Utf8,    // text, UTF-8 with some bytes at 0x80 or above (ZarvoRead's texts)
    Bytes,   // a byte array
    None     // no such part (ZarvoRead: an item without text, or whose bytes were not read)
};

// One stretch of the arena. No value is 4 GiB long (an ID3v2 tag is
// below 256 MiB, an Exif value counts 32-bit units of a 64 KiB segment,
// the thumbnail's length is 32 bits), and Append refuses one that is.
struct Span {
    size_t offset = 0;
    uint32_t size = 0;
    ValueKind kind = ValueKind::None;
};

// One item, kept small: a file's list of them is reserved whole and kept
// for the next read. A compat read fills name and either text (a text
// value) or data (a byte array); a ZarvoRead read fills every member.
struct ItemRef {
    Span name;
    Span group;   // ZarvoRead: the group ("IFD0", "ID3v2_4", ...)
    Span text;    // the value as text, None where the item has none
    Span data;    // the value's bytes, None where they were not read
    uint64_t dataSize = 0;  // ZarvoRead: bytes of the value, also when not read
    int64_t offset = -1;    // ZarvoRead: where the bytes stand in the file; -1: nowhere
    int64_t count = 0;      // ZarvoRead: the Exif count; 0 for ID3
    uint32_t tag = 0;       // ZarvoRead: the Exif tag or the ID3v2 identifier's bytes
    uint32_t flags = 0;     // ZarvoRead: ZARVO_ITEM_*
    uint16_t type = 0;      // ZarvoRead: the Exif field type; 0 for ID3
    uint16_t byteOrder = 0; // ZarvoRead: ZARVO_ORDER_*
};

// What ZarvoRead said about the file (for a compat read: the code alone).
struct ReadStatus {
    int32_t systemError = 0;
    uint32_t warnings = 0;
    int64_t offset = -1;
    std::string message;
};

struct FileItems {
    Reader reader = Reader::None;  // the reader that was run; None: no reader fits the file
    bool compat = false;           // read through the seven exports
    int32_t result = 0;            // the library's result
    const char* toolError = nullptr;  // a failure while copying an item (static text)
    ReadStatus status;
    std::string arena;             // names and values, one after the other
    std::vector<ItemRef> items;

    size_t HeldBytes() const { return arena.capacity() + items.capacity() * sizeof(ItemRef); }
    const char* At(const Span& span) const { return arena.data() + span.offset; }
};

// Appends text or bytes to the arena, with the kind they are kept as.
Span AppendSpan(FileItems& file, const char* bytes, size_t size, ValueKind kind);
// UTF-8 text: Ascii when every byte is below 0x80, else Utf8.
Span AppendUtf8(FileItems& file, const char* text, size_t size);

// FileItems are kept for the next read when they are let go, so that the
// buffers of a run are taken from the allocator once, not for every file
// (and not freed on another thread than the one that took them).
struct FileItemsRecycler {
    void operator()(FileItems* items) const noexcept;
};
using FileItemsPtr = std::unique_ptr<FileItems, FileItemsRecycler>;

// Empty FileItems, kept ones when there are; throws std::bad_alloc.
FileItemsPtr NewFileItems();

// How a file is to be read.
struct ReadChoice {
    Reader reader = Reader::Auto;  // Auto: the rule of ReaderChoice.h
    bool compat = false;           // through the seven exports, as before ZarvoRead
    // ZarvoRead: byte values larger than this are described, not read.
    uint64_t maxValueBytes = ZARVO_ALL_VALUE_BYTES;
    // read_many: through the library's ZarvoReadBatch instead of threads of
    // the package's own, each calling ZarvoRead.
    bool batch = false;
};

// Reads the file into out, through zhost::ReadFile. Never throws; a
// failure to keep an item ends the reading and is noted in out.toolError.
// isRegular: whether the path is a plain file, when the caller has asked
// the system already (1 yes, 0 no, -1 not known), so that it is not asked
// again.
void ReadFile(const std::string& path, const ReadChoice& choice, FileItems& out, int isRegular = -1) noexcept;

// The parts of ReadFile, for files read through zhost::ReadBatch: the
// request of a choice; out's buffers reserved (false, with its toolError,
// when they could not be); one item of a ZarvoRead read added (throws as a
// sink's Add); the read's outcome kept.
zhost::ReadRequest RequestOf(const ReadChoice& choice);
bool ReserveItems(FileItems& out) noexcept;
void AddReadItem(FileItems& out, const zhost::ItemRecord& record);
void FinishItems(const zhost::FileRead& read, const ReadChoice& choice, FileItems& out) noexcept;

}  // namespace zpy

#endif  // ZARVO_PYTHON_COLLECT_H
