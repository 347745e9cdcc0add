/*
 * Holds what one file's read gave and answers questions about it: lookups by key, typed values,
 * decoded frame text, JSON and pickling. The compat_ flag splits nearly every method in two. A
 * compat Tags works from a list of (name, value) tuples, made from the raw FileItems on first need
 * and then kept in its place; otherwise the FileItems stays the source and Item objects are made
 * only for iteration. Lookups of the latter sort go through Matches and then Keyed, those of the
 * former compare the tuples' names.
 */
#include "Tags.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>
#include <utility>

#include "DumpText.h"
#include "Id3Text.h"
#include "Instances.h"
#include "Item.h"
#include "Values.h"
#include "Zarvo.h"

namespace zpy {
namespace {

// Copies one byte per character, so widest must be at most 255, for which Python stores a str in
// single bytes. With 127 the str is marked as ASCII, and each byte must then be below 128. The
// result is a new reference, or null with the Python error set.
PyObject* NewText(const char* data, size_t size, Py_UCS4 widest) {
    PyObject* text = PyUnicode_New(static_cast<Py_ssize_t>(size), widest);
    if (text != nullptr && size > 0) std::memcpy(PyUnicode_1BYTE_DATA(text), data, size);
    return text;
}

// A name as the library gave it: ASCII, 8-bit text of the ANSI code page
// (Windows-1252 here; the seven exports' names) or UTF-8 (ZarvoRead's).
PyObject* NewNameObject(const char* name, size_t size, ValueKind kind) {
    if (kind == ValueKind::Ascii) return NewText(name, size, 127);
    if (kind == ValueKind::Ansi) {
        const std::string utf8 = zhost::AnsiToUtf8(std::string_view(name, size));
        return PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "strict");
    }
    // Bytes that are not valid UTF-8 become U+FFFD, so a damaged name still gives a str and not an
    // exception.
    return PyUnicode_DecodeUTF8(name, static_cast<Py_ssize_t>(size), "replace");
}

// Item names and groups repeat from file to file (tag names, frame
// identifiers): one str object serves every item of a name. An
// open-addressing table keyed by the name's bytes and kind, touched only
// under the interpreter lock, bounded since hostile files can make up
// names of their own (a name that finds it full is made afresh each time);
// its objects live as long as the process.
class NameTable {
public:
    // Linear probing: the low bits of the hash choose the first slot, and the walk goes on by one,
    // wrapping from slot 8191 to 0. An empty slot proves the name absent, since slots are never
    // emptied again. The caller gets a new reference, or null with the Python error set.
    PyObject* Find(const char* text, size_t size, ValueKind kind) {
        const uint64_t hash = Hash(text, size, kind);
        for (size_t i = hash & kMask, probes = 0; probes < kSlots; i = (i + 1) & kMask, ++probes) {
            Slot& slot = slots_[i];
            if (slot.object == nullptr) return Add(slot, hash, text, size, kind);
            // The hash is compared first because it rules out nearly all other names cheaply.
            // Equal hashes prove nothing, so kind, size and bytes are compared too; the kind
            // matters because the same bytes can decode to different text.
            if (slot.hash == hash && slot.kind == kind && slot.text.size() == size &&
                std::memcmp(slot.text.data(), text, size) == 0) {
                Py_INCREF(slot.object);
                return slot.object;
            }
        }
        // An empty slot ends the walk before this while at most half the slots are taken; the
        // probe limit keeps the loop finite in any case.
        return NewNameObject(text, size, kind);
    }

private:
    // kSlots must remain a power of two, as kMask picks a slot by its low bits: 2 * 4096 = 8192
    // slots, mask 8191.
    static constexpr size_t kKept = 4096;
    static constexpr size_t kSlots = 2 * kKept;  // at most half full
    static constexpr size_t kMask = kSlots - 1;

    struct Slot {
        uint64_t hash = 0;
        ValueKind kind = ValueKind::Ascii;
        std::string text;
        PyObject* object = nullptr;
    };

    static uint64_t Hash(const char* text, size_t size, ValueKind kind) {
        uint64_t hash = 14695981039346656037ull;  // FNV-1a
        for (size_t i = 0; i < size; ++i) hash = (hash ^ static_cast<uint8_t>(text[i])) * 1099511628211ull;
        // The kind is mixed in as one last byte, so that equal bytes of two kinds get different
        // hashes.
        return (hash ^ static_cast<uint8_t>(kind)) * 1099511628211ull;
    }

    // Makes the object and keeps it in the empty slot that Find stopped at. Once 4096 names are
    // kept, the object is returned without being stored and the slot stays empty, which holds the
    // table at half full and the walks short.
    PyObject* Add(Slot& slot, uint64_t hash, const char* text, size_t size, ValueKind kind) {
        PyObject* object = NewNameObject(text, size, kind);
        if (object == nullptr || used_ >= kKept) return object;
        slot.hash = hash;
        slot.kind = kind;
        slot.text.assign(text, size);
        // The object now has two references: one for the slot, which is never given up, and one
        // for the caller.
        Py_INCREF(object);
        // A non-null object is what marks a slot as taken, so it is set after the members that
        // describe it.
        slot.object = object;
        ++used_;
        return object;
    }

    std::vector<Slot> slots_ = std::vector<Slot>(kSlots);
    size_t used_ = 0;
};

}  // namespace

// Returns a new reference that the caller must release or hand on, or null with the Python error
// set. The table is made on the first call and never destroyed.
PyObject* NameObject(const FileItems& file, const Span& span) {
    static auto* names = new NameTable();
    return names->Find(file.At(span), span.size, span.kind);
}

