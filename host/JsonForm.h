// How JSON text is written: the separators and the way strings and
// decimal numbers are spelt. The hosts' form is zarvo-dump's ("a": 1,
// "b": "x", strings escaped by AppendJsonString, numbers by
// ShortestDouble); a host may write its own form through the same
// builders (the Python package writes the text json.dumps would, for the
// catalogue's parts), so that the layout of an item or a value is made in
// one place.
#ifndef ZARVO_HOST_JSON_FORM_H
#define ZARVO_HOST_JSON_FORM_H

#include <string>
#include <string_view>

namespace zhost {

struct JsonForm {
    const char* comma;  // between members, and between elements
    const char* colon;  // between a member's name and its value
    // A quoted string of valid UTF-8 text.
    void (*appendString)(std::string& out, std::string_view utf8);
    // A finite decimal number, given with its ShortestDouble text.
    void (*appendDecimal)(std::string& out, double value, const std::string& shortest);
};

// The hosts' form.
const JsonForm& HostJsonForm();

}  // namespace zhost

#endif  // ZARVO_HOST_JSON_FORM_H
