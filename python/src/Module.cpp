// zarvo._zarvo: the compiled part of the zarvo package.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>

#include "Collect.h"
#include "ReadMany.h"
#include "Records.h"
#include "Results.h"
#include "Tags.h"
#include "Values.h"
#include "Zarvo.h"

#ifndef ZARVO_VERSION
// Stands in when the build passes no version, so that __version__ is a str either way; a build
// that does pass one must pass it with its quotes, as a string literal.
#  define ZARVO_VERSION "unknown"
#endif

namespace py = pybind11;

namespace zpy {
namespace {

// The limit of max_value_bytes: None for every value, else a size.
uint64_t ParseMaxValueBytes(const py::object& limit, bool compat) {
    // None is settled before the compat check, so compat=True with max_value_bytes left at its
    // default passes, and only an explicit limit is refused there.
    if (limit.is_none()) return ZARVO_ALL_VALUE_BYTES;
    if (compat) throw py::value_error("max_value_bytes is ZarvoRead's: compat=True reads every value");
    // A Python bool is a subclass of int and would pass PyLong_Check, so that True would become a
    // limit of 1 byte; hence the second test.
    if (!PyLong_Check(limit.ptr()) || PyBool_Check(limit.ptr())) throw py::type_error("max_value_bytes must be an int or None");
    const long long value = PyLong_AsLongLong(limit.ptr());
    // -1 is both a real value and PyLong_AsLongLong's sign of an error, so PyErr_Occurred tells
    // them apart. -5 arrives as -5 with no error set; 2**63 does not fit and arrives as -1 with
    // OverflowError set; 0 passes. The pending error is cleared because the ValueError thrown next
    // takes its place.
    if ((value == -1 && PyErr_Occurred()) || value < 0) {
        PyErr_Clear();
        throw py::value_error("max_value_bytes must be 0 or more");
    }
    return static_cast<uint64_t>(value);
}

// Works in three steps: the arguments become plain C++ values under the interpreter lock, the file
// is read without it, and the result is made with the lock held again. A bad argument therefore
// raises before the file is read.
py::object Read(const py::object& path, const py::object& reader, bool compat, const py::object& maxValueBytes) {
    // A braced list is evaluated left to right, so a bad reader is reported before a bad
    // max_value_bytes.
    const ReadChoice chosen{ParseReader(reader, compat), compat, ParseMaxValueBytes(maxValueBytes, compat)};
    PathArgument argument = ConvertPath(path);
    auto items = NewFileItems();
    {
        // Nothing in this block may touch a Python object: ReadFile gets only the encoded path,
        // the choice and the items. The end of the block takes the lock back, also when ReadFile
        // throws, and MakeResult needs it.
        py::gil_scoped_release release;
        ReadFile(argument.encoded, chosen, *items);
    }
    bool failed = false;
    py::object result = MakeResult(std::move(argument.given), std::move(items), failed);
    if (failed) {
        // On failure the result is itself the exception instance, so it is raised under its own
        // type and what it carries, such as .tags, reaches the caller. error_already_set then
        // picks up the error just set, which is why PyErr_SetObject must come first.
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(result.ptr())), result.ptr());
        throw py::error_already_set();
    }
    return result;
}

// Checks every option at the call, so a bad one raises here and not at the first result; paths
// goes on to ReadMany unexamined, since its faults are raised at their place in the run.
std::unique_ptr<ReadMany> StartReadMany(const py::object& paths, const py::object& threads, const py::object& reader,
                                        bool compat, const py::object& maxValueBytes, bool batch,
                                        size_t heldBytes) {
    if (batch && compat) throw py::value_error("batch=True reads through ZarvoReadBatch: compat=True reads without it");
    const ReadChoice chosen{ParseReader(reader, compat), compat, ParseMaxValueBytes(maxValueBytes, compat), batch};
    // Kept signed until it is checked: threads=-1 must reach the test below as -1, as a size_t
    // would turn it into a huge count.
    const long count = threads.is_none() ? static_cast<long>(DefaultThreadCount()) : threads.cast<long>();
    if (count < 1) throw py::value_error("threads must be at least 1");
    return std::make_unique<ReadMany>(paths, static_cast<size_t>(count), chosen, heldBytes);
}

// ZarvoRead's result codes, as Zarvo.h names them (ZARVO_E_NOT_FOUND is
// E_NOT_FOUND of the module).
struct NamedCode {
    const char* name;
    int32_t code;
};
// The one list of the module's E_ constants: the loop in the module's body sets an attribute for
// each entry, so a new code needs only a new entry here.
constexpr NamedCode kReadCodes[] = {
    {"E_ARGUMENT", ZARVO_E_ARGUMENT}, {"E_NOT_FOUND", ZARVO_E_NOT_FOUND}, {"E_DIRECTORY", ZARVO_E_DIRECTORY},
    {"E_ACCESS", ZARVO_E_ACCESS},     {"E_NOT_FILE", ZARVO_E_NOT_FILE},   {"E_IO", ZARVO_E_IO},
    {"E_UNKNOWN_KIND", ZARVO_E_UNKNOWN_KIND}, {"E_DAMAGED", ZARVO_E_DAMAGED}, {"E_LIMIT", ZARVO_E_LIMIT},
    {"E_NO_MEMORY", ZARVO_E_NO_MEMORY}, {"E_CALLBACK", ZARVO_E_CALLBACK}};

}  // namespace
}  // namespace zpy

