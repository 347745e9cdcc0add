// JSON text as Python's json module writes it: for a text that json.loads
// reads, the text that json.dumps(value, ensure_ascii=False,
// separators=(",", ":")) gives for what it read. The catalogue's records
// are built in C++ by the hosts' builders in this form (PythonJsonForm)
// and read back in Python, so they are written as Python would write
// them: the same lines, byte for byte.
#ifndef ZARVO_PYTHON_PY_JSON_H
#define ZARVO_PYTHON_PY_JSON_H

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "JsonForm.h"

namespace zpy {

// A text that is not the JSON that the hosts write.
struct BadJson : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// repr() of a float, as json.dumps writes it ("Infinity", "NaN" for the
// values JSON has no number for).
void AppendPyFloat(std::string& out, double value);

// A string of UTF-8 text in quotes, escaped as json.dumps escapes it with
// ensure_ascii=False: quote, backslash and the control characters only.
void AppendPyString(std::string& out, std::string_view utf8);

// A JSON number token as json.dumps writes what json.loads reads of it.
// Throws BadJson.
void AppendPyNumber(std::string& out, std::string_view token);

// The form of JsonForm.h that writes what json.dumps writes: the hosts'
// builders then give, at once, the text that CompactJson would make of
// theirs.
const zhost::JsonForm& PythonJsonForm();

// The compact form of one JSON value. Throws BadJson.
std::string CompactJson(std::string_view text);

}  // namespace zpy

#endif  // ZARVO_PYTHON_PY_JSON_H