// The span's kind alone decides the Python type: a str for the text kinds, bytes for Bytes, None
// for None. The result is a new reference.
PyObject* SpanObject(const FileItems& file, const Span& span) {
    const char* data = file.At(span);
    const auto size = static_cast<Py_ssize_t>(span.size);
    switch (span.kind) {
        case ValueKind::Ascii: return NewText(data, span.size, 127);
        case ValueKind::Latin1: return NewText(data, span.size, 255);
        case ValueKind::Ansi: return NewNameObject(data, span.size, span.kind);
        case ValueKind::Utf16: {
            // Host order; an unpaired surrogate becomes U+FFFD, as in zarvo-dump.
            int order = PY_LITTLE_ENDIAN ? -1 : 1;
            // The size counts bytes, not UTF-16 units. Since the order is given as -1 or 1 and not
            // 0, Python does not consume a byte-order mark at the start but keeps it as the
            // character U+FEFF.
            return PyUnicode_DecodeUTF16(data, size, "replace", &order);
        }
        case ValueKind::Utf8: return PyUnicode_DecodeUTF8(data, size, "replace");
        case ValueKind::Bytes: return PyBytes_FromStringAndSize(data, size);
        case ValueKind::None: Py_RETURN_NONE;
    }
    return nullptr;
}

namespace {
// The (name, value) pairs of a file's items.
py::list MakePairs(const FileItems& file) {
    // The list starts at its full length with empty slots, so each index has to be filled before
    // the list reaches Python code.
    py::list list(file.items.size());
    for (size_t i = 0; i < file.items.size(); ++i) {
        const ItemRef& item = file.items[i];
        PyObject* pair = PyTuple_New(2);
        if (pair == nullptr) throw py::error_already_set();
        // The pair goes into the list before it is filled. The list owns it from here on, so a
        // throw below frees both, and Python can free a tuple or list whose slots are still empty.
        PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i), pair);
        PyObject* name = NameObject(file, item.name);
        if (name == nullptr) throw py::error_already_set();
        // PyTuple_SET_ITEM takes over the reference that NameObject returned, so there is no
        // decref here or for the value below.
        PyTuple_SET_ITEM(pair, 0, name);
        PyObject* value = ValueObject(file, item);
        if (value == nullptr) throw py::error_already_set();
        PyTuple_SET_ITEM(pair, 1, value);
    }
    return list;
}

py::list MakeItems(const py::object& owner, const FileItems& file) {
    py::list list(file.items.size());
    for (size_t i = 0; i < file.items.size(); ++i) {
        // release() gives up the new Item's reference because PyList_SET_ITEM takes it over
        // without adding one. If NewItem throws, the list frees the Items made so far.
        PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i), NewItem(owner, file, file.items[i]).release().ptr());
    }
    return list;
}

// Compares as Python's == does, identity first, so a key that is not a str simply fails to match.
// The comparison may run the key's own __eq__, and an exception raised there is passed on.
bool NameIs(PyObject* pair, PyObject* name) {
    const int equal = PyObject_RichCompareBool(PyTuple_GET_ITEM(pair, 0), name, Py_EQ);
    if (equal < 0) throw py::error_already_set();
    return equal == 1;
}

// The buffer belongs to the str object, so it is copied out. The explicit size keeps zero
// characters inside the text. A str with a lone surrogate has no UTF-8 form and raises
// UnicodeEncodeError.
std::string Utf8Of(PyObject* text) {
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(text, &size);
    if (utf8 == nullptr) throw py::error_already_set();
    return std::string(utf8, static_cast<size_t>(size));
}

py::str StrOf(const std::string& utf8) {
    return py::reinterpret_steal<py::str>(
        PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "replace"));
}

// The inverse of ReaderObject, for pickled states. None means here that no reader fitted the file,
// while in ParseReader it asks for Reader::Auto. An unknown name comes back from ReaderNamed as
// Auto and is refused.
Reader ReaderFromName(const py::object& name) {
    if (name.is_none()) return Reader::None;
    const std::string text = py::cast<std::string>(name);
    const Reader named = zhost::ReaderNamed(text);
    if (named != Reader::Auto) return named;
    throw py::value_error("reader must be None or one of " + zhost::ReaderNames());
}

py::object ReaderObject(Reader reader) {
    const char* name = ReaderName(reader);
    return name != nullptr ? py::object(py::str(name)) : py::object(py::none());
}

// Compares raw bytes and ignores the span's kind. The sizes are compared first, so memcmp never
// reads past either text.
bool SpanIs(const FileItems& file, const Span& span, std::string_view text) {
    return span.size == text.size() && std::memcmp(file.At(span), text.data(), text.size()) == 0;
}

// The status of every compat Tags, which has none of its own; being one shared constant, it lets
// Status() return a reference in both cases.
const ReadStatus kNoStatus{};

}  // namespace

ZarvoStatus ZarvoStatusOf(const FileItems& file) {
    ZarvoStatus status = zhost::FileRead::EmptyStatus();
    status.code = file.result;
    status.system_error = file.status.systemError;
    status.warnings = file.status.warnings;
    status.offset = file.status.offset;
    // A message that does not fit is cut to the array's size less one, which leaves room for the
    // zero byte written after it.
    const size_t size = std::min(file.status.message.size(), sizeof status.message - 1);
    std::memcpy(status.message, file.status.message.data(), size);
    status.message[size] = '\0';
    return status;
}