// The name here must be that of the built extension file, since Python looks for the init function
// PyInit__zarvo when it imports it.
PYBIND11_MODULE(_zarvo, module) {
    using namespace zpy;
    // The setting lasts as long as this object and is undone by its destructor, so it has to stand
    // before the Bind calls and live to the end of the body.
    py::options options;
    options.disable_function_signatures();  // each docstring starts with its own
    module.doc() = "The compiled part of zarvo: the reading, the Tags type and the batch reader.";
    module.attr("__version__") = ZARVO_VERSION;
    BindTags(module);
    BindReadMany(module);
    BindRecords(module);
    for (const NamedCode& code : kReadCodes) module.attr(code.name) = code.code;
    // The names reader= takes, in the order of the hosts' table.
    py::tuple readers(zhost::ReaderNameList().size());
    // The tuple is made at its full size with empty slots, and both the size and the loop come
    // from ReaderNameList, so every slot is filled before the tuple is published.
    size_t at = 0;
    for (const char* name : zhost::ReaderNameList()) readers[at++] = py::str(name);
    module.attr("READERS") = readers;

    module.def("read", &Read, py::arg("path"), py::arg("reader") = py::none(), py::kw_only(),
               py::arg("compat") = false, py::arg("max_value_bytes") = py::none(),
               R"doc(read(path, reader=None, *, compat=False, max_value_bytes=None) -> Tags

Reads the tags of one file: the ID3 items of an MP3 file or the Exif items
of a JPEG file, in the order the library delivers them, through ZarvoRead:
every Exif directory (IFD0, ExifIFD, GPS, InteropIFD, IFD1, ...) with
exiftool's names, ID3v2.2, v2.3 and v2.4 each by its own rules, and the
ID3v1 trailer. compat=True reads through the seven exports instead, as
zarvo 0.1 did, and the Tags then behaves as it did. max_value_bytes=N
leaves every byte value larger than N bytes unread (covers, maker notes,
thumbnails): its Item has data None, not_read True and its size and
offset; texts are always read.

path is a str, bytes or os.PathLike. reader=None chooses as zarvo-dump
does: Exif when the file starts with FF D8 or its name ends in .jpg,
.jpeg, .jpe or .jfif (any case); else ID3 when it starts with "ID3", its
last 128 bytes start with "TAG", or its name ends in .mp3; a path that is
not a plain file goes to the reader its name suggests (ID3 when none), so
that the library reports it. reader="exif" or "id3" forces one.

Raises a zarvo.Error when the library reports a failure. Through
ZarvoRead: NotFoundError (also a FileNotFoundError) for no such file,
IsDirectoryError (also an IsADirectoryError) for a directory, AccessError
(also a PermissionError) when access is denied, FormatError for a kind of
file the reader does not know (also a device or a pipe), ReadError for a
damaged file, a read that failed, a limit reached or memory run out. A
JPEG file without Exif is an empty Tags, not an error. With compat=True:
NotFoundError for result 1, FormatError for 2, 3 and 4, ReadError for -1.
A file that no reader fits raises FormatError with code None. Every error
carries .tags, the items delivered before the failure, and .status. The
interpreter lock is released while the file is read.)doc");

    // The py::arg entries match StartReadMany's parameters by position, so both must change
    // together. _held_bytes can be given by keyword but is left out of the docstring, whose 256
    // MiB has to agree with kDefaultHeldBytes.
    module.def("read_many", &StartReadMany, py::arg("paths"), py::arg("threads") = py::none(),
               py::arg("reader") = py::none(), py::kw_only(), py::arg("compat") = false,
               py::arg("max_value_bytes") = py::none(), py::arg("batch") = false,
               py::arg("_held_bytes") = ReadMany::kDefaultHeldBytes,
               R"doc(read_many(paths, threads=None, reader=None, *, compat=False, max_value_bytes=None, batch=False) -> iterator

Reads many files on native threads and yields, in the order of paths, one
result a path: the Tags of a file read well, or the zarvo.Error instance
(not raised) of a file that failed, so that one bad file does not stop a
run. reader, compat and max_value_bytes are as for read(). batch=True
reads through the library's ZarvoReadBatch on its threads instead of
threads of the package's own that each call ZarvoRead: the same results,
slower today, since the batch hands every file's items over one by one.

paths is any iterable of str, bytes or os.PathLike, also an endless one:
paths are taken from it only a bounded number ahead of the results handed
out (64 a thread), and the results not yet taken hold at most 256 MiB
beyond the next one, so memory stays bounded. threads defaults to the
number of processors this process may run on. The reading threads never
take the interpreter lock; Python objects are made when a result is taken.

An object that is not a path (TypeError) or a name with a zero byte
(ValueError) is raised at its place, after the results before it, as is an
exception of the iterator itself, which ends the run. close() stops the
threads early.)doc");

    module.def("decode_frame_text", &DecodeFrameText, py::arg("frame_id"), py::arg("data"),
               R"doc(The bytes of one ID3v2 text frame, as a Tags holds them, decoded to str
by the rules of Tags.text (and of zarvo-dump's default output): None when
they cannot be decoded; ValueError for an identifier that is not a text
frame's (T..., COMM, USLT, WXXX). For frames kept as bytes, e.g. the
"bytes" of to_dict() or a catalogue's records.)doc");
    module.def("_register_errors", &RegisterErrorFactory, py::arg("factory"),
               "Sets the function that makes the zarvo.Error of a failed read.");
    module.def("_register_status", &RegisterStatusClass, py::arg("cls"), "Sets the class of Tags.status.");
    module.def("_register_picture", &RegisterPictureClass, py::arg("cls"), "Sets the class of the covers.");
}
