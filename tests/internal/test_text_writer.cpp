// The value-text writer against a reference writer: random payloads of
// every field type, in both byte orders, with either decimal separator. The
// writer puts each text straight into its BSTR, so the BSTR is compared
// unit for unit with the reference text, its length and its terminating
// zero included; the 8-bit form (the thumbnail tags' texts) must agree too.
// This file also runs in the Windows build, where the BSTRs and the code
// page are the system's own.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ExifFormat.h"
#include "Values.h"

namespace {

using zarvo::ByteOrder;
namespace exif = zarvo::exif;

// ---- The reference writer: one element at a time, with printf ----

uint64_t LoadReference(const uint8_t* bytes, size_t size, ByteOrder order) {
    uint64_t value = 0;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t byte = order == ByteOrder::Big ? bytes[i] : bytes[size - 1 - i];
        value = value << 8 | byte;
    }
    return value;
}

std::string Printed(const char* format, int64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string Unsigned(uint64_t value) { return Printed("%" PRId64, static_cast<int64_t>(value)); }

// The value of a size-byte two's-complement integer.
std::string Signed(uint64_t bits, size_t size) {
    const int shift = static_cast<int>(64 - 8 * size);
    const auto value = static_cast<int64_t>(bits << shift) >> shift;
    return Printed("%" PRId64, value);
}

// Floating elements: the 8-bit text of the floating-point algorithm, whose
// own cases are tested in test_exif_format.cpp, with its separator.
std::string Floating(uint64_t bits, size_t size, char separator) {
    double value;
    if (size == 4) {
        const auto single = static_cast<uint32_t>(bits);
        float f;
        std::memcpy(&f, &single, sizeof f);
        value = f;
    } else {
        std::memcpy(&value, &bits, sizeof value);
    }
    return exif::FormatFloatingText(value, separator);
}

std::string ReferenceElement(uint16_t type, const uint8_t* element, ByteOrder order, char separator) {
    const size_t size = exif::FieldElementSize(type);
    switch (type) {
    case exif::kByte: case exif::kUndefined: case exif::kShort: case exif::kLong:
        return Unsigned(LoadReference(element, size, order));
    case exif::kSByte: case exif::kSShort: case exif::kSLong:
        return Signed(LoadReference(element, size, order), size);
    case exif::kRational:
        return Unsigned(LoadReference(element, 4, order)) + "/" + Unsigned(LoadReference(element + 4, 4, order));
    case exif::kSRational:
        return Signed(LoadReference(element, 4, order), 4) + "/" + Signed(LoadReference(element + 4, 4, order), 4);
    case exif::kFloat: case exif::kDouble:
        return Floating(LoadReference(element, size, order), size, separator);
    default:
        return "";
    }
}

std::string ReferenceText(uint16_t type, const std::vector<uint8_t>& payload, uint32_t count, ByteOrder order,
                          char separator) {
    if (type == exif::kAscii) {
        std::string text;
        for (uint32_t i = 0; i < count && payload[i] != 0; ++i) text += static_cast<char>(payload[i]);
        return text;
    }
    std::string text;
    const size_t size = exif::FieldElementSize(type);
    for (uint32_t i = 0; i < count; ++i) {
        if (i != 0) text += ';';
        text += ReferenceElement(type, payload.data() + i * size, order, separator);
    }
    return text;
}

// ---- Random payloads ----

// Element values: mostly random bits, often a value at a digit boundary or
// an end of the type's range, which is where a digit count goes wrong.
class PayloadMaker {
public:
    explicit PayloadMaker(uint32_t seed) : random_(seed) {}

    std::vector<uint8_t> Payload(uint16_t type, uint32_t count, ByteOrder order) {
        const size_t size = exif::FieldElementSize(type);
        std::vector<uint8_t> payload;
        for (uint32_t i = 0; i < count; ++i) {
            if (type == exif::kRational || type == exif::kSRational) {
                Append(payload, Value(type, 4), 4, order);
                Append(payload, Value(type, 4), 4, order);
            } else {
                Append(payload, Value(type, size), size, order);
            }
        }
        return payload;
    }

    uint32_t Below(uint32_t bound) { return std::uniform_int_distribution<uint32_t>(0, bound - 1)(random_); }

private:
    uint64_t Value(uint16_t type, size_t size) {
        if (type == exif::kAscii) return Below(8) == 0 ? 0 : 1 + Below(0x7F);  // ASCII, now and then its end
        const uint64_t bits = std::uniform_int_distribution<uint64_t>()(random_);
        const uint64_t mask = size == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * size)) - 1;
        if (type == exif::kFloat || type == exif::kDouble) {
            if (Below(4) != 0) return bits & mask;
            // Values near the ends of fixed notation, and small integers.
            static const double kValues[] = {0.0, -0.0, 1.0, -1.0, 0.5, 1e15, 999999999999999.9, 1e14,
                                             0.0001, 9.99999999999e-5, 123.25, -7.0e-300, 3.4e38};
            const double value = kValues[Below(sizeof kValues / sizeof kValues[0])];
            if (size == 4) {
                const float single = static_cast<float>(value);
                uint32_t b;
                std::memcpy(&b, &single, sizeof b);
                return b;
            }
            uint64_t b;
            std::memcpy(&b, &value, sizeof b);
            return b;
        }
        switch (Below(4)) {
        case 0: {  // a power of ten, or one below it
            uint64_t power = 1;
            for (uint32_t i = Below(11); i > 0; --i) power *= 10;
            return (power - Below(2)) & mask;
        }
        case 1: {  // an end of the range, signed or unsigned
            const uint64_t ends[] = {mask, mask - 1, mask >> 1, (mask >> 1) + 1};
            return ends[Below(4)];
        }
        case 2:  // a small number
            return Below(300) & mask;
        default:
            return bits & mask;
        }
    }

    static void Append(std::vector<uint8_t>& payload, uint64_t value, size_t size, ByteOrder order) {
        for (size_t i = 0; i < size; ++i) {
            const size_t shift = 8 * (order == ByteOrder::Big ? size - 1 - i : i);
            payload.push_back(static_cast<uint8_t>(value >> shift));
        }
    }

    std::mt19937 random_;
};

