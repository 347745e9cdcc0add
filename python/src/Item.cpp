/*
 * Shows Python single items of a FileItems without copying them: an instance points into that
 * memory and holds a reference to its owner, and Python values are made when a member is asked
 * for. Attribute reads, comparison, hashing and pickling share MemberObject, the last three
 * through the tuple ItemFields builds. AppendItemFields goes the other way: it checks such a tuple
 * and copies it into a FileItems, which is how ItemFromFields unpickles. BindItem has to run
 * first, since NewItem, ItemCompare and ItemReduce use the type and function it stores in globals.
 */
#include "Item.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

#include "DumpText.h"
#include "Zarvo.h"

namespace zpy {
namespace {

// The two pointers are borrowed. The item pointer leads into the file's items vector, so nothing
// may be added to that vector once instances over it exist: a reallocation would leave them
// pointing at freed memory.
struct ItemObject {
    PyObject_HEAD
    PyObject* owner;          // keeps file alive
    const FileItems* file;
    const ItemRef* item;
};

PyTypeObject* g_itemType = nullptr;  // lives as long as the process

// ---- The owner of a file's items ----

constexpr const char* kOwnerName = "zarvo.FileItems";

// Runs when the last reference to the capsule goes. The FileItems passes to the recycler instead
// of a plain delete, so buffers of moderate size can serve the next read.
void FreeOwned(PyObject* capsule) {
    auto* items = static_cast<FileItems*>(PyCapsule_GetPointer(capsule, kOwnerName));
    FileItemsRecycler{}(items);
}

// ---- Members ----

enum class Member : intptr_t { Group, Name, Tag, Type, Count, Text, Data, Offset, Flags, ByteOrder, Size, Value, NotRead, Estimated };

// Gives a new reference that the caller must release, or null with a Python exception set when
// making the object fails.
PyObject* MemberObject(const FileItems& file, const ItemRef& item, Member member) {
    switch (member) {
        case Member::Group: return NameObject(file, item.group);
        case Member::Name: return NameObject(file, item.name);
        case Member::Tag: return PyLong_FromUnsignedLong(item.tag);
        case Member::Type: return PyLong_FromLong(item.type);
        case Member::Count: return PyLong_FromLongLong(item.count);
        case Member::Text: return SpanObject(file, item.text);
        case Member::Data: return SpanObject(file, item.data);
        case Member::Offset:
            // A negative offset means the bytes stand nowhere in the file. AppendItemFields turns
            // None back into -1, so this survives pickling.
            if (item.offset < 0) Py_RETURN_NONE;
            return PyLong_FromLongLong(item.offset);
        case Member::Flags: return PyLong_FromUnsignedLong(item.flags);
        case Member::ByteOrder: {
            const char* order = item.byteOrder == ZARVO_ORDER_LITTLE ? "little"
                                : item.byteOrder == ZARVO_ORDER_BIG  ? "big"
                                                                     : nullptr;
            if (order == nullptr) Py_RETURN_NONE;
            // Interned, so that a long list of items shares one string object for each order.
            return PyUnicode_InternFromString(order);
        }
        case Member::Size: return PyLong_FromUnsignedLongLong(item.dataSize);
        case Member::Value: return ValueObject(file, item);
        case Member::NotRead: return PyBool_FromLong((item.flags & ZARVO_ITEM_NOT_READ) != 0);
        case Member::Estimated: return PyBool_FromLong((item.flags & ZARVO_ITEM_ESTIMATED) != 0);
    }
    return nullptr;
}

// The closure is the Member number itself cast to a pointer, never an address. Group is number 0
// and so arrives as a null closure, which must not be taken for a missing one.
PyObject* GetMember(PyObject* self, void* closure) {
    const auto* object = reinterpret_cast<ItemObject*>(self);
    return MemberObject(*object->file, *object->item, static_cast<Member>(reinterpret_cast<intptr_t>(closure)));
}

// The null between getter and doc is the setter: assigning to a member from Python raises
// AttributeError, which keeps an instance's hash constant.
#define ZARVO_MEMBER(name, member, doc) \
    {const_cast<char*>(name), GetMember, nullptr, const_cast<char*>(doc), reinterpret_cast<void*>(Member::member)}

PyGetSetDef g_members[] = {
    ZARVO_MEMBER("group", Group, "The group: IFD0, ExifIFD, GPS, InteropIFD, IFD1, SubIFD, ..., HEIF, ID3v1, ID3v2_2, ID3v2_3, ID3v2_4, MPEG."),
    ZARVO_MEMBER("name", Name, "The tag's name as exiftool spells it (Exif), or the frame identifier (ID3v2)."),
    ZARVO_MEMBER("tag", Tag, "Exif: the tag number. ID3v2: the identifier's bytes, first byte highest. ID3v1: 0."),
    ZARVO_MEMBER("type", Type, "Exif: the field type, 1 (BYTE) to 13 (IFD). ID3: 0."),
    ZARVO_MEMBER("count", Count, "Exif: the count as stored. ID3: 0."),
    ZARVO_MEMBER("text", Text, "The value as text (str), or None where the item has none (ID3v2 frames, the thumbnail, values not read)."),
    ZARVO_MEMBER("data", Data, "The value's bytes: Exif as stored, ID3v2 frames with their encodings undone; None when not read."),
    ZARVO_MEMBER("offset", Offset, "Where the value's bytes stand in the file; None where they exist only decoded."),
    ZARVO_MEMBER("flags", Flags, "ZARVO_ITEM_* flags; for an ID3v2 frame its two flag bytes in the low 16 bits."),
    ZARVO_MEMBER("byte_order", ByteOrder, "'little' or 'big' for Exif values, None for bytes and texts."),
    ZARVO_MEMBER("size", Size, "The number of bytes of the value, also when they were not read."),
    ZARVO_MEMBER("value", Value, "text where the item has one, else data: what tags[name] gives."),
    ZARVO_MEMBER("not_read", NotRead, "True when the bytes were left unread (over the size limit)."),
    ZARVO_MEMBER("estimated", Estimated, "True for an MPEG Duration or AudioBitrate estimated from the file's size (no VBR header)."),
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

#undef ZARVO_MEMBER

// An instance of a heap type holds a reference to its type, which
// PyObject_New took.
void ItemDealloc(PyObject* self) {
    auto* object = reinterpret_cast<ItemObject*>(self);
    // Read before tp_free, because the object's memory is gone after it. The type's reference is
    // dropped last, since tp_free is still reached through the type.
    PyTypeObject* type = Py_TYPE(self);
    Py_XDECREF(object->owner);
    type->tp_free(self);
    Py_DECREF(type);
}

PyObject* ItemRepr(PyObject* self) {
    const auto* object = reinterpret_cast<ItemObject*>(self);
    const FileItems& file = *object->file;
    const ItemRef& item = *object->item;
    std::string text = "<zarvo.Item " + std::string(file.At(item.group), item.group.size) + ":" +
                       std::string(file.At(item.name), item.name.size);
    PyObject* shown = nullptr;
    if (item.text.kind != ValueKind::None) {
        PyObject* value = SpanObject(file, item.text);
        if (value == nullptr) return nullptr;
        shown = PyObject_Repr(value);
        Py_DECREF(value);
        if (shown == nullptr) return nullptr;
        // These bytes belong to shown, so they are copied into text before shown is released.
        const char* utf8 = PyUnicode_AsUTF8(shown);
        if (utf8 == nullptr) {
            Py_DECREF(shown);
            return nullptr;
        }
        text += " ";
        // At most 60 bytes of the quoted text: a value of 100 ASCII letters has a repr of 102
        // bytes, of which the opening quote and 59 letters remain.
        text += std::string(utf8).substr(0, 60);
        Py_DECREF(shown);
    } else {
        text += " " + std::to_string(item.dataSize) + " bytes" +
                ((item.flags & ZARVO_ITEM_NOT_READ) != 0 ? " not read" : "");
    }
    text += ">";
    // The cut at 60 bytes can fall inside a multi-byte character; "replace" turns the broken end
    // into a replacement character where strict decoding would make repr() fail.
    return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
}

// C++ exceptions must not cross into the interpreter's C code, so a Python error thrown by
// ItemFields is put back as the current exception and reported by null.
PyObject* FieldsOf(PyObject* self) {
    const auto* object = reinterpret_cast<ItemObject*>(self);
    try {
        return ItemFields(*object->file, *object->item).release().ptr();
    } catch (py::error_already_set& error) {
        error.restore();
        return nullptr;
    }
}

PyObject* ItemCompare(PyObject* self, PyObject* other, int op) {
    // With NotImplemented, Python itself settles the rest: < between two Items raises TypeError,
    // and == with an unrelated object falls back to identity and gives False.
    if ((op != Py_EQ && op != Py_NE) || !PyObject_TypeCheck(other, g_itemType)) Py_RETURN_NOTIMPLEMENTED;
    PyObject* mine = FieldsOf(self);
    if (mine == nullptr) return nullptr;
    PyObject* theirs = FieldsOf(other);
    if (theirs == nullptr) {
        Py_DECREF(mine);
        return nullptr;
    }
    PyObject* result = PyObject_RichCompare(mine, theirs, op);
    Py_DECREF(mine);
    Py_DECREF(theirs);
    return result;
}

// Hashes the same tuple that ItemCompare compares, so equal Items have equal hashes, as sets and
// dicts require. -1 is Python's mark for a failed hash.
Py_hash_t ItemHash(PyObject* self) {
    PyObject* fields = FieldsOf(self);
    if (fields == nullptr) return -1;
    const Py_hash_t hash = PyObject_Hash(fields);
    Py_DECREF(fields);
    return hash;
}

PyObject* g_itemFactory = nullptr;  // zarvo._zarvo._item: an Item from its fields

PyObject* ItemReduce(PyObject* self, PyObject*) {
    PyObject* fields = FieldsOf(self);
    if (fields == nullptr) return nullptr;
    // The pair is the function and its arguments, so unpickling calls _item with the fields as
    // separate arguments. "N" hands over our reference to fields, while "O" adds one to the
    // factory, which the global keeps.
    return Py_BuildValue("(ON)", g_itemFactory, fields);
}

PyMethodDef g_methods[] = {
    {"__reduce__", ItemReduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr}};

// Refuses zarvo.Item(...) from Python; NewItem allocates directly and does not pass through here.
PyObject* ItemNew(PyTypeObject*, PyObject*, PyObject*) {
    PyErr_SetString(PyExc_TypeError, "zarvo.Item instances come from zarvo.read()");
    return nullptr;
}

template <typename T>
T Unsigned(py::handle value, const std::string& where, const char* member, uint64_t most) {
    // bool is a subclass of int in Python, so True would otherwise pass as 1.
    if (!PyLong_Check(value.ptr()) || PyBool_Check(value.ptr())) {
        throw py::type_error(where + ": " + member + " must be an int");
    }
    const unsigned long long number = PyLong_AsUnsignedLongLong(value.ptr());
    // A negative or too large int leaves an OverflowError, which is cleared so that the ValueError
    // naming the member takes its place. For type, 65535 passes and 65536 is refused.
    if (PyErr_Occurred() || number > most) {
        PyErr_Clear();
        throw py::value_error(where + ": " + member + " is out of range");
    }
    return static_cast<T>(number);
}

// None and an empty str stay distinct: None gives a span of kind None, an empty str one of kind
// Ascii with size 0.
Span OptionalText(FileItems& file, py::handle value, const std::string& where, const char* member) {
    if (value.is_none()) return Span{};
    if (!PyUnicode_Check(value.ptr())) throw py::type_error(where + ": " + member + " must be a str or None");
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(value.ptr(), &size);
    if (utf8 == nullptr) throw py::error_already_set();  // a lone surrogate: not UTF-8
    return AppendUtf8(file, utf8, static_cast<size_t>(size));
}

}  // namespace

// The kind decides, not the length: an empty text still comes before the bytes.
PyObject* ValueObject(const FileItems& file, const ItemRef& item) {
    return SpanObject(file, item.text.kind != ValueKind::None ? item.text : item.data);
}

py::object FileOwner(FileItemsPtr items) {
    PyObject* capsule = PyCapsule_New(items.get(), kOwnerName, FreeOwned);
    if (capsule == nullptr) throw py::error_already_set();
    // Let go only once the capsule exists; had its creation failed, the unique_ptr would still
    // free the items.
    items.release();
    return py::reinterpret_steal<py::object>(capsule);
}

// The caller's item must lie in file.items, and owner must be what keeps file alive. PyObject_New
// leaves the members unset, so all three are filled before the object can be released.
py::object NewItem(const py::object& owner, const FileItems& file, const ItemRef& item) {
    auto* object = PyObject_New(ItemObject, g_itemType);
    if (object == nullptr) throw py::error_already_set();
    Py_INCREF(owner.ptr());
    object->owner = owner.ptr();
    object->file = &file;
    object->item = &item;
    return py::reinterpret_steal<py::object>(reinterpret_cast<PyObject*>(object));
}

// Value, NotRead and Estimated are left out because they follow from text, data and flags. The
// order is a contract with AppendItemFields, which reads by position, from 0 for group to 10 for
// size; change both together.
py::tuple ItemFields(const FileItems& file, const ItemRef& item) {
    constexpr Member kOrder[] = {Member::Group, Member::Name, Member::Tag, Member::Type, Member::Count, Member::Text,
                                 Member::Data, Member::Offset, Member::Flags, Member::ByteOrder, Member::Size};
    py::tuple fields(std::size(kOrder));
    for (size_t i = 0; i < std::size(kOrder); ++i) {
        PyObject* value = MemberObject(file, item, kOrder[i]);
        if (value == nullptr) throw py::error_already_set();
        // Takes over the reference to value, so there is nothing to release here.
        PyTuple_SET_ITEM(fields.ptr(), static_cast<Py_ssize_t>(i), value);
    }
    return fields;
}

// The item joins the list only after the last check. A refused tuple leaves file.items unchanged,
// though texts already copied may remain in the arena with no item pointing to them.
void AppendItemFields(FileItems& file, py::handle fields, const std::string& where) {
    if (!PyTuple_Check(fields.ptr())) throw py::type_error(where + " is not a tuple");
    if (PyTuple_GET_SIZE(fields.ptr()) != 11) {
        throw py::value_error(where + " is not a tuple " + kItemFieldNames);
    }
    const auto at = [&](Py_ssize_t i) { return py::handle(PyTuple_GET_ITEM(fields.ptr(), i)); };
    // Checked apart because OptionalText accepts None, which a group or name may not be.
    for (Py_ssize_t i : {0, 1}) {
        if (!PyUnicode_Check(at(i).ptr())) throw py::type_error(where + ": group and name must be str");
    }
    ItemRef item{};
    item.group = OptionalText(file, at(0), where, "group");
    item.name = OptionalText(file, at(1), where, "name");
    item.tag = Unsigned<uint32_t>(at(2), where, "tag", UINT32_MAX);
    item.type = Unsigned<uint16_t>(at(3), where, "type", UINT16_MAX);
    item.count = Unsigned<int64_t>(at(4), where, "count", UINT32_MAX);
    item.text = OptionalText(file, at(5), where, "text");
    const py::handle data = at(6);
    if (!data.is_none() && !PyBytes_Check(data.ptr())) throw py::type_error(where + ": data must be bytes or None");
    const py::handle offset = at(7);
    item.offset = offset.is_none() ? -1 : Unsigned<int64_t>(offset, where, "offset", INT64_MAX);
    item.flags = Unsigned<uint32_t>(at(8), where, "flags", UINT32_MAX);
    const py::handle order = at(9);
    if (order.is_none()) {
        item.byteOrder = ZARVO_ORDER_NONE;
    } else if (PyUnicode_Check(order.ptr()) && py::cast<std::string>(order) == "little") {
        item.byteOrder = ZARVO_ORDER_LITTLE;
    } else if (PyUnicode_Check(order.ptr()) && py::cast<std::string>(order) == "big") {
        item.byteOrder = ZARVO_ORDER_BIG;
    } else {
        throw py::value_error(where + ": byte_order must be 'little', 'big' or None");
    }
    item.dataSize = Unsigned<uint64_t>(at(10), where, "size", UINT64_MAX);
    if (!data.is_none()) {
        const auto size = static_cast<size_t>(PyBytes_GET_SIZE(data.ptr()));
        // Without data any size is accepted, since an unread value still reports its length; with
        // data the two must agree, so 5 bytes with size 6 are refused.
        if (size != item.dataSize) throw py::value_error(where + ": size is not the length of data");
        if ((item.flags & ZARVO_ITEM_NOT_READ) != 0) throw py::value_error(where + ": data of a value not read");
        item.data = AppendSpan(file, PyBytes_AS_STRING(data.ptr()), size, ValueKind::Bytes);
    }
    file.items.push_back(item);
}

namespace {
PyObject* ItemFromFields(PyObject*, PyObject* fields) {
    try {
        FileItemsPtr items = NewFileItems();
        AppendItemFields(*items, fields, "a zarvo.Item's state");
        // Moving the pointer does not move the FileItems, so this reference stays valid after
        // items is handed to the capsule.
        const FileItems& file = *items;
        py::object owner = FileOwner(std::move(items));
        // NewFileItems gave an empty list, so front() is the item just added. The new Item holds
        // its own reference to owner, which outlives the local one.
        return NewItem(owner, file, file.items.front()).release().ptr();
    } catch (py::error_already_set& error) {
        error.restore();
    } catch (const py::builtin_exception& error) {
        // Covers the type_error and value_error thrown by the checks, which become Python's
        // TypeError and ValueError.
        error.set_error();
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    }
    return nullptr;
}
}  // namespace

void BindItem(py::module_& module) {
    static PyType_Slot slots[] = {
        {Py_tp_doc, const_cast<char*>(
            "One item of a file read through ZarvoRead: its group, name, tag, type and count,\n"
            "its text and its bytes, where they stand in the file, and its flags. Made by\n"
            "zarvo.read() and read_many(), never directly; equal Items have equal members.")},
        {Py_tp_dealloc, reinterpret_cast<void*>(ItemDealloc)},
        {Py_tp_repr, reinterpret_cast<void*>(ItemRepr)},
        {Py_tp_richcompare, reinterpret_cast<void*>(ItemCompare)},
        {Py_tp_hash, reinterpret_cast<void*>(ItemHash)},
        {Py_tp_getset, g_members},
        {Py_tp_methods, g_methods},
        {Py_tp_new, reinterpret_cast<void*>(ItemNew)},
        {0, nullptr}};
    // Without Py_TPFLAGS_BASETYPE Python code cannot subclass Item.
    static PyType_Spec itemType = {"zarvo.Item", sizeof(ItemObject), 0, Py_TPFLAGS_DEFAULT, slots};
    PyObject* type = PyType_FromSpec(&itemType);
    if (type == nullptr) throw py::error_already_set();
    g_itemType = reinterpret_cast<PyTypeObject*>(type);
    module.add_object("Item", type);

    // A plain function of the module, so that pickle finds it by its name.
    static PyMethodDef factory = {"_item", ItemFromFields, METH_VARARGS,
                                  "An Item from its members (how an Item is unpickled)."};
    // The last argument becomes the function's __module__, which pickle needs along with the name
    // to find it again. The method table entry is static because the function object keeps a
    // pointer to it.
    PyObject* function = PyCFunction_NewEx(&factory, module.ptr(), module.attr("__name__").ptr());
    if (function == nullptr) throw py::error_already_set();
    g_itemFactory = function;  // kept for the process
    Py_INCREF(function);
    module.add_object("_item", function);
}

}  // namespace zpy