// Makes the JSON record from the FileItems alone, without a Tags or any of its Python objects.
// ToJson returns the same text for a read that is not compat.
std::string RecordJson(const std::string& shownPath, const FileItems& file) {
    const std::string toolError = file.toolError != nullptr ? file.toolError : "";
    const ZarvoStatus status = ZarvoStatusOf(file);
    zhost::JsonRecord record(shownPath, file.reader, file.result, status, toolError.c_str());
    for (const ItemRef& item : file.items) record.AddItem(RecordOf(file, item));
    // TakeOpen gives the record without its end, so the closing text has to be added for it to be
    // a complete object.
    return record.TakeOpen() + zhost::JsonRecord::kClosing;
}

// A str is encoded with Python's file system encoding and error handler, so names that Python
// itself decoded from the file system turn back into their original bytes. Bytes are taken as they
// are, and any other type raises TypeError.
std::string EncodedPath(const py::object& path) {
    py::object bytes = path;
    if (PyUnicode_Check(path.ptr())) {
        bytes = py::reinterpret_steal<py::object>(PyUnicode_EncodeFSDefault(path.ptr()));
        if (!bytes) throw py::error_already_set();
    }
    char* data = nullptr;
    Py_ssize_t size = 0;
    // As a size pointer is passed, Python accepts zero bytes inside the data; ConvertPath
    // therefore looks for them itself.
    if (PyBytes_AsStringAndSize(bytes.ptr(), &data, &size) != 0) throw py::error_already_set();
    return std::string(data, static_cast<size_t>(size));
}

std::string ShownPath(const py::object& path) { return zhost::PathToUtf8(EncodedPath(path)); }

// The initializers read items before the body moves it away. A compat Tags keeps the FileItems in
// raw_ only until its pairs are made; otherwise owner_ takes it over for good.
Tags::Tags(py::object path, FileItemsPtr items)
    : path_(std::move(path)),
      reader_(items->reader),
      result_(items->result),
      toolError_(items->toolError != nullptr ? items->toolError : ""),
      compat_(items->compat) {
    if (compat_) {
        raw_ = std::move(items);
    } else {
        // The plain pointer is taken before items is moved into the owner, and is good for as long
        // as owner_ holds the FileItems.
        file_ = items.get();
        owner_ = FileOwner(std::move(items));
    }
}

// For a compat Tags whose pairs exist already, as when unpickling. made_ is true from the start,
// so the empty raw_ is never looked at.
Tags::Tags(py::object path, Reader reader, int32_t result, std::string toolError, py::list items)
    : path_(std::move(path)),
      reader_(reader),
      result_(result),
      toolError_(std::move(toolError)),
      compat_(true),
      list_(std::move(items)),
      made_(true) {}

// Counts without building the list. In a compat Tags either made_ is set and list_ holds the
// pairs, or raw_ still holds the items, so one of the two can always be asked.
size_t Tags::Size() const {
    if (!compat_) return File().items.size();
    return made_ ? py::len(list_) : raw_->items.size();
}

const ReadStatus& Tags::Status() const { return compat_ ? kNoStatus : File().status; }

// Builds the list on first use and returns the same one afterwards: (name, value) tuples for
// compat, Items otherwise.
py::list& Tags::Items() {
    if (!made_) {
        if (compat_) {
            list_ = MakePairs(*raw_);
            // The pairs hold copies of all they need, so the raw items can go. They go only after
            // MakePairs has succeeded: if it throws, made_ is still false and the next call can
            // try again.
            raw_.reset();
        } else {
            list_ = MakeItems(owner_, File());
        }
        made_ = true;
    }
    return list_;
}

py::list Tags::Pairs() {
    if (compat_) return py::list(Items());  // a list of its own, the tuples shared
    // Made anew on each call, because the kept list of such a Tags holds Items and not pairs.
    return MakePairs(File());
}

// Returns the indexes of the matching items in file order, at most one with firstOnly. Plain names
// are tried first, and the group form only when no name matched. A key that is not a str matches
// nothing. It reads File(), so callers must rule out compat beforehand.
std::vector<size_t> Tags::Matches(const py::object& key, bool firstOnly) const {
    std::vector<size_t> found;
    if (!PyUnicode_Check(key.ptr())) return found;
    const std::string text = Utf8Of(key.ptr());
    const FileItems& file = File();
    for (size_t i = 0; i < file.items.size(); ++i) {
        if (!SpanIs(file, file.items[i].name, text)) continue;
        found.push_back(i);
        if (firstOnly) return found;
    }
    // "GROUP:NAME": no name holds a colon.
    const size_t colon = text.find(':');
    if (!found.empty() || colon == std::string::npos) return found;
    // For "IFD1:XResolution" the colon is at 4, so the group is the first 4 bytes, "IFD1", and the
    // name begins at 5, "XResolution". Both are views into text, which outlives them here.
    const std::string_view group(text.data(), colon);
    const std::string_view name(text.data() + colon + 1, text.size() - colon - 1);
    for (size_t i = 0; i < file.items.size(); ++i) {
        if (!SpanIs(file, file.items[i].name, name) || !SpanIs(file, file.items[i].group, group)) continue;
        found.push_back(i);
        if (firstOnly) break;
    }
    return found;
}

// The typed value of each ID3v2 frame of mutagen's key ("TXXX:replaygain_track_gain").
py::list Tags::Keyed(const py::object& key, bool firstOnly) const {
    // The last resort for a key that Matches did not find. A key without a colon is turned away
    // before the frames are searched, and an empty list means that no frame fits.
    py::list values;
    if (!PyUnicode_Check(key.ptr())) return values;
    const std::string text = Utf8Of(key.ptr());
    if (text.find(':') == std::string::npos) return values;
    for (const size_t i : FramesKeyed(File(), text, firstOnly)) {
        PyObject* value = TypedValueObject(File(), File().items[i]);
        if (value == nullptr) throw py::error_already_set();
        values.append(py::reinterpret_steal<py::object>(value));
    }
    return values;
}

