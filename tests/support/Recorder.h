// A host callback that records every item it receives, for tests, and
// EnumerateExif, which writes, enumerates and records a built file in one go.
//
// The callback finds its Recorder through the user value: every Recorder
// registers itself under a small number of its own (UserData()), which fits
// the 32-bit user value of EnumExifTags as well as the 64-bit one of
// EnumID3Tags. So tests share no state, and recorders may be used on many
// threads at once, one recorder per enumeration, and from inside another
// enumeration's callback.
#pragma once

#include "ByteBuilder.h"
#include "TempFile.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Zarvo.h"

namespace zarvo_test {

using ArrayBound = LONG;  // the type of SAFEARRAY bounds

constexpr VARTYPE kByteArrayType = static_cast<VARTYPE>(VT_ARRAY | VT_UI1);

// The text of a text value (a null BSTR reads as "").
inline std::u16string TextOf(const VARIANT& value) {
    std::u16string text;
    BSTR bstr = value.bstrVal;
    if (bstr == nullptr) return text;
    uint32_t length = SysStringLen(bstr);
    text.reserve(length);
    for (uint32_t i = 0; i < length; ++i) text.push_back(static_cast<char16_t>(bstr[i]));
    return text;
}

// The bytes of a one-dimensional byte array, read under a balanced lock.
inline std::vector<uint8_t> BytesOf(SAFEARRAY* array) {
    std::vector<uint8_t> bytes;
    if (array == nullptr) {
        ADD_FAILURE() << "byte-array value without an array";
        return bytes;
    }
    ArrayBound lower = 0;
    ArrayBound upper = 0;
    if (SafeArrayGetLBound(array, 1, &lower) != S_OK || SafeArrayGetUBound(array, 1, &upper) != S_OK) {
        ADD_FAILURE() << "bounds of the array cannot be read";
        return bytes;
    }
    if (upper < lower) return bytes;
    void* data = nullptr;
    if (SafeArrayAccessData(array, &data) != S_OK || data == nullptr) {
        ADD_FAILURE() << "SafeArrayAccessData failed";
        return bytes;
    }
    const uint8_t* first = static_cast<const uint8_t*>(data);
    bytes.assign(first, first + (static_cast<int64_t>(upper) - lower + 1));
    if (SafeArrayUnaccessData(array) != S_OK) ADD_FAILURE() << "SafeArrayUnaccessData failed";
    return bytes;
}

// A u16string of 7-bit text, for comparisons.
inline std::u16string U16(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// One item as the callback received it.
struct Item {
    std::string name;
    VARTYPE vt = VT_EMPTY;
    bool nullText = false;  // a text value whose BSTR was null
    std::u16string text;    // text values
    std::vector<uint8_t> bytes;  // byte-array values
    uint32_t dims = 0;
    uint32_t elementSize = 0;
    ArrayBound lower = 0;
    ArrayBound upper = 0;
    bool locked = false;  // the array was locked when the callback got it
    int64_t userData = 0;

    bool IsText() const noexcept { return vt == VT_BSTR; }
    bool IsBytes() const noexcept { return vt == kByteArrayType; }
    // The text with each code unit below 256 as one byte and any other as
    // '?', for comparisons with 8-bit text.
    std::string Narrow() const {
        std::string narrow;
        for (char16_t unit : text) narrow += unit < 256 ? static_cast<char>(unit) : '?';
        return narrow;
    }
};

inline Item ReadItem(const char* name, const VARIANT& value, int64_t userData) {
    Item item;
    item.name = name != nullptr ? name : "";
    item.vt = value.vt;
    item.userData = userData;
    if (item.IsText()) {
        item.nullText = value.bstrVal == nullptr;
        item.text = TextOf(value);
    } else if (item.IsBytes() && value.parray != nullptr) {
        SAFEARRAY* array = value.parray;
        item.dims = array->cDims;
        item.elementSize = array->cbElements;
        item.locked = array->cLocks > 0;
        EXPECT_EQ(SafeArrayGetLBound(array, 1, &item.lower), S_OK);
        EXPECT_EQ(SafeArrayGetUBound(array, 1, &item.upper), S_OK);
        item.bytes = BytesOf(array);
    }
    return item;
}

class Recorder {
public:
    static constexpr size_t kNever = static_cast<size_t>(-1);

    // Answers stop at the item of index stopAt (counted from 0), go on to
    // every other.
    explicit Recorder(size_t stopAt = kNever) : stopAt_(stopAt) {
        std::lock_guard<std::mutex> lock(Mutex());
        do {
            id_ = ++LastId();
        } while (Registry().count(id_) != 0);
        Registry()[id_] = this;
    }
    // A recorder registered under a user value of the test's choosing, for
    // tests of how the user value itself travels; no two live recorders may
    // share one.
    struct UserValue {
        int32_t value;
    };
    explicit Recorder(UserValue userData, size_t stopAt = kNever) : stopAt_(stopAt), id_(userData.value) {
        std::lock_guard<std::mutex> lock(Mutex());
        if (!Registry().emplace(id_, this).second) throw std::logic_error("Recorder: user value already taken");
    }
    ~Recorder() {
        std::lock_guard<std::mutex> lock(Mutex());
        Registry().erase(id_);
    }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // The user value that leads the callback to this recorder.
    int32_t UserData() const noexcept { return id_; }
    static TagEnumCallback Callback() noexcept { return &Record; }

    // Runs during the callback after the item was recorded, with the value as
    // received and the item's index; it may throw.
    std::function<void(const Item&, const VARIANT&, size_t)> onItem;

    const std::vector<Item>& Items() const noexcept { return items_; }
    size_t Count() const noexcept { return items_.size(); }
    const Item& operator[](size_t index) const { return items_.at(index); }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const Item& item : items_) names.push_back(item.name);
        return names;
    }
    // "name=text" for text values (as Narrow() gives it), "name=<n bytes>"
    // for any other.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        for (const Item& item : items_) {
            lines.push_back(item.name + "=" +
                            (item.IsText() ? item.Narrow() : "<" + std::to_string(item.bytes.size()) + " bytes>"));
        }
        return lines;
    }
    // The first item of that name, null when there is none.
    const Item* Find(const std::string& name) const {
        for (const Item& item : items_)
            if (item.name == name) return &item;
        return nullptr;
    }

