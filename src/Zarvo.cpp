// The library's entry: the bounded reader over an open file, and the two
// value forms handed to the host's callback.
#include <limits>

#include "Internal.h"

namespace zarvo {

void Fail(const char* message) { throw Error(message); }

// ---- FileReader ----

FileReader::FileReader(const char* fileName) {
    if (!file_.Open(fileName)) Fail("The file cannot be opened.");
    if (!file_.Size(&size_) || size_ < 0) Fail("The file's size cannot be read.");
    filePosition_ = size_;  // learning the size left the system's position at the end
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

void FileReader::Read(void* destination, size_t count) {
    if (count == 0) return;
    if (!CanRead(count)) Fail("A read past the end of the file.");
    if (filePosition_ != position_) {
        int64_t reached = 0;
        if (!file_.Seek(position_, platform::SeekOrigin::Begin, &reached) || reached != position_) {
            Fail("The file cannot be positioned.");
        }
        filePosition_ = position_;
    }
    const bool complete = file_.Read(destination, count);
    // After a failed read the system's position is unknown; seek next time.
    filePosition_ = complete ? position_ + static_cast<int64_t>(count) : -1;
    if (!complete) Fail("A read came up short.");
    position_ += static_cast<int64_t>(count);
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
