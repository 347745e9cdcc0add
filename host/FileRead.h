// One file read by a host: the reader chosen (ReaderChoice.h), every item
// the library delivers handed to the host's sink as one ItemRecord, and a
// failure to keep an item turned into the file's tool error. The file is
// read through ZarvoRead, or through the seven exports when the request
// asks for compat. zarvo-dump and the Python package both read through
// ReadFile.
#ifndef ZARVO_HOST_FILE_READ_H
#define ZARVO_HOST_FILE_READ_H

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "DeliveredBytes.h"
#include "ItemView.h"
#include "ReaderChoice.h"
#include "Zarvo.h"

namespace zhost {

// The groups whose "ThumbnailImage" is a photo's thumbnail: IFD1's, and a
// HEIF file's thumbnail item.
inline constexpr const char* kThumbnailGroups[] = {"IFD1", "HEIF"};
inline constexpr const char* kThumbnailName = "ThumbnailImage";

// Whether a ZarvoRead group is one of ID3v2's.
bool IsId3v2Group(std::string_view group);

// The reader's name in the hosts' output and options: "exif" (JPEG),
// "tiff", "raf", "heif", "cr3", "png", "webp", "jxl", "id3"; nullptr for
// Auto and None.
const char* ReaderName(Reader reader);

// The reader of a name above; Auto for any other text.
Reader ReaderNamed(std::string_view name);

// The names above, in that order.
std::vector<const char*> ReaderNameList();

// The names above, joined with ", " and each in quotes ('exif', ...), for
// a message on a name that is none of them.
std::string ReaderNames();

// The message of a file that no reader fits: in the default reading, its
// kind when the content shows one ("a file of a kind the library does not
// read (FLAC)"), else "a file of no kind the library reads"; in the compat
// reading "neither a JPEG nor an MP3 file".
std::string NoReaderText(bool compat, const char* kind);

// The kind that a default reading's NoReaderText names ("FLAC"), or an
// empty view for a text that names none.
std::string_view KindInNoReaderText(std::string_view text);

// What ZarvoRead says of an item beside its names and value, as every host
// keeps it: ItemRecord's and each host's own record of an item share it.
struct ItemMeta {
    uint32_t tag = 0;         // ZarvoItem::tag
    int32_t type = -1;        // ZarvoItem::type (0 for ID3)
    int64_t count = -1;       // ZarvoItem::count (0 for ID3)
    int64_t offset = -1;      // ZarvoItem::offset; -1: no place in the file
    uint32_t flags = 0;       // ZARVO_ITEM_*
    uint16_t byteOrder = ZARVO_ORDER_NONE;
};

// One item as a host receives it; the views live as long as the call to
// ItemSink::Add. A read through ZarvoRead (the default) fills every member
// from the library's ZarvoItem; a read through the seven exports (compat)
// knows only the name and the value: group empty, tag 0, type and count -1,
// offset -1, flags and byteOrder 0.
struct ItemRecord : ItemMeta {
    bool zarvoRead = false;   // filled from a ZarvoItem; else from a VARIANT
    std::string_view group;   // ZarvoRead: "IFD0", "ID3v2_4", ... (UTF-8)
    std::string_view name;    // ZarvoRead: UTF-8; compat: the 8-bit name as delivered
    // Whether the item has a text: compat, a text value; ZarvoRead, a
    // ZarvoItem with a text (every Exif entry read, ID3v1 fields).
    bool isText = false;
    const uint16_t* text = nullptr;  // compat: UTF-16 code units in the host's byte order
    size_t textUnits = 0;
    std::string_view utf8;           // ZarvoRead: the text, UTF-8
    // The value's bytes: compat, the byte array (isText false); ZarvoRead,
    // ZarvoItem::data, null when not read (ZARVO_ITEM_NOT_READ) or empty.
    const uint8_t* bytes = nullptr;
    size_t byteCount = 0;            // bytes at bytes
    uint64_t dataSize = 0;           // the value's size, also when not read