// An item whose name or group and name fit the key wins over a frame that the same text names in
// mutagen's manner. No match at all gives None.
py::object Tags::TypedValue(const py::object& key) {
    if (compat_) throw py::value_error("value() reads ZarvoRead's items; compat=True has no typed values");
    const std::vector<size_t> found = Matches(key, true);
    if (found.empty()) {
        const py::list keyed = Keyed(key, true);
        return keyed.empty() ? py::object(py::none()) : py::object(keyed[0]);
    }
    PyObject* value = TypedValueObject(File(), File().items[found.front()]);
    if (value == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(value);
}

py::dict Tags::Common() {
    // Checked first, because a compat Tags never gets a file_ to work from.
    if (compat_) throw py::value_error("common reads ZarvoRead's items; compat=True has none");
    return CommonFieldsObject(File());
}

std::string Tags::CommonJson() {
    if (compat_) throw py::value_error("common reads ZarvoRead's items; compat=True has none");
    return CommonFieldsJson(File());
}

// An empty py::object, which is not Python's None, means that there is no such item. __getitem__,
// __contains__ and get() all depend on the difference.
py::object Tags::First(const py::object& key) {
    if (!compat_) {
        const std::vector<size_t> found = Matches(key, true);
        if (found.empty()) {
            // A mutagen key gives a typed value, even though the items matched by name above give
            // their plain text or bytes.
            const py::list keyed = Keyed(key, true);
            return keyed.empty() ? py::object() : py::object(keyed[0]);
        }
        PyObject* value = ValueObject(File(), File().items[found.front()]);
        if (value == nullptr) throw py::error_already_set();
        return py::reinterpret_steal<py::object>(value);
    }
    // Compat pairs carry no group, so the whole key is compared with each name and a GROUP:NAME
    // key is not taken apart.
    for (const py::handle pair : Items()) {
        if (NameIs(pair.ptr(), key.ptr())) return py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(pair.ptr(), 1));
    }
    return py::object();
}

py::list Tags::All(const py::object& key) {
    py::list values;
    if (!compat_) {
        const std::vector<size_t> found = Matches(key, false);
        // The frames are searched only when no item matched, so one answer never mixes plain
        // values with typed ones. For a key that fits nothing this is an empty list.
        if (found.empty()) return Keyed(key, false);
        for (const size_t i : found) {
            PyObject* value = ValueObject(File(), File().items[i]);
            if (value == nullptr) throw py::error_already_set();
            // ValueObject returned a new reference and append adds its own; stealing the first
            // into a temporary releases it again.
            values.append(py::reinterpret_steal<py::object>(value));
        }
        return values;
    }
    for (const py::handle pair : Items()) {
        if (NameIs(pair.ptr(), key.ptr())) values.append(PyTuple_GET_ITEM(pair.ptr(), 1));
    }
    return values;
}

// The set answers whether a name was seen and the list keeps the order: XResolution, Model,
// XResolution gives XResolution, Model. Names are compared as str values, so one stored under two
// kinds is still listed once.
py::list Tags::Names() {
    py::list names;
    py::set seen;
    const auto add = [&](py::handle name) {
        if (seen.contains(name)) return;
        seen.add(name);
        names.append(name);
    };
    if (!compat_) {
        // The names are read straight from the spans, so that asking for them does not build the
        // Items.
        for (const ItemRef& item : File().items) {
            PyObject* name = NameObject(File(), item.name);
            if (name == nullptr) throw py::error_already_set();
            add(py::reinterpret_steal<py::object>(name));
        }
        return names;
    }
    for (const py::handle pair : Items()) add(PyTuple_GET_ITEM(pair.ptr(), 0));
    return names;
}

py::object Tags::Thumbnail() {
    if (!zhost::ReadsExif(reader_)) return py::none();
    if (!compat_) {
        for (const ItemRef& item : File().items) {
            const auto inGroup = [&](const char* group) { return SpanIs(File(), item.group, group); };
            // The data must be bytes as well, so an entry of the right name that holds something
            // else is passed over and the search goes on.
            if (item.data.kind == ValueKind::Bytes && SpanIs(File(), item.name, zhost::kThumbnailName) &&
                std::any_of(std::begin(zhost::kThumbnailGroups), std::end(zhost::kThumbnailGroups), inGroup)) {
                return py::reinterpret_steal<py::object>(SpanObject(File(), item.data));
            }
        }
        return py::none();
    }
    const py::object value = First(py::str("SubImage"));
    // First gives an empty object when there is no such pair, so value is tested before
    // PyBytes_Check looks into it. A text value counts as no thumbnail.
    return value && PyBytes_Check(value.ptr()) ? value : py::object(py::none());
}

// The text of one ID3v2 text frame's bytes, or None when they cannot be
// decoded; ValueError for an identifier that is not a text frame's. An
// ID3v2.2 frame is decoded by the layout of its ID3v2.3 counterpart (COM
// as COMM).
py::object FrameText(const std::string& frameId, const uint8_t* bytes, size_t size) {
    // The mapped identifier steers both the check and the decoding, as COMM does for COM, while
    // the error quotes the identifier the caller passed.
    const std::string_view layout = zhost::Id3v23Identifier(frameId);
    if (!zhost::IsId3TextFrame(layout)) {
        throw py::value_error("not a text frame: " + frameId + " (T..., COMM, USLT or WXXX; COM, ULT, WXX)");
    }
    std::string text;
    if (!zhost::DecodeId3TextFrame(layout, bytes, size, text)) return py::none();
    return StrOf(text);
}

