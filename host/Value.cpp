/*
 * Makes typed values and writes them as JSON. Each factory sets the kind and the one field that
 * goes with it, and later code goes by the kind. AppendValueJson walks a value, calling itself for
 * list elements, and takes fractions and reals through ToNumber and ShortestDouble. The JsonForm
 * passed along decides separators and spelling, so different forms share one walk.
 */
#include "Value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>

#include "DumpText.h"

namespace zhost {

// A denominator of 0 is settled before the division: 5/0 gives infinity, -5/0 minus infinity and
// 0/0 NaN. Otherwise 14/5 gives 2.8.
double Rational::ToDouble() const noexcept {
    if (denominator == 0) {
        if (numerator == 0) return std::numeric_limits<double>::quiet_NaN();
        return numerator > 0 ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
    }
    return static_cast<double>(numerator) / static_cast<double>(denominator);
}

Value Value::OfUnsigned(uint64_t value) {
    Value v;
    v.kind_ = Kind::Unsigned;
    v.unsigned_ = value;
    return v;
}

Value Value::OfSigned(int64_t value) {
    Value v;
    v.kind_ = Kind::Signed;
    v.signed_ = value;
    return v;
}

Value Value::OfFraction(Rational value) {
    Value v;
    v.kind_ = Kind::Fraction;
    v.fraction_ = value;
    return v;
}

Value Value::OfReal(double value) {
    Value v;
    v.kind_ = Kind::Real;
    v.real_ = value;
    return v;
}

Value Value::OfText(std::string value) {
    Value v;
    v.kind_ = Kind::Text;
    v.text_ = std::move(value);
    return v;
}

Value Value::OfBytes(const uint8_t* data, size_t size) {
    Value v;
    v.kind_ = Kind::Bytes;
    // Copies the bytes, so the value does not depend on the caller's buffer. With null data the
    // kind is still Bytes, but empty, and the size is ignored.
    if (data != nullptr) v.bytes_.assign(data, data + size);
    return v;
}

Value Value::OfList(std::vector<Value> values) {
    Value v;
    v.kind_ = Kind::List;
    v.list_ = std::move(values);
    return v;
}

// The number counts only when the result is true: a zero denominator leaves it untouched, but a
// non-finite real is stored before false is returned. A list passes only with exactly one element
// that is itself a number. Whole numbers beyond 2^53 may be rounded.
bool Value::ToNumber(double& number) const noexcept {
    switch (kind_) {
        case Kind::Unsigned: number = static_cast<double>(unsigned_); return true;
        case Kind::Signed: number = static_cast<double>(signed_); return true;
        case Kind::Fraction:
            if (fraction_.denominator == 0) return false;
            number = fraction_.ToDouble();
            return true;
        case Kind::Real: number = real_; return std::isfinite(real_);
        case Kind::List: return list_.size() == 1 && list_[0].ToNumber(number);
        default: return false;
    }
}

namespace {

// The value as printf's "%.*g" writes it with this many digits.
std::string_view General(char (&text)[40], double value, int digits) {
    // to_chars writes no terminating zero, so the length comes from its end pointer. The view is
    // good until the buffer is used again.
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::general, digits);
    return std::string_view(text, static_cast<size_t>(written.ptr - text));
}

// The digits of the shortest text that reads back as the value.
int ShortestDigits(double value) {
    char text[40];
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
    int digits = 0;
    // Stops at the exponent, whose digits do not count: "2.8e+00" gives 2.
    for (const char* at = text; at < written.ptr && *at != 'e'; ++at) digits += *at >= '0' && *at <= '9';
    return digits;
}

}  // namespace

std::string ShortestDouble(double value) {
    if (!std::isfinite(value)) return "";
    char text[40];
    // The fewest digits whose rounding reads back as the value. No rounding
    // to fewer digits than the shortest text that does can, so the search
    // starts there.
    int digits = std::max(1, ShortestDigits(value));
    // 17 significant digits always read back as the same double, so that count needs no test.
    for (; digits < 17; ++digits) {
        if (std::strtod(std::string(General(text, value, digits)).c_str(), nullptr) == value) break;
    }
    // Whole digits are written out ("50", not "5e+01") up to 17 of them.
    const double magnitude = std::fabs(value);
    int wholeDigits = 0;
    while (wholeDigits < 17 && magnitude >= std::pow(10.0, wholeDigits)) ++wholeDigits;
    // For 50 the search ends at 1 digit, which would print "5e+01"; its two whole digits raise the
    // count to 2 and give "50". From 1e17 on the short form stays, as 17 digits would turn 1e+23
    // into 9.9999999999999992e+22.
    if (magnitude < 1e17) digits = std::max(digits, wholeDigits);
    return std::string(General(text, value, digits));
}

namespace {

void AppendHostDecimal(std::string& out, double, const std::string& shortest) { out += shortest; }

constexpr JsonForm kHostJsonForm{", ", ": ", AppendJsonString, AppendHostDecimal};

}  // namespace

const JsonForm& HostJsonForm() { return kHostJsonForm; }

void AppendValueJson(std::string& out, const Value& value, const JsonForm& form) {
    switch (value.kind()) {
        case Value::Kind::Unsigned: out += std::to_string(value.AsUnsigned()); return;
        case Value::Kind::Signed: out += std::to_string(value.AsSigned()); return;
        case Value::Kind::Fraction:
        case Value::Kind::Real: {
            double number = 0;
            // JSON has no infinity or NaN, so a fraction such as 1/0 ends as null.
            const std::string text = value.ToNumber(number) ? ShortestDouble(number) : "";
            if (text.empty()) {
                out += "null";
            } else {
                form.appendDecimal(out, number, text);
            }
            return;
        }
        case Value::Kind::Text: form.appendString(out, value.AsText()); return;
        // A list of one element stays an array, though ToNumber would accept it as a number.
        case Value::Kind::List: {
            out += '[';
            bool first = true;
            for (const Value& element : value.AsList()) {
                if (!first) out += form.comma;
                first = false;
                AppendValueJson(out, element, form);
            }
            out += ']';
            return;
        }
        case Value::Kind::Bytes:
        case Value::Kind::None: out += "null"; return;
    }
}

std::string ValueJson(const Value& value) {
    std::string out;
    AppendValueJson(out, value, HostJsonForm());
    return out;
}

}  // namespace zhost