    bool NotRead() const { return (flags & ZARVO_ITEM_NOT_READ) != 0; }
};

// The record of an item of a ZarvoRead read, from a host's own record of it
// (or the library's): its metadata, group and name. The caller adds the
// text and the bytes as it keeps them.
inline ItemRecord ReadRecord(const ItemMeta& meta, std::string_view group, std::string_view name) {
    ItemRecord record;
    static_cast<ItemMeta&>(record) = meta;
    record.zarvoRead = true;
    record.group = group;
    record.name = name;
    return record;
}

// The view of an item of a ZarvoRead read, for the value decoders
// (ItemValues.h); valid as long as the record's views.
inline ItemView ViewOf(const ItemRecord& item) {
    ItemView view;
    view.group = item.group;
    view.name = item.name;
    view.tag = item.tag;
    view.type = item.type > 0 && item.type <= UINT16_MAX ? static_cast<uint16_t>(item.type) : uint16_t{0};
    view.order = item.byteOrder;
    view.count = item.count > 0 && item.count <= UINT32_MAX ? static_cast<uint32_t>(item.count) : 0u;
    if (!item.NotRead() && item.bytes != nullptr) {
        view.data = item.bytes;
        view.size = item.byteCount;
    }
    if (item.isText) {
        view.text = item.utf8.data();
        view.textSize = item.utf8.size();
    }
    return view;
}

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
    // Auto: the rules of ReaderChoice.h choose the reader, or none; any
    // other: forced (the exports know only Id3 and Exif).
    Reader reader = Reader::Auto;
    // Read through the seven exports (EnumExifTags, EnumID3Tags) as the
    // hosts did before ZarvoRead, with their names and texts.
    bool compat = false;
    // ZarvoRead: byte values larger than this are not read (see
    // ZarvoOptions::max_value_bytes). Not used by a compat read.
    uint64_t maxValueBytes = ZARVO_ALL_VALUE_BYTES;
    // Whether the path is a plain file, when the caller knows; else asked
    // of the system when the rule needs it.
    int isRegular = -1;  // -1: not known, 0: no, 1: yes
    // Whether FileRead::readable must be filled (zarvo-dump prints the
    // block of a file that could be opened); else it is only when the
    // reader choice opened the file anyway.
    bool wantReadable = false;
};

struct FileRead {
    // The reader run; None: no reader fits the file (nothing was read).
    Reader reader = Reader::None;
    // A file no reader fits, in the default reading: the name of its kind
    // when its first bytes show one ("FLAC", "MP4", ...), else null.
    const char* kind = nullptr;
    bool compat = false;           // read through the exports
    bool readable = false;         // a plain file that could be opened
    // The result of the interface that ran: ZarvoRead's code (0 or
    // ZARVO_E_*), or the exports' EnumResult when compat.
    int32_t result = 0;
    // ZarvoRead: what became of the call (system error, offset, warnings,
    // message); zero, offset -1 and "" for a compat read. A file no reader
    // fits in the default reading has NoReaderText as its message.
    ZarvoStatus status = EmptyStatus();
    const char* toolError = nullptr;  // a failure while keeping an item (static text)

    static ZarvoStatus EmptyStatus() {
        ZarvoStatus empty{};
        empty.size = sizeof(ZarvoStatus);
        empty.offset = -1;
        return empty;
    }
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

// Runs keep (which hands one item to the sink), turning what leaves it into
// the reason kept in current; true when the item was kept.
template <class Work>
bool Keep(Current& current, const Work& keep) noexcept {
    try {
        keep();
        return true;
    } catch (const DeliveredValueError& failure) {
        current.toolError = failure.message;
    } catch (const std::bad_alloc&) {
        current.toolError = "out of memory while copying an item";
    } catch (...) {
        current.toolError = "an item could not be copied";
    }
    return false;
}

// The value callback for a sink of type Sink. Nothing may leave it: an
// answer of 0 stops the enumeration and the reason is kept.
template <class Sink>
unsigned char ZARVO_CALL OnItem(const char* name, VARIANT value, int64_t) {
    Current* current = t_current;
    if (current == nullptr) return 0;
    return Keep(*current, [&] { Deliver(*static_cast<Sink*>(current->sink), name, value); }) ? 1 : 0;
}

ItemRecord RecordOf(const ZarvoItem& item);

// ZarvoRead's callback for a sink of type Sink: user is the Current.
template <class Sink>
int ZARVO_CALL OnZarvoItem(const ZarvoItem* item, void* user) {
    auto* current = static_cast<Current*>(user);
    if (current == nullptr || item == nullptr) return 0;
    return Keep(*current, [&] { static_cast<Sink*>(current->sink)->Add(RecordOf(*item)); }) ? 1 : 0;
}

// The two callbacks of one kind of sink.
struct Callbacks {
    TagEnumCallback onValue;
    ZarvoItemCallback onItem;
};

FileRead ReadFileWith(const std::string& path, const ReadRequest& request, ItemSink& sink,
                      const Callbacks& callbacks) noexcept;

// For a read through ZarvoReadBatch (BatchRead.h), the parts of a default
// reading: the reader the file gets before it is read, as ReadFile chooses
// it (out's readable, kind and, for None, status message filled); the
// options of the batch (reader Auto: the library's choice by content, one
// options for every file) or of one file's read with its reader; the path as
// ZarvoRead takes it (UTF-8); whether a result means the file was not
// opened.
Reader ChooseForBatch(const std::string& path, const ReadRequest& request, FileRead& out);
ZarvoOptions BatchOptionsOf(const ReadRequest& request, Reader reader);
std::string ReadPathOf(const std::string& path);
bool NotOpenedResult(int32_t code);

}  // namespace detail

// Reads the file into sink (an ItemSink with an Add). Never throws.
template <class Sink>
FileRead ReadFile(const std::string& path, const ReadRequest& request, Sink& sink) noexcept {
    return detail::ReadFileWith(path, request, sink,
                                detail::Callbacks{&detail::OnItem<Sink>, &detail::OnZarvoItem<Sink>});
}

}  // namespace zhost

#endif  // ZARVO_HOST_FILE_READ_H
