// One file read by a host: the reader chosen (ReaderChoice.h), every item
// the library delivers handed to the host's sink as one ItemRecord, and a
// failure to keep an item turned into the file's tool error. zarvo-dump and
// the Python package both read through ReadFile.
#ifndef ZARVO_HOST_FILE_READ_H
#define ZARVO_HOST_FILE_READ_H

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include "DeliveredBytes.h"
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

// Where a host keeps a file's items. A sink also has
//   void Add(const ItemRecord& item);
// which ReadFile calls directly, without a virtual call on every item. Add
// may throw: std::bad_alloc, or DeliveredValueError (DeliveredBytes.h); the
// enumeration then stops and the failure becomes FileRead::toolError.
class ItemSink {
public:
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

namespace detail {

// The sink of the file this thread reads: the user value of EnumExifTags
// cannot carry a pointer on 64-bit systems.
struct Current {
    ItemSink* sink = nullptr;
    const char* toolError = nullptr;
};
#if defined(_WIN32)
inline thread_local Current* t_current = nullptr;
#else
// Initial-exec: one pointer, reached without a call on every item.
[[gnu::tls_model("initial-exec")]] inline thread_local Current* t_current = nullptr;
#endif

inline ItemRecord TextRecord(const char* name, BSTR text) {
    ItemRecord item;
    item.name = std::string_view(name != nullptr ? name : "");
    item.isText = true;
    item.text = reinterpret_cast<const uint16_t*>(text);
    item.textUnits = text != nullptr ? SysStringLen(text) : 0;
    return item;
}

inline ItemRecord BytesRecord(const char* name, const DeliveredBytes& array) {
    ItemRecord item;
    item.name = std::string_view(name != nullptr ? name : "");
    item.bytes = array.Data();
    item.byteCount = array.Size();
    return item;
}

template <class Sink>
void Deliver(Sink& sink, const char* name, const VARIANT& value) {
    if (value.vt == VT_BSTR) {
        sink.Add(TextRecord(name, value.bstrVal));
        return;
    }
    if (value.vt != (VT_ARRAY | VT_UI1)) throw DeliveredValueError{"an item of an unknown value type"};
    const DeliveredBytes array(value.parray);
    sink.Add(BytesRecord(name, array));
}

// The value callback for a sink of type Sink. Nothing may leave it: an
// answer of 0 stops the enumeration and the reason is kept.
template <class Sink>
unsigned char ZARVO_CALL OnItem(const char* name, VARIANT value, int64_t) {
    Current* current = t_current;
    if (current == nullptr) return 0;
    try {
        Deliver(*static_cast<Sink*>(current->sink), name, value);
        return 1;
    } catch (const DeliveredValueError& failure) {
        current->toolError = failure.message;
    } catch (const std::bad_alloc&) {
        current->toolError = "out of memory while copying an item";
    } catch (...) {
        current->toolError = "an item could not be copied";
    }
    return 0;
}

FileRead ReadFileWith(const std::string& path, const ReadRequest& request, ItemSink& sink,
                      TagEnumCallback onItem) noexcept;

}  // namespace detail

// Reads the file into sink (an ItemSink with an Add). Never throws.
template <class Sink>
FileRead ReadFile(const std::string& path, const ReadRequest& request, Sink& sink) noexcept {
    return detail::ReadFileWith(path, request, sink, &detail::OnItem<Sink>);
}

}  // namespace zhost

#endif  // ZARVO_HOST_FILE_READ_H