// Reads the bytes object's own buffer without copying it; data keeps that buffer alive for the
// whole call.
py::object DecodeFrameText(const std::string& frameId, const py::bytes& data) {
    char* bytes = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(data.ptr(), &bytes, &size) != 0) throw py::error_already_set();
    return FrameText(frameId, reinterpret_cast<const uint8_t*>(bytes), static_cast<size_t>(size));
}

py::object Tags::Text(const std::string& frameId) {
    // The null pointer is never read, as FrameText makes the same check and throws before it
    // decodes. With this test ahead of the others, a wrong identifier raises ValueError whatever
    // the file is, and not only when it has ID3 frames.
    if (!zhost::IsId3TextFrame(zhost::Id3v23Identifier(frameId))) return FrameText(frameId, nullptr, 0);  // raises
    if (reader_ != Reader::Id3) return py::none();
    if (!compat_) {
        // The name is compared with the identifier as given, not as mapped: "COM" finds frames
        // stored as COM and not those stored as COMM. Items of the ID3v1 group and items without
        // bytes are not decoded as frames.
        for (const ItemRef& item : File().items) {
            if (item.data.kind != ValueKind::Bytes || SpanIs(File(), item.group, "ID3v1") ||
                !SpanIs(File(), item.name, frameId)) {
                continue;
            }
            // The first matching frame settles the answer: if its bytes cannot be decoded the
            // result is None, and later frames of the same name are not tried.
            return FrameText(frameId, reinterpret_cast<const uint8_t*>(File().At(item.data)), item.data.size);
        }
        return py::none();
    }
    const py::str name(frameId);
    for (const py::handle pair : Items()) {
        PyObject* value = PyTuple_GET_ITEM(pair.ptr(), 1);
        // The cheap type test comes first, so names are compared only for pairs that could hold a
        // frame's bytes.
        if (!PyBytes_Check(value) || !NameIs(pair.ptr(), name.ptr())) continue;
        const auto* bytes = reinterpret_cast<const uint8_t*>(PyBytes_AS_STRING(value));
        return FrameText(frameId, bytes, static_cast<size_t>(PyBytes_GET_SIZE(value)));
    }
    return py::none();
}

// For compat the record is rebuilt from the pairs, where the value's Python type decides the form:
// bytes go in through AddBytes, a str through AddText. Utf8Of raises for a str that UTF-8 cannot
// hold.
std::string Tags::ToJson() {
    if (!compat_) return RecordJson(ShownPath(path_), File());
    zhost::JsonRecord record(ShownPath(path_), reader_, result_, toolError_.c_str());
    for (const py::handle pair : Items()) {
        const std::string name = Utf8Of(PyTuple_GET_ITEM(pair.ptr(), 0));
        PyObject* value = PyTuple_GET_ITEM(pair.ptr(), 1);
        if (PyBytes_Check(value)) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(PyBytes_AS_STRING(value));
            record.AddBytes(name, bytes, static_cast<size_t>(PyBytes_GET_SIZE(value)));
        } else {
            record.AddText(name, Utf8Of(value));
        }
    }
    return record.TakeOpen() + zhost::JsonRecord::kClosing;
}

py::object Tags::ToDict() {
    // json.loads is looked up once and kept through a pointer that is never deleted, so nothing
    // releases a Python object while the process exits. If the import throws, the next call tries
    // it again.
    static const auto* loads = new py::object(py::module_::import("json").attr("loads"));
    return (*loads)(py::str(ToJson()));
}

std::string Tags::Repr() const {
    const char* reader = ReaderName(reader_);
    // A clean compat read looks like <zarvo.Tags 'a.jpg' exif compat, 12 items>; a result other
    // than 0 and any warnings are added before the closing bracket. Size() is used so that
    // printing a Tags does not build its list.
    std::string text = "<zarvo.Tags " + py::cast<std::string>(py::repr(path_)) + " " +
                       (reader != nullptr ? reader : "no reader") + (compat_ ? " compat" : "") + ", " +
                       std::to_string(Size()) + " items";
    if (result_ != 0) text += ", result " + std::to_string(result_);
    if (Status().warnings != 0) text += ", " + std::to_string(Status().warnings) + " warnings";
    return text + ">";
}

// The state that pickling stores and that Equals compares: five members for compat, and the status
// as a sixth otherwise. TagsFromState tells the two forms apart by that count and reads the
// members by position, so the order here and there must change together.
py::tuple Tags::State() {
    py::object reader = ReaderObject(reader_);
    if (compat_) {
        // A new tuple of the (name, value) tuples: the state never shares
        // the Tags' own list, so changing it changes nothing here.
        return py::make_tuple(path_, reader, result_, toolError_, py::tuple(Items()));
    }
    const FileItems& file = File();
    py::tuple items(file.items.size());
    for (size_t i = 0; i < file.items.size(); ++i) {
        PyTuple_SET_ITEM(items.ptr(), static_cast<Py_ssize_t>(i), ItemFields(file, file.items[i]).release().ptr());
    }
    const ReadStatus& status = file.status;
    return py::make_tuple(path_, reader, result_, toolError_, items,
                          py::make_tuple(status.systemError, status.warnings, status.offset, status.message));
}

