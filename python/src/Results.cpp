/*
 * Brackets a read on its Python side: the path and reader arguments are checked and converted
 * before it, and a finished FileItems is judged by FailureOf and wrapped by MakeResult in a Tags
 * or in an error that carries that Tags. The error comes from a factory kept in one process-wide
 * pointer, which RegisterErrorFactory must have set before MakeResult meets a failed read.
 */
#include "Results.h"

#include "DumpText.h"
#include "Tags.h"
#include "Zarvo.h"

namespace zpy {
namespace {

PyObject* g_errorFactory = nullptr;  // lives as long as the process

// What failed, as ZarvoRead's status says it, else its code's message.
std::string ReadMessage(int32_t code, const std::string& statusMessage) {
    return statusMessage.empty() ? std::string(ZarvoMessage(code)) : statusMessage;
}

}  // namespace

PathArgument ConvertPath(py::handle path) {
    PathArgument argument;
    argument.given = py::reinterpret_steal<py::object>(PyOS_FSPath(path.ptr()));
    if (!argument.given) throw py::error_already_set();
    argument.encoded = EncodedPath(argument.given);
    if (argument.encoded.find('\0') != std::string::npos) throw py::value_error("embedded null byte");
    return argument;
}

Reader ParseReader(py::handle reader, bool compat) {
    if (reader.is_none()) return Reader::Auto;
    if (PyUnicode_Check(reader.ptr())) {
        const Reader named = zhost::ReaderNamed(py::cast<std::string>(reader));
        // Both names are valid with or without compat; further names pass only without it.
        // Reader::Auto from ReaderNamed stands for an unknown name here, so it falls through to
        // the errors.
        if (named == Reader::Id3 || named == Reader::Exif) return named;
        if (named != Reader::Auto && !compat) return named;
    }
    if (compat) {
        throw py::value_error("reader must be None, 'id3' or 'exif' with compat=True, not " +
                              py::cast<std::string>(py::repr(reader)));
    }
    throw py::value_error("reader must be None or one of " + zhost::ReaderNames() + ", not " +
                          py::cast<std::string>(py::repr(reader)));
}

void RegisterErrorFactory(py::object factory) {
    // The pointer is null on the first call, hence XDECREF; a later call drops the factory it
    // replaces.
    Py_XDECREF(g_errorFactory);
    g_errorFactory = factory.release().ptr();
}

ReadFailure FailureOf(const FileItems& file) {
    ReadFailure failure;
    const std::string toolError = file.toolError != nullptr ? file.toolError : "";
    failure.failed = file.reader == Reader::None || file.result != 0 || !toolError.empty();
    if (file.reader == Reader::None) {
        failure.message = zhost::NoReaderMessage(file.compat, file.status.message);
    } else if (file.result != 0) {
        failure.hasCode = true;
        failure.code = file.result;
        failure.message = file.compat ? zhost::LibraryMessage(file.result) : ReadMessage(file.result, file.status.message);
        if (!toolError.empty()) failure.message += " (" + toolError + ")";
    } else {
        failure.message = toolError;
    }
    return failure;
}

py::object MakeResult(py::object path, FileItemsPtr items, bool& failed) {
    // The failure is worked out before items is moved into the Tags, since the pointer is empty
    // after that.
    const ReadFailure failure = FailureOf(*items);
    failed = failure.failed;
    py::object tags = py::cast(Tags(path, std::move(items)));
    if (!failed) return tags;
    if (g_errorFactory == nullptr) throw std::runtime_error("zarvo: the error classes are not registered");
    py::object code = failure.hasCode ? py::object(py::int_(failure.code)) : py::object(py::none());
    return py::reinterpret_borrow<py::object>(g_errorFactory)(code, failure.message, path, tags);
}

}  // namespace zpy
