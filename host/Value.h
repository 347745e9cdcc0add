// A typed value for people: what an item means as a number, a fraction, a
// text, bytes or a list of these, built from the stored bytes by the
// decoders of host/ (ExifValues.h, Id3Frames.h). Small and plain, so that
// each host turns it into its own objects: ValueJson gives its JSON text,
// the Python package maps the kinds onto int, Fraction, float, str, bytes
// and tuple.
#ifndef ZARVO_HOST_VALUE_H
#define ZARVO_HOST_VALUE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "JsonForm.h"

namespace zhost {

// An exact fraction as stored: numerator and denominator of 32 bits each,
// signed or unsigned, held without loss in 64 bits. A denominator of 0 is
// kept as stored; ToDouble then gives infinity (or NaN for 0/0), as
// exiftool shows "inf" and "undef".
struct Rational {
    int64_t numerator = 0;
    int64_t denominator = 1;
    double ToDouble() const noexcept;
    bool operator==(const Rational& other) const noexcept {
        return numerator == other.numerator && denominator == other.denominator;
    }
};

class Value {
public:
    enum class Kind : uint8_t { None, Unsigned, Signed, Fraction, Real, Text, Bytes, List };

    Value() = default;
    static Value OfUnsigned(uint64_t value);
    static Value OfSigned(int64_t value);
    static Value OfFraction(Rational value);
    static Value OfReal(double value);
    static Value OfText(std::string value);  // UTF-8
    static Value OfBytes(const uint8_t* data, size_t size);
    static Value OfList(std::vector<Value> values);

    Kind kind() const noexcept { return kind_; }
    bool empty() const noexcept { return kind_ == Kind::None; }
    uint64_t AsUnsigned() const noexcept { return unsigned_; }
    int64_t AsSigned() const noexcept { return signed_; }
    const Rational& AsFraction() const noexcept { return fraction_; }
    double AsReal() const noexcept { return real_; }
    const std::string& AsText() const noexcept { return text_; }
    const std::vector<uint8_t>& AsBytes() const noexcept { return bytes_; }
    const std::vector<Value>& AsList() const noexcept { return list_; }

    // The value as a number where it is one (unsigned, signed, fraction,
    // real; a list of one such): false otherwise, or for a fraction with
    // denominator 0.
    bool ToNumber(double& number) const noexcept;

private:
    Kind kind_ = Kind::None;
    uint64_t unsigned_ = 0;
    int64_t signed_ = 0;
    Rational fraction_;
    double real_ = 0;
    std::string text_;
    std::vector<uint8_t> bytes_;
    std::vector<Value> list_;
};

// A double as the shortest decimal text that reads back as the same
// double ("2.8", "0.016666666666666666", "1e-07"); "" for NaN and infinity.
std::string ShortestDouble(double value);

// The value as JSON text: numbers as numbers (a fraction as its quotient;
// a fraction with denominator 0, NaN and infinity as null), texts as
// strings, lists as arrays, bytes as null (the item's bytes are the value;
// a host shows them as it shows the item's bytes), nothing as null.
std::string ValueJson(const Value& value);
// The same, appended in the given form.
void AppendValueJson(std::string& out, const Value& value, const JsonForm& form);

}  // namespace zhost

#endif  // ZARVO_HOST_VALUE_H