std::string Describe(uint16_t type, uint32_t count, ByteOrder order, char separator) {
    return "type " + std::to_string(type) + ", " + std::to_string(count) + " elements, " +
           (order == ByteOrder::Big ? "big" : "little") + "-endian, separator '" + separator + "'";
}

void ExpectSameText(const VARIANT& value, const std::string& reference, const std::string& what) {
    ASSERT_EQ(value.vt, VT_BSTR) << what;
    if (reference.empty()) {
        EXPECT_EQ(value.bstrVal, nullptr) << what;
        return;
    }
    ASSERT_NE(value.bstrVal, nullptr) << what;
    ASSERT_EQ(SysStringLen(value.bstrVal), reference.size()) << what;
    for (size_t i = 0; i < reference.size(); ++i) {
        ASSERT_EQ(static_cast<uint16_t>(value.bstrVal[i]), static_cast<unsigned char>(reference[i]))
            << what << ", unit " << i << " of \"" << reference << '"';
    }
    EXPECT_EQ(value.bstrVal[reference.size()], 0) << what << ": the terminating zero";
}

constexpr uint16_t kEveryType[] = {exif::kByte,      exif::kAscii,  exif::kShort,  exif::kLong,
                                   exif::kRational,  exif::kSByte,  exif::kUndefined, exif::kSShort,
                                   exif::kSLong,     exif::kSRational, exif::kFloat, exif::kDouble};

TEST(ValueTextWriter, AgreesWithTheReferenceOnRandomPayloads) {
    PayloadMaker maker(20261224);
    for (const uint16_t type : kEveryType) {
        for (const ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
            for (const char separator : {'.', ','}) {
                for (int round = 0; round < 60; ++round) {
                    // Mostly short lists; some as long as a maker note.
                    const uint32_t count = round < 50 ? maker.Below(12) : 1000 + maker.Below(20000);
                    const std::vector<uint8_t> payload = maker.Payload(type, count, order);
                    const std::string what = Describe(type, count, order, separator);
                    const std::string reference = ReferenceText(type, payload, count, order, separator);

                    const zarvo::TagValue value = exif::MakePayloadTextValue(
                        type, count, payload.data(), order, static_cast<OLECHAR>(separator));
                    ExpectSameText(value.Variant(), reference, what);
                    ASSERT_EQ(exif::FormatPayloadText(type, count, payload.data(), order, separator), reference)
                        << what;
                    if (type != exif::kAscii) {
                        ASSERT_EQ(exif::NumberTextLength(type, count, payload.data(), order), reference.size())
                            << what;
                    }
                }
            }
        }
    }
}

// Every byte value, and each of them last and next to last in a list,
// where the writer stops copying whole table entries.
TEST(ValueTextWriter, ByteListsOfEveryByteAndEveryEnd) {
    for (const uint16_t type : {exif::kByte, exif::kUndefined}) {
        for (unsigned byte = 0; byte < 256; ++byte) {
            for (const std::vector<uint8_t>& payload :
                 {std::vector<uint8_t>{static_cast<uint8_t>(byte)},
                  std::vector<uint8_t>{static_cast<uint8_t>(byte), 7},
                  std::vector<uint8_t>{7, static_cast<uint8_t>(byte)},
                  std::vector<uint8_t>{255, static_cast<uint8_t>(byte), 0},
                  std::vector<uint8_t>{0, 0, static_cast<uint8_t>(byte), 1}}) {
                const auto count = static_cast<uint32_t>(payload.size());
                const std::string reference = ReferenceText(type, payload, count, ByteOrder::Little, '.');
                const zarvo::TagValue value =
                    exif::MakePayloadTextValue(type, count, payload.data(), ByteOrder::Little, '.');
                ExpectSameText(value.Variant(), reference, Describe(type, count, ByteOrder::Little, '.'));
            }
        }
    }
}

// Nothing to show: no elements, or a type outside 1 to 12.
TEST(ValueTextWriter, NothingToShowIsTheEmptyText) {
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (const uint16_t type : kEveryType) {
        const zarvo::TagValue value = exif::MakePayloadTextValue(type, 0, bytes, ByteOrder::Little, '.');
        ExpectSameText(value.Variant(), "", Describe(type, 0, ByteOrder::Little, '.'));
    }
    for (const uint16_t type : {uint16_t{0}, uint16_t{13}, uint16_t{0xFFFF}}) {
        const zarvo::TagValue value = exif::MakePayloadTextValue(type, 1, bytes, ByteOrder::Big, '.');
        ExpectSameText(value.Variant(), "", Describe(type, 1, ByteOrder::Big, '.'));
    }
}

}  // namespace
