#include "Tags.h"

#include <cstdint>
#include <cstring>
#include <vector>
#include <utility>

#include "DumpText.h"
#include "Id3Text.h"
#include "Instances.h"
#include "Zarvo.h"

namespace zpy {
namespace {

PyObject* NewText(const char* data, size_t size, Py_UCS4 widest) {
    PyObject* text = PyUnicode_New(static_cast<Py_ssize_t>(size), widest);
    if (text != nullptr && size > 0) std::memcpy(PyUnicode_1BYTE_DATA(text), data, size);
    return text;
}

// A name: 8-bit text of the ANSI code page (Windows-1252 here).
PyObject* NewNameObject(const char* name, size_t size, bool ascii) {
    if (ascii) return NewText(name, size, 127);
    const std::string utf8 = zhost::AnsiToUtf8(std::string_view(name, size));
    return PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "strict");
}

// Item names repeat from file to file (tag names, frame identifiers): one
// str object serves every item of a name. An open-addressing table keyed
// by the name's bytes, touched only under the interpreter lock, bounded
// since hostile files can make up names of their own (a name that finds it
// full is made afresh each time); its objects live as long as the process.
class NameTable {
public:
    PyObject* Find(const char* text, size_t size, bool ascii) {
        const uint64_t hash = Hash(text, size);
        for (size_t i = hash & kMask, probes = 0; probes < kSlots; i = (i + 1) & kMask, ++probes) {
            Slot& slot = slots_[i];
            if (slot.object == nullptr) return Add(slot, hash, text, size, ascii);
            if (slot.hash == hash && slot.text.size() == size && std::memcmp(slot.text.data(), text, size) == 0) {
                Py_INCREF(slot.object);
                return slot.object;
            }
        }
        return NewNameObject(text, size, ascii);
    }

private:
    static constexpr size_t kKept = 4096;
    static constexpr size_t kSlots = 2 * kKept;  // at most half full
    static constexpr size_t kMask = kSlots - 1;

    struct Slot {
        uint64_t hash = 0;
        std::string text;
        PyObject* object = nullptr;
    };

    static uint64_t Hash(const char* text, size_t size) {
        uint64_t hash = 14695981039346656037ull;  // FNV-1a
        for (size_t i = 0; i < size; ++i) hash = (hash ^ static_cast<uint8_t>(text[i])) * 1099511628211ull;
        return hash;
    }

    PyObject* Add(Slot& slot, uint64_t hash, const char* text, size_t size, bool ascii) {
        PyObject* object = NewNameObject(text, size, ascii);
        if (object == nullptr || used_ >= kKept) return object;
        slot.hash = hash;
        slot.text.assign(text, size);
        Py_INCREF(object);
        slot.object = object;
        ++used_;
        return object;
    }

    std::vector<Slot> slots_ = std::vector<Slot>(kSlots);
    size_t used_ = 0;
};

PyObject* NameObject(const char* name, size_t size, bool ascii) {
    static auto* names = new NameTable();
    return names->Find(name, size, ascii);
}

PyObject* ValueObject(const FileItems& file, const ItemRef& item) {
    const char* data = file.arena.data() + item.valueOffset;
    const auto size = static_cast<Py_ssize_t>(item.valueSize);
    switch (item.kind) {
        case ValueKind::Ascii: return NewText(data, item.valueSize, 127);
        case ValueKind::Latin1: return NewText(data, item.valueSize, 255);
        case ValueKind::Utf16: {
            // Host order; an unpaired surrogate becomes U+FFFD, as in zarvo-dump.
            int order = PY_LITTLE_ENDIAN ? -1 : 1;
            return PyUnicode_DecodeUTF16(data, size, "replace", &order);
        }
        case ValueKind::Bytes: return PyBytes_FromStringAndSize(data, size);
    }
    return nullptr;
}

py::list MakeItems(const FileItems& file) {
    py::list list(file.items.size());
    for (size_t i = 0; i < file.items.size(); ++i) {
        const ItemRef& item = file.items[i];
        PyObject* pair = PyTuple_New(2);
        if (pair == nullptr) throw py::error_already_set();
        PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i), pair);
        PyObject* name = NameObject(file.arena.data() + item.nameOffset, item.nameSize, item.nameAscii);
        if (name == nullptr) throw py::error_already_set();
        PyTuple_SET_ITEM(pair, 0, name);
        PyObject* value = ValueObject(file, item);
        if (value == nullptr) throw py::error_already_set();
        PyTuple_SET_ITEM(pair, 1, value);
    }
    return list;
}

bool NameIs(PyObject* pair, PyObject* name) {
    const int equal = PyObject_RichCompareBool(PyTuple_GET_ITEM(pair, 0), name, Py_EQ);
    if (equal < 0) throw py::error_already_set();
    return equal == 1;
}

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

