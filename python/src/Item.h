// zarvo.Item: one item of a ZarvoRead read, a view of one record of its
// file's FileItems, which it keeps alive. Its members become Python
// objects only when they are read, so that iterating a Tags costs one small
// object an item.
#ifndef ZARVO_PYTHON_ITEM_H
#define ZARVO_PYTHON_ITEM_H

#include <pybind11/pybind11.h>

#include "Collect.h"

namespace zpy {

namespace py = pybind11;

// New references, null with a Python error set when one cannot be made.
PyObject* NameObject(const FileItems& file, const Span& span);  // shared str of a name or group
PyObject* SpanObject(const FileItems& file, const Span& span);  // str, bytes, or None for no span
// An item's value: its text where it has one, else its bytes (None when
// they were not read).
PyObject* ValueObject(const FileItems& file, const ItemRef& item);

// An object that owns the FileItems for as long as anything refers to it.
py::object FileOwner(FileItemsPtr items);

// A new zarvo.Item for item of file, which owner keeps alive.
py::object NewItem(const py::object& owner, const FileItems& file, const ItemRef& item);

// The members of an Item as a tuple, in the order of ItemFieldNames, and
// the other way: a tuple of that form appended to file as one item
// (TypeError or ValueError for anything else; what is appended is
// consistent: a text is valid UTF-8, data as long as size says).
constexpr const char* kItemFieldNames =
    "(group, name, tag, type, count, text, data, offset, flags, byte_order, size)";
py::tuple ItemFields(const FileItems& file, const ItemRef& item);
void AppendItemFields(FileItems& file, py::handle fields, const std::string& where);

void BindItem(py::module_& module);

}  // namespace zpy

#endif  // ZARVO_PYTHON_ITEM_H
