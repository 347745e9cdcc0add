#include "PyJson.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "DumpText.h"

namespace zpy {
namespace {

// Python writes a float in exponent form when its decimal point would
// stand more than 16 digits right of the first digit or 4 or more left of
// it (Python/pystrtod.c, repr mode).
constexpr int kLastFixedPoint = 16;
constexpr int kFirstFixedPoint = -3;
// Nesting deeper than this is not the hosts' JSON (a record nests 4 deep).
constexpr int kMaxDepth = 64;

void AppendExponent(std::string& out, int exponent) {
    out += 'e';
    out += exponent < 0 ? '-' : '+';
    const unsigned magnitude = static_cast<unsigned>(exponent < 0 ? -exponent : exponent);
    if (magnitude < 10) out += '0';
    out += std::to_string(magnitude);
}

// What json.dumps escapes with ensure_ascii=False, by byte.
struct EscapedBytes {
    bool escaped[256] = {};
    constexpr EscapedBytes() {
        for (int byte = 0; byte < 0x20; ++byte) escaped[byte] = true;
        escaped[static_cast<unsigned char>('"')] = true;
        escaped[static_cast<unsigned char>('\\')] = true;
    }
};
constexpr EscapedBytes kEscaped;

bool NeedsEscape(char c) { return kEscaped.escaped[static_cast<unsigned char>(c)]; }

// The characters JSON escapes with a letter, and the letters.
constexpr std::pair<char, char> kShortEscapes[] = {{'"', '"'}, {'\\', '\\'}, {'\b', 'b'}, {'\f', 'f'},
                                                  {'\n', 'n'},  {'\r', 'r'},   {'\t', 't'}};

// The letter of a character's short escape, or 0.
char ShortEscapeOf(char c) {
    for (const auto& [character, letter] : kShortEscapes) {
        if (character == c) return letter;
    }
    return 0;
}

// The character of a short escape's letter ('/' too, which json.dumps
// never writes), or 0.
char EscapedBy(char letter) {
    if (letter == '/') return '/';
    for (const auto& [character, escape] : kShortEscapes) {
        if (escape == letter) return character;
    }
    return 0;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads JSON text and writes it again, compact, as Python would.
class Compactor {
public:
    explicit Compactor(std::string_view text) : text_(text) {}

    void Value(std::string& out, int depth) {
        if (depth > kMaxDepth) throw BadJson("JSON nested too deep");
        SkipSpace();
        const char c = Peek();
        if (c == '{') return Object(out, depth);
        if (c == '[') return Array(out, depth);
        if (c == '"') return StringValue(out);
        if (c == '-' || (c >= '0' && c <= '9')) return Number(out);
        for (const std::string_view word : {"true", "false", "null"}) {
            if (text_.substr(at_, word.size()) == word) {
                out += word;
                at_ += word.size();
                return;
            }
        }
        throw BadJson("not a JSON value");
    }

    void End() {
        SkipSpace();
        if (at_ != text_.size()) throw BadJson("text after the JSON value");
    }

private:
    char Peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }

    bool Take(char c) {
        if (Peek() != c) return false;
        ++at_;
        return true;
    }

    void Expect(char c) {
        if (!Take(c)) throw BadJson(std::string("JSON without its '") + c + "'");
    }

    void SkipSpace() {
        while (at_ < text_.size() && IsSpace(text_[at_])) ++at_;
    }

    void Object(std::string& out, int depth) {
        Expect('{');
        out += '{';
        SkipSpace();
        if (!Take('}')) {
            do {
                if (out.back() != '{') out += ',';
                SkipSpace();
                StringValue(out);
                SkipSpace();
                Expect(':');
                out += ':';
                Value(out, depth + 1);
                SkipSpace();
            } while (Take(','));
            Expect('}');
        }
        out += '}';
    }

    void Array(std::string& out, int depth) {
        Expect('[');
        out += '[';
        SkipSpace();
        if (!Take(']')) {
            bool first = true;
            do {
                if (!first) out += ',';
                first = false;
                Value(out, depth + 1);
                SkipSpace();
            } while (Take(','));
            Expect(']');
        }
        out += ']';
    }

    uint32_t Hex4() {
        if (text_.size() - at_ < 4) throw BadJson("a short \\u escape");
        uint32_t unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = HexDigit(text_[at_++]);
            if (digit < 0) throw BadJson("a \\u escape without 4 hex digits");
            unit = unit << 4 | static_cast<uint32_t>(digit);
        }
        return unit;
    }