Reader ReaderFromName(const py::object& name) {
    if (name.is_none()) return Reader::None;
    const std::string text = py::cast<std::string>(name);
    if (text == "id3") return Reader::Id3;
    if (text == "exif") return Reader::Exif;
    throw py::value_error("reader must be 'id3', 'exif' or None");
}

py::object ReaderObject(Reader reader) {
    const char* name = ReaderName(reader);
    return name != nullptr ? py::object(py::str(name)) : py::object(py::none());
}

}  // namespace

std::string EncodedPath(const py::object& path) {
    py::object bytes = path;
    if (PyUnicode_Check(path.ptr())) {
        bytes = py::reinterpret_steal<py::object>(PyUnicode_EncodeFSDefault(path.ptr()));
        if (!bytes) throw py::error_already_set();
    }
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(bytes.ptr(), &data, &size) != 0) throw py::error_already_set();
    return std::string(data, static_cast<size_t>(size));
}

std::string ShownPath(const py::object& path) { return zhost::PathToUtf8(EncodedPath(path)); }

Tags::Tags(py::object path, FileItemsPtr items)
    : path_(std::move(path)),
      reader_(items->reader),
      result_(items->result),
      toolError_(items->toolError != nullptr ? items->toolError : ""),
      raw_(std::move(items)) {}

Tags::Tags(py::object path, Reader reader, int32_t result, std::string toolError, py::list items)
    : path_(std::move(path)),
      reader_(reader),
      result_(result),
      toolError_(std::move(toolError)),
      list_(std::move(items)),
      made_(true) {}

size_t Tags::Size() const { return made_ ? py::len(list_) : raw_->items.size(); }

py::list& Tags::Items() {
    if (!made_) {
        list_ = MakeItems(*raw_);
        made_ = true;
        raw_.reset();
    }
    return list_;
}

py::object Tags::First(const py::object& name) {
    for (const py::handle pair : Items()) {
        if (NameIs(pair.ptr(), name.ptr())) return py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(pair.ptr(), 1));
    }
    return py::object();
}

py::list Tags::All(const py::object& name) {
    py::list values;
    for (const py::handle pair : Items()) {
        if (NameIs(pair.ptr(), name.ptr())) values.append(PyTuple_GET_ITEM(pair.ptr(), 1));
    }
    return values;
}

py::list Tags::Names() {
    py::list names;
    py::set seen;
    for (const py::handle pair : Items()) {
        py::handle name = PyTuple_GET_ITEM(pair.ptr(), 0);
        if (seen.contains(name)) continue;
        seen.add(name);
        names.append(name);
    }
    return names;
}

py::object Tags::Thumbnail() {
    if (reader_ != Reader::Exif) return py::none();
    const py::object value = First(py::str("SubImage"));
    return value && PyBytes_Check(value.ptr()) ? value : py::object(py::none());
}

// The text of one ID3v2 text frame's bytes, or None when they cannot be
// decoded; ValueError for an identifier that is not a text frame's.
py::object FrameText(const std::string& frameId, const uint8_t* bytes, size_t size) {
    if (!zhost::IsId3TextFrame(frameId)) {
        throw py::value_error("not a text frame: " + frameId + " (T..., COMM, USLT or WXXX)");
    }
    std::string text;
    if (!zhost::DecodeId3TextFrame(frameId, bytes, size, text)) return py::none();
    return StrOf(text);
}

py::object DecodeFrameText(const std::string& frameId, const py::bytes& data) {
    char* bytes = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(data.ptr(), &bytes, &size) != 0) throw py::error_already_set();
    return FrameText(frameId, reinterpret_cast<const uint8_t*>(bytes), static_cast<size_t>(size));
}

py::object Tags::Text(const std::string& frameId) {
    if (!zhost::IsId3TextFrame(frameId)) return FrameText(frameId, nullptr, 0);  // raises
    if (reader_ != Reader::Id3) return py::none();
    const py::str name(frameId);
    for (const py::handle pair : Items()) {
        PyObject* value = PyTuple_GET_ITEM(pair.ptr(), 1);
        if (!PyBytes_Check(value) || !NameIs(pair.ptr(), name.ptr())) continue;
        const auto* bytes = reinterpret_cast<const uint8_t*>(PyBytes_AS_STRING(value));
        return FrameText(frameId, bytes, static_cast<size_t>(PyBytes_GET_SIZE(value)));
    }
    return py::none();
}

std::string Tags::ToJson() {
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
    static const auto* loads = new py::object(py::module_::import("json").attr("loads"));
    return (*loads)(py::str(ToJson()));
}

