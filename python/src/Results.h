// From a finished read to what Python gets: the path argument turned into
// the file system's bytes, and a FileItems turned into a Tags or into the
// zarvo.Error that describes its failure (which carries the Tags).
#ifndef ZARVO_PYTHON_RESULTS_H
#define ZARVO_PYTHON_RESULTS_H

#include <pybind11/pybind11.h>

#include <memory>
#include <string>

#include "Collect.h"

namespace zpy {

namespace py = pybind11;

struct PathArgument {
    py::object given;     // os.fspath() of the argument: str or bytes
    std::string encoded;  // its bytes for the file system
};

// TypeError for what is not a path, ValueError for a name with a zero byte
// (no file can have it), as Python's own file functions do.
PathArgument ConvertPath(py::handle path);

// Reader::Auto for None, else the reader named (ReaderNamed): with compat
// "id3" or "exif" only; ValueError for anything else.
Reader ParseReader(py::handle reader, bool compat);

// Whether a read failed, and the code and message of its zarvo.Error: no
// code where no reader fits the file or only an item could not be kept.
struct ReadFailure {
    bool failed = false;
    bool hasCode = false;
    int32_t code = 0;
    std::string message;
};
ReadFailure FailureOf(const FileItems& file);

// The Tags of the file, or the zarvo.Error instance for its failure.
// failed tells which.
py::object MakeResult(py::object path, FileItemsPtr items, bool& failed);

// The error classes, from the package's Python part.
void RegisterErrorFactory(py::object factory);

}  // namespace zpy

#endif  // ZARVO_PYTHON_RESULTS_H
