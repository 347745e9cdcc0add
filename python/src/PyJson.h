// JSON text as Python's json module writes it: for a text that json.loads
// reads, the text that json.dumps(value, ensure_ascii=False,
// separators=(",", ":")) gives for what it read. The catalogue's records
// are built here from the hosts' JSON record and read back in Python, so
// they are written as Python would write them: the same lines, byte for
// byte.
#ifndef ZARVO_PYTHON_PY_JSON_H
#define ZARVO_PYTHON_PY_JSON_H

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// The compact form of one JSON value. Throws BadJson.
std::string CompactJson(std::string_view text);

// The members of a JSON object, in their order: each name (unescaped,
// UTF-8) with its value in compact form. Throws BadJson.
std::vector<std::pair<std::string, std::string>> CompactMembers(std::string_view object);

}  // namespace zpy

#endif  // ZARVO_PYTHON_PY_JSON_H
