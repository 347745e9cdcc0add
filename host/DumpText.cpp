/*
 * Converts text from several encodings to UTF-8 and writes UTF-8 for display or as JSON strings,
 * and bytes as Base64. The UTF-16, Latin-1 and Windows-1252 decoders hand code points to
 * AppendUtf8, while RepairUtf8 copies well-formed sequences and replaces the rest. AnsiToUtf8 and
 * PathToUtf8 pick a decoder by platform. The display and JSON writers expect UTF-8, so text in
 * another encoding must pass a decoder first. No state is kept between calls, and the Append
 * functions add to out without clearing it.
 */
#include "DumpText.h"

#include "Windows1252.h"
#include "Zarvo.h"

#include <cstdio>
#include <vector>

#if defined(_WIN32)
#  include <windows.h>
#endif

namespace zhost {

// Surrogates and numbers beyond U+10FFFF have no UTF-8 form, so they are replaced before a length
// is chosen. U+20AC takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp) {
    if ((cp >= 0xD800 && cp < 0xE000) || cp > 0x10FFFF) cp = kReplacement;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string Utf16ToUtf8(const uint16_t* units, size_t count) {
    std::string out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        uint32_t cp = units[i];
        // The bound on i + 1 keeps a high surrogate in the last unit from reading past the end.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The low half is then skipped so
            // that it is not decoded again.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
            ++i;
        }
        AppendUtf8(out, cp);  // a lone surrogate comes out as U+FFFD
    }
    return out;
}

// Each byte is its own code point, so 0xE9 becomes C3 A9. Bytes 0x80 to 0x9F become control
// characters here, unlike in Cp1252ToUtf8.
std::string Latin1ToUtf8(const uint8_t* bytes, size_t count) {
    std::string out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) AppendUtf8(out, bytes[i]);
    return out;
}

namespace {

using zarvo::platform::kWindows1252High;

bool InRange(uint8_t byte, uint8_t low, uint8_t high) { return byte >= low && byte <= high; }

// Decodes one code point of valid UTF-8 at text[i], advancing i.
uint32_t NextCodePoint(std::string_view text, size_t& i) {
    // Needs i below the size of text. Continuation bytes are not checked, but i moves on by at
    // least one byte and never past the end, so a caller's loop ends.
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    const uint8_t lead = byte(i);
    size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (i + length > text.size()) length = 1;  // not valid UTF-8: take the byte alone
    uint32_t cp = length == 1 ? lead : length == 2 ? (lead & 0x1Fu) : length == 3 ? (lead & 0x0Fu) : (lead & 0x07u);
    for (size_t k = 1; k < length; ++k) cp = (cp << 6) | (byte(i + k) & 0x3Fu);
    i += length;
    return cp;
}

// Picks control characters, line and paragraph separators and the marks that change text
// direction. Printed raw, they could break a line or reorder what is shown around them.
bool NeedsDisplayEscape(uint32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp == 0x2028 || cp == 0x2029 ||
           (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0x200E || cp == 0x200F ||
           cp == 0x061C;
}

}  // namespace

std::string Cp1252ToUtf8(const uint8_t* bytes, size_t count) {
    std::string out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t b = bytes[i];
        // Only 0x80 to 0x9F differ from Latin-1, so the table index runs from 0 to 31 and other
        // bytes stand for themselves.
        AppendUtf8(out, b >= 0x80 && b < 0xA0 ? kWindows1252High[b - 0x80] : b);
    }
    return out;
}

std::string RepairUtf8(const uint8_t* bytes, size_t count) {
    std::string out;
    out.reserve(count);
    size_t i = 0;
    while (i < count) {
        const uint8_t lead = bytes[i];
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        size_t length = 0;
        // Narrowed for four lead bytes below and applied to the second byte alone; later bytes may
        // span the full 0x80 to 0xBF.
        uint8_t secondLow = 0x80, secondHigh = 0xBF;
        if (InRange(lead, 0xC2, 0xDF)) {
            length = 2;
        } else if (InRange(lead, 0xE0, 0xEF)) {
            length = 3;
            if (lead == 0xE0) secondLow = 0xA0;  // overlong
            if (lead == 0xED) secondHigh = 0x9F; // surrogates
        } else if (InRange(lead, 0xF0, 0xF4)) {
            length = 4;
            if (lead == 0xF0) secondLow = 0x90;  // overlong
            if (lead == 0xF4) secondHigh = 0x8F; // beyond U+10FFFF
        }
        // Still 0 for a byte that cannot start a sequence: a stray continuation byte, C0, C1, or
        // F5 and above. Each gets its own replacement, so C0 80 gives two.
        if (length == 0) {
            AppendUtf8(out, kReplacement);
            ++i;
            continue;
        }
        // The well-formed prefix: the lead and as many fitting continuation bytes.
        size_t good = 1;
        while (good < length && i + good < count) {
            const uint8_t next = bytes[i + good];
            const bool fits = good == 1 ? InRange(next, secondLow, secondHigh) : InRange(next, 0x80, 0xBF);
            if (!fits) break;
            ++good;
        }
        if (good == length) {
            out.append(reinterpret_cast<const char*>(bytes + i), length);
        } else {
            AppendUtf8(out, kReplacement);
        }
        // Skips only the bytes that fitted, so the one that did not is read again as a lead. E2 82
        // 41 gives one replacement followed by "A".
        i += good;
    }
    return out;
}

