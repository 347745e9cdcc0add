// Tags: the items of one file as Python sees them. It holds the copied
// items of a read (FileItems) and turns them into one list of (name, value)
// tuples the first time Python asks for anything but their number.
#ifndef ZARVO_PYTHON_TAGS_H
#define ZARVO_PYTHON_TAGS_H

#include <pybind11/pybind11.h>

#include <memory>
#include <string>

#include "Collect.h"
#include "JsonRecord.h"

namespace zpy {

namespace py = pybind11;

class Tags {
public:
    Tags(py::object path, FileItemsPtr items);
    Tags(py::object path, Reader reader, int32_t result, std::string toolError, py::list items);

    size_t Size() const;
    py::list& Items();  // the (name, value) tuples, made on the first call

    const py::object& Path() const { return path_; }
    Reader GetReader() const { return reader_; }
    int32_t Result() const { return result_; }
    const std::string& ToolError() const { return toolError_; }

    py::object First(const py::object& name);  // nullptr handle when absent
    py::list All(const py::object& name);
    py::list Names();
    py::object Thumbnail();
    py::object Text(const std::string& frameId);
    std::string ToJson();  // the object of zarvo-dump --json (JsonRecord.h)
    py::object ToDict();   // ToJson() read back
    std::string Repr() const;
    bool Equals(Tags& other);

private:
    py::object path_;
    Reader reader_;
    int32_t result_;
    std::string toolError_;
    FileItemsPtr raw_;  // until the tuples are made
    py::list list_;
    bool made_ = false;
};

using zhost::kNoReaderMessage;

// The bytes of a path for the file system (str or bytes, as os.fspath gives).
std::string EncodedPath(const py::object& path);

// The path as zarvo-dump shows it: the bytes of the file system's name as
// UTF-8, each ill-formed part replaced.
std::string ShownPath(const py::object& path);

// An ID3v2 text frame's bytes decoded as Tags.text decodes them: None when
// they cannot be; ValueError for an identifier that is not a text frame's.
py::object DecodeFrameText(const std::string& frameId, const py::bytes& data);

void BindTags(py::module_& module);

}  // namespace zpy

#endif  // ZARVO_PYTHON_TAGS_H
