// One file read by a host: the reader chosen (ReaderChoice.h), every item
// the library delivers handed to the host's sink as one ItemRecord, and a
// failure to keep an item turned into the file's tool error. zarvo-dump and
// the Python package both read through ReadFile.
#ifndef ZARVO_HOST_FILE_READ_H
#define ZARVO_HOST_FILE_READ_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ReaderChoice.h"
#include "Zarvo.h"

namespace zhost {

// "id3", "exif", or nullptr for Auto and None.
const char* ReaderName(Reader reader);

// One item as a host receives it. Filled from the value callback today,
// which knows no group, tag, type, count or offset (empty, 0 and -1); the
// views live as long as the call to ItemSink::Add.
struct ItemRecord {
    std::string_view group;   // empty: not known
    std::string_view name;    // the 8-bit name as delivered
    uint32_t tag = 0;         // 0: not known
    int32_t type = -1;        // -1: not known
    int64_t count = -1;       // -1: not known
    int64_t offset = -1;      // -1: not known
    bool isText = false;
    const uint16_t* text = nullptr;  // isText: UTF-16 code units in the host's byte order
    size_t textUnits = 0;
    const uint8_t* bytes = nullptr;  // else: the byte array
    size_t byteCount = 0;
};

// Where a host keeps a file's items. Add may throw: std::bad_alloc, or
// DeliveredValueError (DeliveredBytes.h); the enumeration then stops and
// the failure becomes FileRead::toolError.
class ItemSink {
public:
    virtual void Add(const ItemRecord& item) = 0;
    // Called before each enumeration of the file with the reader about to
    // run: forgets every item added (a second run reads the file with
    // another reader).
    virtual void Start(Reader reader) = 0;
    // Whether any item added is a byte array.
    virtual bool HasByteArray() const = 0;

protected:
    ~ItemSink() = default;
};

struct ReadRequest {
    Reader reader = Reader::Auto;
    // Whether the path is a plain file, when the caller knows; else asked
    // of the system when the rule needs it.
    int isRegular = -1;  // -1: not known, 0: no, 1: yes
    // Whether FileRead::readable must be filled (zarvo-dump prints the
    // block of a file that could be opened); else it is only when the
    // reader choice opened the file anyway.
    bool wantReadable = false;
};

struct FileRead {
    Reader reader = Reader::None;  // the reader run; None: no reader fits the file
    bool readable = false;         // a plain file that could be opened
    EnumResult result = ZARVO_OK;
    const char* toolError = nullptr;  // a failure while keeping an item (static text)
};

// Reads the file into sink. Never throws.
FileRead ReadFile(const std::string& path, const ReadRequest& request, ItemSink& sink) noexcept;

}  // namespace zhost

#endif  // ZARVO_HOST_FILE_READ_H
