// The two value forms handed to the host, and the host itself: its callback
// and user value, to which every item is delivered.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Zarvo.h"

namespace zarvo {

class FileReader;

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
    friend TagValue MakeTextValueOfLength(uint64_t units, OLECHAR** storage);
    friend TagValue MakeByteArrayValue(FileReader& file, int64_t offset, uint64_t count);
    VARIANT variant_;
    bool locked_ = false;
};

// A text value of exactly units UTF-16 code units, for the caller to write
// in place: *storage is the BSTR's own storage, which holds units code
// units and its terminating zero. 0 units give a null BSTR (the empty text)
// and a null *storage. A text longer than a BSTR may hold raises Error.
TagValue MakeTextValueOfLength(uint64_t units, OLECHAR** storage);

// A text value: the 8-bit text converted to UTF-16 through the ANSI code
// page, straight into the BSTR; an empty text gives a null BSTR.
TagValue MakeTextValue(const char* text, size_t length);

// A byte-array value of the count bytes at offset, read straight into the
// array's storage, which stays locked until Unlock or release. Bytes the
// file does not hold raise Error before any memory is obtained.
TagValue MakeByteArrayValue(FileReader& file, int64_t offset, uint64_t count);

// The host of one enumeration: its callback and its user value, which every
// callback receives unchanged.
struct Host {
    TagEnumCallback callback;
    int64_t userData;

    // Calls the callback with one item; true when it answered go on. A null
    // callback is an error.
    bool Deliver(const char* name, const TagValue& value) const;
    // Delivers the 8-bit text as a text value.
    bool DeliverText(const char* name, const char* text, size_t length) const;
};

}  // namespace zarvo
