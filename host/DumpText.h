// Text helpers of zarvo-dump: conversions to UTF-8 and the two ways the
// tool writes text out (escaped for a terminal line, or as a JSON string).
// Every function takes any input and produces valid UTF-8.
#ifndef ZARVO_HOST_TEXT_H
#define ZARVO_HOST_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zhost {

constexpr uint32_t kReplacement = 0xFFFD;

// Appends the code point cp as UTF-8; surrogates and values above U+10FFFF
// are written as U+FFFD.
void AppendUtf8(std::string& out, uint32_t cp);

// UTF-16 code units to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const uint16_t* units, size_t count);

// ISO-8859-1 bytes (each byte its own code point) to UTF-8.
std::string Latin1ToUtf8(const uint8_t* bytes, size_t count);

// Windows-1252 bytes to UTF-8, each byte mapped as Windows maps it (the five
// bytes that 1252 leaves undefined map to the same code point).
std::string Cp1252ToUtf8(const uint8_t* bytes, size_t count);

// Bytes meant as UTF-8 to valid UTF-8: every ill-formed sequence (stray
// continuation byte, overlong form, surrogate, beyond U+10FFFF, cut short)
// becomes one U+FFFD per maximal ill-formed part.
std::string RepairUtf8(const uint8_t* bytes, size_t count);

// The 8-bit text of the system's ANSI code page to UTF-8: the process's code
// page on Windows, Windows-1252 elsewhere. Used for item names.
std::string AnsiToUtf8(std::string_view text);

// The library's message for a result code (ErrCodeToString), as UTF-8.
std::string LibraryMessage(int32_t code);

// A file path as the system gives it, to UTF-8 for showing: through the ANSI
// code page on Windows; elsewhere the path's bytes are taken as UTF-8.
std::string PathToUtf8(std::string_view path);

// Appends valid UTF-8 text for a line of the default output: control
// characters, C1 controls, line and paragraph separators and the bidi
// controls are written as escapes (\n, \r, \t, \xNN, \uNNNN), so that
// a value can neither break the line nor steer the terminal.
void AppendDisplayText(std::string& out, std::string_view utf8);

// Appends valid UTF-8 text as a quoted JSON string: quote, backslash and
// every control character escaped.
void AppendJsonString(std::string& out, std::string_view utf8);

// Appends text in quotes: each run of characters that plain(c) passes as
// it stands, at once, and each other character as escape(out, c) writes it.
template <class Plain, class Escape>
void AppendQuoted(std::string& out, std::string_view text, Plain plain, Escape escape) {
    out += '"';
    size_t at = 0;
    while (at < text.size()) {
        const size_t start = at;
        while (at < text.size() && plain(text[at])) ++at;
        out.append(text.data() + start, at - start);
        if (at < text.size()) escape(out, text[at++]);
    }
    out += '"';
}

// Base64 (RFC 4648, with padding), returned or appended.
std::string Base64(const uint8_t* bytes, size_t count);
void AppendBase64(std::string& out, const uint8_t* bytes, size_t count);

// The number of code points of valid UTF-8 text: its width on a terminal
// for the scripts the names use.
size_t CountCodePoints(std::string_view utf8);

}  // namespace zhost

#endif  // ZARVO_HOST_TEXT_H
