// Tags: the items of one file as Python sees them. It holds the copied
// items of a read (FileItems).
//
// A compat read (the seven exports) turns them into one list of
// (name, value) tuples the first time Python asks for anything but their
// number. A ZarvoRead read keeps its FileItems for as long as the Tags or
// any of its Items lives: an Item is a small view of one record of it,
// whose members become Python objects only when they are read.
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
    // A compat Tags from a state: (name, value) tuples.
    Tags(py::object path, Reader reader, int32_t result, std::string toolError, py::list items);

    size_t Size() const;
    bool Compat() const { return compat_; }
    py::list& Items();  // compat: the (name, value) tuples; else the Items; made on the first call
    py::list Pairs();   // (name, value) tuples in either mode

    const py::object& Path() const { return path_; }
    Reader GetReader() const { return reader_; }
    int32_t Result() const { return result_; }
    const std::string& ToolError() const { return toolError_; }
    void SetToolError(std::string error) { toolError_ = std::move(error); }
    const ReadStatus& Status() const;

    py::object First(const py::object& key);  // nullptr handle when absent
    py::list All(const py::object& key);
    py::object TypedValue(const py::object& key);  // Item.value of the first item of the key, or None
    py::dict Common();                             // the common fields (Values.h)
    std::string CommonJson();                      // the same as the hosts' JSON object
    py::list Names();
    py::object Thumbnail();
    py::object Text(const std::string& frameId);
    std::string ToJson();  // the object of zarvo-dump --json (JsonRecord.h)
    py::object ToDict();   // ToJson() read back
    std::string Repr() const;
    bool Equals(Tags& other);
    py::tuple State();

private:
    const FileItems& File() const { return *file_; }
    // The index of each item a key names: its name, or "GROUP:NAME".
    std::vector<size_t> Matches(const py::object& key, bool firstOnly) const;
    py::list Keyed(const py::object& key, bool firstOnly) const;

    py::object path_;
    Reader reader_;
    int32_t result_;
    std::string toolError_;
    bool compat_;
    // compat: the items until the tuples are made. ZarvoRead: always.
    FileItemsPtr raw_;
    const FileItems* file_ = nullptr;  // ZarvoRead: raw_'s, kept alive by owner_
    py::object owner_;                 // ZarvoRead: holds the FileItems for the Items too
    py::list list_;
    bool made_ = false;
};


// The bytes of a path for the file system (str or bytes, as os.fspath gives).
std::string EncodedPath(const py::object& path);

// The path as zarvo-dump shows it: the bytes of the file system's name as
// UTF-8, each ill-formed part replaced.
std::string ShownPath(const py::object& path);

// The status of a ZarvoRead read as the library filled it (its message
// cut to the status's size).
ZarvoStatus ZarvoStatusOf(const FileItems& file);

// The JSON record (JsonRecord.h) of a ZarvoRead read, with the path shown
// as given (UTF-8): what Tags.to_json() gives.
std::string RecordJson(const std::string& shownPath, const FileItems& file);

// An ID3v2 text frame's bytes decoded as Tags.text decodes them: None when
// they cannot be; ValueError for an identifier that is not a text frame's.
py::object DecodeFrameText(const std::string& frameId, const py::bytes& data);

// The class of Tags.status (zarvo.Status), from the package's Python part.
void RegisterStatusClass(py::object cls);

void BindTags(py::module_& module);

}  // namespace zpy

#endif  // ZARVO_PYTHON_TAGS_H