std::string Tags::Repr() const {
    const char* reader = ReaderName(reader_);
    std::string text = "<zarvo.Tags " + py::cast<std::string>(py::repr(path_)) + " " +
                       (reader != nullptr ? reader : "no reader") + ", " + std::to_string(Size()) + " items";
    if (result_ != 0) text += ", result " + std::to_string(result_);
    return text + ">";
}

bool Tags::Equals(Tags& other) {
    if (reader_ != other.reader_ || result_ != other.result_ || toolError_ != other.toolError_) return false;
    if (!path_.equal(other.path_)) return false;
    return Items().equal(other.Items());
}

// The Tags of a pickled state: (path, reader, result, error, items), path
// a str or bytes, reader "id3", "exif" or None, result an int, error a
// str, items a tuple or list of (str, str or bytes) tuples. Anything else
// raises TypeError (a wrong type) or ValueError (a wrong shape); the items
// are copied into a list of new tuples that only this Tags holds.
namespace {
Tags TagsFromState(const py::tuple& state) {
    if (state.size() != 5) {
        throw py::value_error("a zarvo.Tags state has 5 members, not " + std::to_string(state.size()));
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
    const long long code = PyLong_AsLongLong(result.ptr());
    if (code == -1 && PyErr_Occurred()) {
        PyErr_Clear();
        throw py::value_error("a zarvo.Tags state's result is out of range");
    }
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

template <typename R, typename... Args>
auto Bound(R (Tags::*method)(Args...)) {
    return [method](py::handle self, Args... args) -> R { return (TagsOf(self).*method)(std::forward<Args>(args)...); };
}

template <typename R, typename... Args>
auto Bound(R (Tags::*method)(Args...) const) {
    return [method](py::handle self, Args... args) -> R { return (TagsOf(self).*method)(std::forward<Args>(args)...); };
}

void BindTags(py::module_& module) {
    py::class_<Tags> tags(module, "Tags", R"doc(The items of one file, in the order the library delivered them.

Iterating gives (name, value) pairs: value is a str for a text value
(an empty text is "") and bytes for a byte array (ID3v2 frames as stored
in the file, the Exif thumbnail "SubImage"). Names repeat (XResolution in
IFD0 and IFD1, several COMM or APIC frames): tags[name] and get() give the
first value of a name, getall() every one.

Made by zarvo.read() and zarvo.read_many(); a zarvo.Error carries the
Tags of the items delivered before the failure as .tags.)doc");
    tags.def("__len__", Bound(&Tags::Size), "The number of items.")
        .def(
            "__iter__",
            [](py::handle self) { return py::reinterpret_steal<py::object>(PyObject_GetIter(TagsOf(self).Items().ptr())); },
            "The (name, value) pairs in the library's order.")
        .def(
            "__getitem__",
            [](py::handle self, const py::object& name) {
                py::object value = TagsOf(self).First(name);
                if (!value) throw py::key_error(py::cast<std::string>(py::repr(name)));
                return value;
            },
            py::arg("name"), "The first value of the name; KeyError when there is none.")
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
            "The first value of the name, or default when there is none.")
        .def("getall", Bound(&Tags::All), py::arg("name"), "Every value of the name, in order (an empty list for none).")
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
result, message, and the items, each with its name and either "text" or
"bytes" (base64). It is to_json() read back.)doc")
        .def("to_json", Bound(&Tags::ToJson),
             R"doc(The text of the object that zarvo-dump --json writes for the file,
laid out as there (indented for its place in the array of a run, without
a final newline): the one place the record is made.)doc")
        .def("__repr__", Bound(&Tags::Repr))
        .def("__eq__",
             [](py::handle self, const py::object& other) -> py::object {
                 if (!py::isinstance<Tags>(other)) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
                 return py::bool_(TagsOf(self).Equals(TagsOf(other)));
             })
        .def_property_readonly("path", Bound(&Tags::Path), "The path as given (str or bytes).")
        .def_property_readonly(
            "reader", [](py::handle self) { return ReaderObject(TagsOf(self).GetReader()); },
            "The reader that was run: 'exif' or 'id3' (None when no reader fits the file).")
        .def_property_readonly("result", Bound(&Tags::Result), "The library's result code: 0 when the file was read to its end.")
        .def_property_readonly("thumbnail", Bound(&Tags::Thumbnail),
                               "The Exif thumbnail (the SubImage bytes, a JPEG stream), or None.")
        .def(py::pickle(
            [](py::handle self) {
                Tags& t = TagsOf(self);
                // A new tuple of the (name, value) tuples: the state never
                // shares the Tags' own list, so changing it changes nothing here.
                return py::make_tuple(t.Path(), ReaderObject(t.GetReader()), t.Result(), t.ToolError(),
                                      py::tuple(t.Items()));
            },
            [](const py::tuple& state) { return TagsFromState(state); }));
    tags.attr("__hash__") = py::none();
}

}  // namespace zpy