private:
    static unsigned char ZARVO_CALL Record(const char* name, VARIANT value, int64_t userData) {
        Recorder* self = nullptr;
        {
            std::lock_guard<std::mutex> lock(Mutex());
            auto found = Registry().find(userData);
            if (found != Registry().end()) self = found->second;
        }
        if (self == nullptr) {
            ADD_FAILURE() << "callback with a user value of no recorder: " << userData;
            return 0;
        }
        if (name == nullptr || name[0] == '\0') ADD_FAILURE() << "callback with a null or empty name";
        size_t index = self->items_.size();
        self->items_.push_back(ReadItem(name, value, userData));
        if (self->onItem) self->onItem(self->items_.back(), value, index);
        return index == self->stopAt_ ? 0 : 1;
    }

    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static std::map<int64_t, Recorder*>& Registry() {
        static std::map<int64_t, Recorder*> registry;
        return registry;
    }
    static int32_t& LastId() {
        static int32_t last = 0;
        return last;
    }

    size_t stopAt_;
    int32_t id_ = 0;
    std::vector<Item> items_;
};

// What one Exif enumeration of a file built in code delivered.
struct Outcome {
    EnumResult result = 0;
    std::vector<Item> items;
    std::vector<std::string> lines;  // as Recorder::Lines() gives them
};

inline Outcome Collect(const Recorder& recorder, EnumResult result) {
    return Outcome{result, recorder.Items(), recorder.Lines()};
}

// Writes the bytes to a file, enumerates its Exif entries and records them;
// the callback answers stop at the item of index stopAt.
inline Outcome EnumerateExif(const Bytes& file, size_t stopAt = Recorder::kNever) {
    const TempFile temp(file);
    Recorder recorder(stopAt);
    return Collect(recorder, EnumExifTags(temp.c_str(), Recorder::Callback(), recorder.UserData()));
}

// The same with the given user value.
inline Outcome EnumerateExif(const Bytes& file, size_t stopAt, int32_t userData) {
    const TempFile temp(file);
    Recorder recorder(Recorder::UserValue{userData}, stopAt);
    return Collect(recorder, EnumExifTags(temp.c_str(), Recorder::Callback(), userData));
}

}  // namespace zarvo_test
