// The value forms handed to the host, and the call of its callback.
#include "Values.h"

#include <limits>

#include "FileReader.h"
#include "Internal.h"
#include "Platform.h"

namespace zarvo {

// The variant starts as VT_EMPTY, so the destructor's VariantClear has something valid to clear
// even when a maker below fails before it fills the value.
TagValue::TagValue() noexcept { VariantInit(&variant_); }

TagValue::~TagValue() {
    // The lock goes first: VariantClear refuses to destroy an array that is still locked, and its
    // memory would leak.
    Unlock();
    VariantClear(&variant_);
}

// The variant is copied bit by bit and the source emptied, so exactly one object frees the BSTR or
// array. The lock flag moves along, so the array is also unlocked just once.
TagValue::TagValue(TagValue&& other) noexcept : variant_(other.variant_), locked_(other.locked_) {
    VariantInit(&other.variant_);
    other.locked_ = false;
}

void TagValue::Unlock() noexcept {
    if (!locked_) return;
    SafeArrayUnaccessData(variant_.parray);
    locked_ = false;
}

TagValue MakeTextValueOfLength(uint64_t units, OLECHAR** storage) {
    TagValue value;
    value.variant_.vt = VT_BSTR;
    value.variant_.bstrVal = nullptr;  // the empty text
    *storage = nullptr;
    if (units == 0) return value;
    if (units > static_cast<uint64_t>(std::numeric_limits<int>::max())) Fail("A text too long for a text value.");
    // With a null source the units are left unset apart from the terminating zero; the caller has
    // to write all of them.
    BSTR text = SysAllocStringLen(nullptr, static_cast<unsigned int>(units));
    if (text == nullptr) Fail("Out of memory for a text value.");
    value.variant_.bstrVal = text;
    *storage = text;
    return value;
}

TagValue MakeTextValue(const char* text, size_t length) {
    if (length > static_cast<size_t>(std::numeric_limits<int>::max())) Fail("A text too long to convert.");
    const int textLength = static_cast<int>(length);
    int units = 0;
    if (length != 0) {
        // A first call without an output buffer only measures. Empty text skips it, because
        // MultiByteToWideChar answers 0 for a length of 0, which would look like a failure here.
        units = MultiByteToWideChar(CP_ACP, 0, text, textLength, nullptr, 0);
        if (units <= 0) Fail("A text that cannot be converted.");
    }
    OLECHAR* storage = nullptr;
    TagValue value = MakeTextValueOfLength(static_cast<uint64_t>(units), &storage);
    if (storage != nullptr && MultiByteToWideChar(CP_ACP, 0, text, textLength, storage, units) != units) {
        Fail("A text that cannot be converted.");
    }
    return value;
}

TagValue MakeByteArrayValue(FileReader& file, int64_t offset, uint64_t count) {
    // Nothing is obtained for bytes the file does not hold.
    if (!file.Holds(offset, count) || count > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
        Fail("A value reaches past the end of the file.");
    }
    SAFEARRAYBOUND bound;
    bound.cElements = static_cast<decltype(bound.cElements)>(count);
    bound.lLbound = 0;
    SAFEARRAY* array = SafeArrayCreate(VT_UI1, 1, &bound);
    if (array == nullptr) Fail("Out of memory for a byte array.");
    TagValue value;
    value.variant_.vt = VT_ARRAY | VT_UI1;
    // From here on the value owns the array, so a failed lock below frees it on the way out.
    value.variant_.parray = array;
    void* storage = nullptr;
    if (FAILED(SafeArrayAccessData(array, &storage))) Fail("A byte array cannot be locked.");
    // Set before the read: if ReadAt throws, the destructor unlocks the array and can then destroy
    // it.
    value.locked_ = true;
    file.ReadAt(offset, storage, static_cast<size_t>(count));
    return value;
}

bool Host::Deliver(const char* name, const TagValue& value) const {
    if (callback == nullptr) Fail("No callback to deliver to.");
    unsigned char answer = 0;
    if (!platform::CallHostCallback(callback, name, value.Variant(), userData, &answer)) {
        Fail("A structured exception left the callback.");
    }
    return answer != 0;
}

bool Host::DeliverText(const char* name, const char* text, size_t length) const {
    const TagValue value = MakeTextValue(text, length);
    return Deliver(name, value);
}

}  // namespace zarvo