// A compat read never equals one through ZarvoRead, even of the same file. The latter are compared
// by their whole state, so status and item offsets count too. Paths are compared as Python
// objects: 'a.jpg' and b'a.jpg' differ.
bool Tags::Equals(Tags& other) {
    if (compat_ != other.compat_) return false;
    if (!compat_) return State().equal(other.State());
    if (reader_ != other.reader_ || result_ != other.result_ || toolError_ != other.toolError_) return false;
    if (!path_.equal(other.path_)) return false;
    // The lists come last, as comparing them may first have to build them on both sides.
    return Items().equal(other.Items());
}

// The Tags of a pickled state. A compat read's: (path, reader, result,
// error, items), path a str or bytes, reader "id3", "exif" or None, result
// an int, error a str, items a tuple or list of (str, str or bytes)
// tuples. A ZarvoRead read's has the same five, each item a tuple of an
// Item's members (Item.h), and a sixth, the status: (system_error,
// warnings, offset, message). Anything else raises TypeError (a wrong
// type) or ValueError (a wrong shape); the items are copied, so that the
// Tags shares nothing with the state.
namespace {
Tags ReadTagsFromState(const py::object& path, Reader reader, int32_t code, const py::object& error,
                       const py::tuple& items, const py::object& status) {
    // The caller has already checked the first five members; only the status and the fields of
    // each item are still to be checked here.
    if (!PyTuple_Check(status.ptr()) || PyTuple_GET_SIZE(status.ptr()) != 4) {
        throw py::value_error("a zarvo.Tags state's status is not a tuple (system_error, warnings, offset, message)");
    }
    const py::tuple given = py::reinterpret_borrow<py::tuple>(status);
    for (size_t i : {0, 1, 2}) {
        // bool is a subclass of int in Python, so PyLong_Check alone would let True through as the
        // number 1.
        if (!PyLong_Check(given[i].ptr()) || PyBool_Check(given[i].ptr())) {
            throw py::type_error("a zarvo.Tags state's status holds a number that is not an int");
        }
    }
    if (!PyUnicode_Check(given[3].ptr())) throw py::type_error("a zarvo.Tags state's status message must be a str");
    FileItemsPtr file = NewFileItems();
    // Set before the Tags is made, since its constructor reads this flag to decide between raw_
    // and owner_.
    file->compat = false;
    file->reader = reader;
    file->result = code;
    try {
        // cast throws cast_error for a number that its C++ type cannot hold, such as -1 for the
        // unsigned warnings. It is turned into a ValueError, which is what a state of the wrong
        // shape raises.
        file->status.systemError = given[0].cast<int32_t>();
        file->status.warnings = given[1].cast<uint32_t>();
        file->status.offset = given[2].cast<int64_t>();
    } catch (const py::cast_error&) {
        throw py::value_error("a zarvo.Tags state's status holds a number out of range");
    }
    file->status.message = Utf8Of(given[3].ptr());
    for (size_t i = 0; i < items.size(); ++i) {
        AppendItemFields(*file, items[i], "a zarvo.Tags state's item " + std::to_string(i));
    }
    Tags tags(path, std::move(file));
    // The error text is given to the Tags itself, since FileItems only points at such a text and
    // this one is a temporary.
    tags.SetToolError(Utf8Of(error.ptr()));
    return tags;
}

// Checks the members one after another and builds the Tags only when all have passed, so a bad
// state leaves nothing half made. The number of members decides which of the two forms is read.
Tags TagsFromState(const py::tuple& state) {
    if (state.size() != 5 && state.size() != 6) {
        throw py::value_error("a zarvo.Tags state has 5 or 6 members, not " + std::to_string(state.size()));
    }
    const py::object path = state[0];
    if (!PyUnicode_Check(path.ptr()) && !PyBytes_Check(path.ptr())) {
        throw py::type_error("a zarvo.Tags state's path must be str or bytes");
    }
    const py::object readerName = state[1];
    if (!readerName.is_none() && !PyUnicode_Check(readerName.ptr())) {
        throw py::type_error("a zarvo.Tags state's reader must be 'id3', 'exif' or None");
    }
    const Reader reader = ReaderFromName(readerName);
    const py::object result = state[2];
    if (!PyLong_Check(result.ptr()) || PyBool_Check(result.ptr())) {
        throw py::type_error("a zarvo.Tags state's result must be an int");
    }
    // The value -1 is both a valid result and the sign of a failure, so PyErr_Occurred has to tell
    // them apart. The pending OverflowError is cleared because a ValueError takes its place.
    const long long code = PyLong_AsLongLong(result.ptr());
    if (code == -1 && PyErr_Occurred()) {
        PyErr_Clear();
        throw py::value_error("a zarvo.Tags state's result is out of range");
    }
    // Catches what fits 64 bits but not 32: 2147483648 passes the conversion above and is refused
    // here, while 2**70 fails there already.
    if (code < INT32_MIN || code > INT32_MAX) throw py::value_error("a zarvo.Tags state's result is out of range");
    const py::object error = state[3];
    if (!PyUnicode_Check(error.ptr())) throw py::type_error("a zarvo.Tags state's error must be a str");
    const py::object given = state[4];
    if (!PyTuple_Check(given.ptr()) && !PyList_Check(given.ptr())) {
        throw py::type_error("a zarvo.Tags state's items must be a tuple or list");
    }
    // A snapshot first: nothing below can run Python code that changes it.
    const py::tuple items = py::reinterpret_steal<py::tuple>(PySequence_Tuple(given.ptr()));
    if (!items) throw py::error_already_set();
    if (state.size() == 6) return ReadTagsFromState(path, reader, static_cast<int32_t>(code), error, items, state[5]);
    py::list list(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        PyObject* pair = PyTuple_GET_ITEM(items.ptr(), static_cast<Py_ssize_t>(i));
        if (!PyTuple_Check(pair)) throw py::type_error("a zarvo.Tags state's item " + std::to_string(i) + " is not a tuple");
        if (PyTuple_GET_SIZE(pair) != 2) {
            throw py::value_error("a zarvo.Tags state's item " + std::to_string(i) + " is not a (name, value) pair");
        }
        PyObject* name = PyTuple_GET_ITEM(pair, 0);
        PyObject* value = PyTuple_GET_ITEM(pair, 1);
        if (!PyUnicode_Check(name)) throw py::type_error("a zarvo.Tags state's item " + std::to_string(i) + " has a name that is not a str");
        if (!PyUnicode_Check(value) && !PyBytes_Check(value)) {
            throw py::type_error("a zarvo.Tags state's item " + std::to_string(i) + " has a value that is neither str nor bytes");
        }
        // Each pair is packed into a new tuple, which takes its own references to the name and
        // value, so the Tags does not depend on the state's tuples. The list takes over the copy,
        // and frees the ones already stored if a later item throws.
        PyObject* copy = PyTuple_Pack(2, name, value);
        if (copy == nullptr) throw py::error_already_set();
        PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i), copy);
    }
    return Tags(path, reader, static_cast<int32_t>(code), Utf8Of(error.ptr()), std::move(list));
}
}  // namespace