std::string AnsiToUtf8(std::string_view text) {
#if defined(_WIN32)
    if (text.empty()) return std::string();
    // The Windows call takes its length as an int; longer text gives an empty string.
    if (text.size() > 0x7FFFFFFF) return std::string();
    const int length = static_cast<int>(text.size());
    // The first call only measures and the second fills the buffer. If either fails, the bytes are
    // read as Windows-1252, so text is still returned.
    const int units = MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
    if (units <= 0) return Cp1252ToUtf8(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    std::vector<wchar_t> wide(static_cast<size_t>(units));
    if (MultiByteToWideChar(CP_ACP, 0, text.data(), length, wide.data(), units) != units) {
        return Cp1252ToUtf8(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
    // The cast relies on wchar_t being a 16-bit UTF-16 unit, which holds on Windows.
    return Utf16ToUtf8(reinterpret_cast<const uint16_t*>(wide.data()), wide.size());
#else
    return Cp1252ToUtf8(reinterpret_cast<const uint8_t*>(text.data()), text.size());
#endif
}

std::string LibraryMessage(int32_t code) {
    char message[64] = {};
    // The buffer starts zeroed and is offered one byte short, so a message filling all 63 bytes
    // still ends in a zero.
    ErrCodeToString(code, message, static_cast<int32_t>(sizeof message - 1));
    return AnsiToUtf8(message);
}

std::string PathToUtf8(std::string_view path) {
#if defined(_WIN32)
    return AnsiToUtf8(path);
#else
    // Replaced bytes cannot be recovered, so the result is for showing a path rather than for
    // opening it.
    return RepairUtf8(reinterpret_cast<const uint8_t*>(path.data()), path.size());
#endif
}

void AppendDisplayText(std::string& out, std::string_view utf8) {
    size_t i = 0;
    while (i < utf8.size()) {
        const size_t start = i;
        const uint32_t cp = NextCodePoint(utf8, i);
        if (!NeedsDisplayEscape(cp)) {
            // Copies the source bytes instead of encoding cp again, which leaves unescaped text
            // exactly as it came.
            out.append(utf8.data() + start, i - start);
            continue;
        }
        char escape[12];
        if (cp == '\n') {
            out += "\\n";
        } else if (cp == '\r') {
            out += "\\r";
        } else if (cp == '\t') {
            out += "\\t";
        } else if (cp < 0x80) {
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(cp));
            out += escape;
        } else {
            std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(cp));
            out += escape;
        }
    }
}

namespace {

// What AppendJsonString escapes: the quote, the backslash, the control
// characters and DEL.
bool NeedsJsonEscape(char c) {
    // Where char is signed, bytes from 0x80 are negative and would pass for control characters
    // without this cast.
    const auto byte = static_cast<uint8_t>(c);
    return c == '"' || c == '\\' || byte < 0x20 || byte == 0x7F;
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view utf8) {
    AppendQuoted(out, utf8, [](char c) { return !NeedsJsonEscape(c); }, [](std::string& to, char c) {
        switch (c) {
        case '"': to += "\\\""; break;
        case '\\': to += "\\\\"; break;
        case '\n': to += "\\n"; break;
        case '\r': to += "\\r"; break;
        case '\t': to += "\\t"; break;
        case '\b': to += "\\b"; break;
        case '\f': to += "\\f"; break;
        default: {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(static_cast<uint8_t>(c)));
            to += escape;
        }
        }
    });
}

void AppendBase64(std::string& out, const uint8_t* bytes, size_t count) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Written in place: a thumbnail's or a cover's text is most of a record.
    const size_t start = out.size();
    // Four characters per group of three bytes, rounded up: 4 bytes need 8. Filling with '='
    // supplies the padding, so the tail branches write only the data characters.
    out.resize(start + count / 3 * 4 + (count % 3 != 0 ? 4 : 0), '=');
    // Taken after the resize, which may move the string's storage.
    char* at = out.data() + start;
    size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        const uint32_t group = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        *at++ = kAlphabet[(group >> 18) & 0x3F];
        *at++ = kAlphabet[(group >> 12) & 0x3F];
        *at++ = kAlphabet[(group >> 6) & 0x3F];
        *at++ = kAlphabet[group & 0x3F];
    }
    if (count - i == 1) {
        // One byte left gives two characters and keeps two '=': 0x4D becomes "TQ==". Two bytes
        // left give three characters and keep one.
        const uint32_t group = uint32_t{bytes[i]} << 16;
        *at++ = kAlphabet[(group >> 18) & 0x3F];
        *at++ = kAlphabet[(group >> 12) & 0x3F];
    } else if (count - i == 2) {
        const uint32_t group = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8);
        *at++ = kAlphabet[(group >> 18) & 0x3F];
        *at++ = kAlphabet[(group >> 12) & 0x3F];
        *at++ = kAlphabet[(group >> 6) & 0x3F];
    }
}

std::string Base64(const uint8_t* bytes, size_t count) {
    std::string out;
    AppendBase64(out, bytes, count);
    return out;
}

size_t CountCodePoints(std::string_view utf8) {
    size_t count = 0;
    for (const char c : utf8) {
        // Counts the bytes that are not continuation bytes, so the two bytes of U+00E9 count once.
        // The result is right only for well-formed UTF-8, and combining marks count separately.
        if ((static_cast<uint8_t>(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}

}  // namespace zhost
