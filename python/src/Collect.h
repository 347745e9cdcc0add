// Reading one file into plain C++ memory: the items the library delivers,
// copied out of their VARIANTs into one buffer per file, so that reading
// needs neither the interpreter nor its lock. Python objects are made from
// a FileItems later, by Tags, and only when they are asked for.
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

// How a value lies in FileItems::arena.
enum class ValueKind : uint8_t {
    Ascii,   // text, one byte a character, all below 0x80
    Latin1,  // text, one byte a character, some at 0x80 or above
    Utf16,   // text, UTF-16 code units in the host's byte order
    Bytes    // a byte array
};

struct ItemRef {
    size_t nameOffset;
    size_t valueOffset;
    size_t valueSize;  // bytes in the arena
    uint32_t nameSize;
    bool nameAscii;
    ValueKind kind;
};

struct FileItems {
    Reader reader = Reader::None;  // the reader that was run; None: no reader fits the file
    int32_t result = 0;            // the library's result
    const char* toolError = nullptr;  // a failure while copying an item (static text)
    std::string arena;             // names and values, one after the other
    std::vector<ItemRef> items;

    size_t HeldBytes() const { return arena.capacity() + items.capacity() * sizeof(ItemRef); }
};

// FileItems are kept for the next read when they are let go, so that the
// buffers of a run are taken from the allocator once, not for every file
// (and not freed on another thread than the one that took them).
struct FileItemsRecycler {
    void operator()(FileItems* items) const noexcept;
};
using FileItemsPtr = std::unique_ptr<FileItems, FileItemsRecycler>;

// Empty FileItems, kept ones when there are; throws std::bad_alloc.
FileItemsPtr NewFileItems();

// Reads the file with the reader given (Auto: the rule of ReaderChoice.h)
// into out, through zhost::ReadFile. Never throws; a failure to keep an
// item ends the enumeration and is noted in out.toolError.
void ReadFile(const std::string& path, Reader reader, FileItems& out) noexcept;

}  // namespace zpy

#endif  // ZARVO_PYTHON_COLLECT_H