// Every method reaches its Tags through TagsOf: an instance made by __new__
// and never given its state (as pickle does before __setstate__) is refused.
namespace {
Tags& TagsOf(py::handle self) { return SetUpInstance<Tags>(self, "zarvo.Tags"); }
}  // namespace

// Wraps a method in a lambda that takes self as a plain handle, so that TagsOf, and not pybind11's
// own conversion, turns it into a Tags. Bound(&Tags::All), for example, becomes a call with a
// handle and a key that returns a list.
template <typename R, typename... Args>
auto Bound(R (Tags::*method)(Args...)) {
    return [method](py::handle self, Args... args) -> R { return (TagsOf(self).*method)(std::forward<Args>(args)...); };
}

// A pointer to a const method is a type of its own that the template above does not match; Size
// and Repr need this one.
template <typename R, typename... Args>
auto Bound(R (Tags::*method)(Args...) const) {
    return [method](py::handle self, Args... args) -> R { return (TagsOf(self).*method)(std::forward<Args>(args)...); };
}

namespace {
PyObject* g_statusClass = nullptr;  // zarvo.Status; lives as long as the process

py::object StatusObject(Tags& tags) {
    if (g_statusClass == nullptr) throw std::runtime_error("zarvo: the Status class is not registered");
    const ReadStatus& status = tags.Status();
    // A negative offset means that there is none, and Python sees None for it; 0 is a real offset
    // and stays a number.
    const py::object offset = status.offset < 0 ? py::object(py::none()) : py::object(py::int_(status.offset));
    // The arguments go by position: code, system_error, offset, message, warnings. State() stores
    // the status in another order, with warnings ahead of the offset.
    return py::reinterpret_borrow<py::object>(g_statusClass)(tags.Result(), status.systemError, offset,
                                                              StrOf(status.message), status.warnings);
}
}  // namespace

// Must run before the status property is first read. release() passes the caller's reference to
// the global, and a class registered earlier is dropped.
void RegisterStatusClass(py::object cls) {
    Py_XDECREF(g_statusClass);
    g_statusClass = cls.release().ptr();
}

