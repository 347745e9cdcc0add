// The items read for people (host/ItemValues.h, host/CommonFields.h) as
// Python objects: Item.value and Item.print, Tags.value(), Tags.common and
// the frames found by mutagen's key ("TXXX:replaygain_track_gain"). Each is
// built from the copied bytes when it is asked for, never before.
#ifndef ZARVO_PYTHON_VALUES_H
#define ZARVO_PYTHON_VALUES_H

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>
#include <vector>

#include "Collect.h"
#include "FileRead.h"
#include "JsonForm.h"

namespace zpy {

namespace py = pybind11;

// The record of a kept item of a ZarvoRead read, as the host's code takes
// it; its views point into file's arena.
zhost::ItemRecord RecordOf(const FileItems& file, const ItemRef& item);

// Item.value: the typed value (int, fractions.Fraction, float, str, bytes,
// datetime.datetime for the Exif dates, a tuple for several; an ID3v2
// frame's one text as a str), the bytes where the value is bytes, None
// where there is none. Item.print: the words, or None. New references, null
// with a Python error set.
PyObject* TypedValueObject(const FileItems& file, const ItemRef& item);
PyObject* PrintObject(const FileItems& file, const ItemRef& item);

// The ID3v2 frames whose mutagen key is key ("TXXX:replaygain_track_gain",
// "COMM::eng"), by index.
std::vector<size_t> FramesKeyed(const FileItems& file, std::string_view key, bool firstOnly);

// Tags.common: the common fields the file holds, as a dict.
py::dict CommonFieldsObject(const FileItems& file);

// The common fields as the JSON object of the hosts (CommonFields::Json),
// in the given form: what zarvo-catalogue's records hold as "common".
std::string CommonFieldsJson(const FileItems& file, const zhost::JsonForm& form = zhost::HostJsonForm());

// The class of the covers (zarvo.Picture), from the package's Python part.
void RegisterPictureClass(py::object cls);

}  // namespace zpy

#endif  // ZARVO_PYTHON_VALUES_H