    // A \u escape, at the u: a surrogate pair becomes its one character, as
    // json.loads makes it. A lone surrogate is no UTF-8 (Python could not
    // encode the line either): refused.
    uint32_t EscapedPoint() {
        const uint32_t unit = Hex4();
        if (unit < 0xD800 || unit > 0xDFFF) return unit;
        if (unit <= 0xDBFF && text_.substr(at_, 2) == "\\u") {
            at_ += 2;
            const uint32_t low = Hex4();
            if (low >= 0xDC00 && low <= 0xDFFF) return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        throw BadJson("a lone surrogate in a JSON string");
    }

    // A string, written again. One without escapes is written as it
    // stands: every character it holds is one json.dumps writes as it is.
    void StringValue(std::string& out) {
        if (Peek() != '"') throw BadJson("JSON without its '\"'");
        const size_t start = at_;
        size_t end = start + 1;
        while (end < text_.size() && !NeedsEscape(text_[end])) ++end;
        if (end < text_.size() && text_[end] == '"') {
            out.append(text_, start, end + 1 - start);
            at_ = end + 1;
            return;
        }
        std::string text;
        String(text);
        AppendPyString(out, text);
    }

    // The text of a string, unescaped, into text.
    void String(std::string& text) {
        Expect('"');
        while (true) {
            const size_t plain = at_;
            while (at_ < text_.size() && text_[at_] != '"' && text_[at_] != '\\') ++at_;
            text.append(text_, plain, at_ - plain);
            if (at_ >= text_.size()) throw BadJson("an unterminated JSON string");
            if (text_[at_++] == '"') return;
            if (at_ >= text_.size()) throw BadJson("an unterminated JSON string");
            const char letter = text_[at_++];
            if (letter == 'u') {
                zhost::AppendUtf8(text, EscapedPoint());
                continue;
            }
            const char escaped = EscapedBy(letter);
            if (escaped == 0) throw BadJson("an unknown JSON escape");
            text += escaped;
        }
    }

    void Number(std::string& out) {
        const size_t start = at_;
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (!(c == '.' || c == 'e' || c == 'E' || c == '-' || c == '+' || (c >= '0' && c <= '9'))) break;
            ++at_;
        }
        AppendPyNumber(out, text_.substr(start, at_ - start));
    }

    std::string_view text_;
    size_t at_ = 0;
};

void AppendPythonDecimal(std::string& out, double, const std::string& shortest) { AppendPyNumber(out, shortest); }

constexpr zhost::JsonForm kPythonJsonForm{",", ":", AppendPyString, AppendPythonDecimal};

}  // namespace

const zhost::JsonForm& PythonJsonForm() { return kPythonJsonForm; }

// An int stays its digits (json.loads("-0") is the int 0); a float is
// written as repr() writes what float() reads.
void AppendPyNumber(std::string& out, std::string_view token) {
    const bool isFloat = token.find_first_of(".eE") != std::string_view::npos;
    if (token.find_first_of("0123456789") == std::string_view::npos) throw BadJson("a bad JSON number");
    if (!isFloat) {
        out += token == "-0" ? std::string_view("0") : token;
        return;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (end != token.data() + token.size()) throw BadJson("a bad JSON number");
    if (error == std::errc::result_out_of_range) {
        // float() gives an infinity or a zero of the sign.
        const bool negative = token.front() == '-';
        const size_t exponent = token.find_first_of("eE");
        const bool tiny = exponent != std::string_view::npos && token.substr(exponent + 1, 1) == "-";
        value = tiny ? (negative ? -0.0 : 0.0) : (negative ? -HUGE_VAL : HUGE_VAL);
    } else if (error != std::errc()) {
        throw BadJson("a bad JSON number");
    }
    AppendPyFloat(out, value);
}

void AppendPyFloat(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-Infinity" : "Infinity";
        return;
    }
    // The shortest digits that read back as the value, and where the
    // decimal point stands after the first of them.
    char scientific[64];
    const auto written = std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific);
    const std::string_view text(scientific, static_cast<size_t>(written.ptr - scientific));
    const size_t e = text.find('e');
    std::string_view mantissa = text.substr(0, e);
    if (!mantissa.empty() && mantissa.front() == '-') {
        out += '-';
        mantissa.remove_prefix(1);
    }
    std::string digits;
    for (const char c : mantissa) {
        if (c != '.') digits += c;
    }
    const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
    const int point = exponent + 1;  // digits before the decimal point
    const int count = static_cast<int>(digits.size());
    if (point < kFirstFixedPoint || point > kLastFixedPoint) {
        out += digits[0];
        if (count > 1) {
            out += '.';
            out.append(digits, 1, std::string::npos);
        }
        AppendExponent(out, exponent);
    } else if (point <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-point), '0');
        out += digits;
    } else if (point >= count) {
        out += digits;
        out.append(static_cast<size_t>(point - count), '0');
        out += ".0";
    } else {
        out.append(digits, 0, static_cast<size_t>(point));
        out += '.';
        out.append(digits, static_cast<size_t>(point), std::string::npos);
    }
}

void AppendPyString(std::string& out, std::string_view utf8) {
    zhost::AppendQuoted(out, utf8, [](char c) { return !NeedsEscape(c); }, [](std::string& to, char c) {
        const char letter = ShortEscapeOf(c);
        if (letter != 0) {
            to += '\\';
            to += letter;
            return;
        }
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
        to += escape;
    });
}

std::string CompactJson(std::string_view text) {
    Compactor compactor(text);
    std::string out;
    out.reserve(text.size());
    compactor.Value(out, 0);
    compactor.End();
    return out;
}

}  // namespace zpy