void BindTags(py::module_& module) {
    // Item is registered along with Tags because iterating a Tags hands out Items.
    BindItem(module);
    py::class_<Tags> tags(module, "Tags", R"doc(The items of one file, in the order the library delivered them.

Read through ZarvoRead (the default), iterating gives zarvo.Item records
(group, name, tag, type, count, text, data, offset, ...), and pairs()
gives (name, value) pairs. Read with compat=True (the seven exports),
iterating gives the (name, value) pairs themselves, as before: value is a
str for a text value (an empty text is "") and bytes for a byte array
(ID3v2 frames as stored in the file, the Exif thumbnail "SubImage").

Names repeat (XResolution in IFD0 and IFD1, several COMM or APIC
frames): tags[key] and get() give the value of the first item of a key,
getall() every one. A key is a name ("Model") or, read through ZarvoRead,
a group and a name ("IFD1:XResolution"). An item's value is its text
where it has one, else its bytes.

Made by zarvo.read() and zarvo.read_many(); a zarvo.Error carries the
Tags of the items delivered before the failure as .tags.)doc");
    tags.def("__len__", Bound(&Tags::Size), "The number of items.")
        .def(
            "__iter__",
            [](py::handle self) { return py::reinterpret_steal<py::object>(PyObject_GetIter(TagsOf(self).Items().ptr())); },
            "The Items in the library's order; with compat=True, the (name, value) pairs.")
        .def("pairs", Bound(&Tags::Pairs), "The (name, value) pairs of the items, in order, as a new list.")
        .def(
            "__getitem__",
            [](py::handle self, const py::object& name) {
                py::object value = TagsOf(self).First(name);
                // An empty object means that no item matched. An item whose value is None is not
                // empty, so it is returned and raises nothing.
                if (!value) throw py::key_error(py::cast<std::string>(py::repr(name)));
                return value;
            },
            py::arg("name"), "The value of the first item of the key (a name, or GROUP:NAME); KeyError when there is none.")
        .def(
            "__contains__",
            [](py::handle self, const py::object& name) { return static_cast<bool>(TagsOf(self).First(name)); },
            py::arg("name"))
        .def(
            "get",
            [](py::handle self, const py::object& name, const py::object& fallback) {
                py::object value = TagsOf(self).First(name);
                return value ? value : fallback;
            },
            py::arg("name"), py::arg("default") = py::none(),
            "The value of the first item of the key (a name, or GROUP:NAME), or default when there is none.")
        .def("getall", Bound(&Tags::All), py::arg("name"), "Every value of the key (a name, or GROUP:NAME), in order (an empty list for none).")
        .def("value", Bound(&Tags::TypedValue), py::arg("name"),
             "The typed value (as Item.value) of the first item of the key (a name, GROUP:NAME, or an ID3v2\n"
             "frame's mutagen key such as TXXX:replaygain_track_gain), or None.")
        .def_property_readonly("common", Bound(&Tags::Common),
             "The common fields the file holds, as a new dict: make, model, lens, taken_at, position,\n"
             "width, height, orientation, exposure_time, f_number, iso, focal_length for photos; title,\n"
             "artists, album, album_artist, track, track_total, disc, disc_total, date, genres, comment,\n"
             "duration, cover for songs. A field the file does not hold is absent.")
        .def("common_json", Bound(&Tags::CommonJson),
             "The common fields as one JSON object (taken_at and date ISO 8601 texts, position an object of\n"
             "latitude, longitude and altitude, exposure_time in seconds, cover its mime, type, type_name,\n"
             "description and size): what zarvo-catalogue's records hold as \"common\".")
        .def("names", Bound(&Tags::Names), "The names of the items, each once, in the order of their first item.")
        .def("text", Bound(&Tags::Text), py::arg("frame_id"),
             R"doc(The first ID3v2 frame of this identifier decoded to str, as
zarvo-dump shows it: by its encoding byte (ISO-8859-1, UTF-16 with
byte-order mark, UTF-16BE, UTF-8); COMM and USLT as "[language]
(description) text", TXXX and WXXX as "(description) value", several
strings of one frame joined by "; ". None when the file holds no such
frame or its bytes cannot be decoded. ValueError for an identifier that
is not a text frame's (T..., COMM, USLT, WXXX).)doc")
        .def("to_dict", Bound(&Tags::ToDict),
             R"doc(The object that zarvo-dump --json writes for the file: path, reader,
result, message, warnings, and the items, each with its group, name,
tag, type, count and offset and either "text" or "bytes" (base64, null
when not read) and "size". With compat=True, that of zarvo-dump --json
--compat: path, reader, result, message, and the items, each with its
name and either "text" or "bytes". It is to_json() read back.)doc")
        .def("to_json", Bound(&Tags::ToJson),
             R"doc(The text of the object that zarvo-dump --json writes for the file,
laid out as there (indented for its place in the array of a run, without
a final newline): the one place the record is made.)doc")
        .def("__repr__", Bound(&Tags::Repr))
        .def("__eq__",
             [](py::handle self, const py::object& other) -> py::object {
                 // NotImplemented lets Python ask the other operand and then fall back to
                 // identity, so comparing a Tags with some other type gives False and no
                 // exception.
                 if (!py::isinstance<Tags>(other)) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
                 return py::bool_(TagsOf(self).Equals(TagsOf(other)));
             })
        .def_property_readonly("path", Bound(&Tags::Path), "The path as given (str or bytes).")
        .def_property_readonly(
            "reader", [](py::handle self) { return ReaderObject(TagsOf(self).GetReader()); },
            "The reader that was run, named for the container read: 'exif' (JPEG), 'tiff', 'raf', 'heif', 'cr3',\n"
            "'png', 'webp', 'jxl' or 'id3' (None when no reader fits the file; see zarvo.READERS).")
        .def_property_readonly(
            "kind",
            [](py::handle self) -> py::object {
                const Tags& tags = TagsOf(self);
                // The kind exists only as part of the status message for a file without a reader;
                // a compat Tags has an empty status to search, so it is left out at once.
                if (tags.GetReader() != Reader::None || tags.Compat()) return py::none();
                const std::string_view kind = zhost::KindInNoReaderText(tags.Status().message);
                // The view points into the message that the Tags owns, so it is copied into a
                // string before StrOf makes the str.
                return kind.empty() ? py::object(py::none()) : py::object(StrOf(std::string(kind)));
            },
            "For a file no reader fits, the kind its first bytes show and no reader reads: 'FLAC', 'Ogg', 'MP4',\n"
            "'WAV', 'AVI', 'PSD', 'MRW' or 'X3F'; else None (and always with compat=True).")
        .def_property_readonly("result", Bound(&Tags::Result), "The library's result code: 0 when the file was read to its end.")
        .def_property_readonly("compat", Bound(&Tags::Compat), "True when read with compat=True, through the seven exports.")
        .def_property_readonly(
            "status", [](py::handle self) { return StatusObject(TagsOf(self)); },
            "What the reading said: zarvo.Status(code, system_error, offset, message, warnings).")
        .def_property_readonly(
            "warnings", [](py::handle self) { return TagsOf(self).Status().warnings; },
            "The number of damaged parts skipped while the rest was read (0 with compat=True).")
        .def_property_readonly("thumbnail", Bound(&Tags::Thumbnail),
                               "The thumbnail (IFD1's ThumbnailImage or a HEIF file's thumbnail item, or SubImage with compat=True), or None.")
        .def(py::pickle(
            [](py::handle self) { return TagsOf(self).State(); },
            [](const py::tuple& state) { return TagsFromState(state); }));
    // Equality goes by content, so a hash by identity would give equal Tags different hashes and
    // break sets and dicts; a Tags is therefore unhashable.
    tags.attr("__hash__") = py::none();
}

}  // namespace zpy
