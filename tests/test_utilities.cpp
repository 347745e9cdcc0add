// The byte-order utilities: sync-safe spreading and packing, byte reversal
// and UTF-16 byte swapping, each rewriting the caller's memory in place.
#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "Zarvo.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Placed behind the memory under test. Comparing the whole buffer, guards included, makes a write
// just past the given length show up as a changed byte.
constexpr uint8_t kGuard = 0xCC;

// The len-byte integer value in little-endian order, followed by guard bytes.
Bytes LittleEndian(uint64_t value, size_t len, size_t guards = 4) {
    Bytes bytes;
    // The shift stays defined only while len is at most 8, the width of value. For 0x101 and len 2
    // the buffer starts 01 01, then the guards follow.
    for (size_t i = 0; i < len; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    bytes.insert(bytes.end(), guards, kGuard);
    return bytes;
}

// in and out are numbers, not byte sequences: the tests lay both out through LittleEndian, so the
// lowest byte comes first in memory on every host. byteLen is the length handed to the call and
// the size of the laid-out value.
struct SyncSafeCase {
    uint8_t byteLen;
    uint32_t in;
    uint32_t out;
};

// GoogleTest uses this to describe a failing parameter. byteLen is widened to int because a
// uint8_t would be streamed as a character.
std::ostream& operator<<(std::ostream& os, const SyncSafeCase& c) {
    return os << "byteLen " << int{c.byteLen} << ", 0x" << std::hex << c.in << " -> 0x" << c.out;
}

class SynSafeToNormalTest : public ::testing::TestWithParam<SyncSafeCase> {};
class NormalToSynSafeTest : public ::testing::TestWithParam<SyncSafeCase> {};

// SynSafeToNormal is the spreading direction: each 7-bit group of the input, lowest first, lands
// in its own byte with the top bit clear. 0x80 has only bit 7 set, the first bit of the second
// group, so it becomes 0x100.
TEST_P(SynSafeToNormalTest, SpreadsSevenBitsIntoEachByte) {
    const SyncSafeCase& c = GetParam();
    Bytes memory = LittleEndian(c.in, c.byteLen);
    SynSafeToNormal(memory.data(), c.byteLen);
    EXPECT_EQ(memory, LittleEndian(c.out, c.byteLen));
}

TEST_P(NormalToSynSafeTest, PacksSevenBitsOfEachByte) {
    const SyncSafeCase& c = GetParam();
    Bytes memory = LittleEndian(c.in, c.byteLen);
    NormalToSynSafe(memory.data(), c.byteLen);
    EXPECT_EQ(memory, LittleEndian(c.out, c.byteLen));
}

// 0x02345678 cut into 7-bit groups from the bottom gives 0x78, 0x2C, 0x51 and 0x11, hence
// 0x11512C78. The single-bit inputs 0x80, 0x4000 and 0x200000 each sit at the start of a new
// group.
INSTANTIATE_TEST_SUITE_P(
    Values, SynSafeToNormalTest,
    ::testing::Values(SyncSafeCase{4, 0x101, 0x201},
                      SyncSafeCase{4, 0x0FFFFFFF, 0x7F7F7F7F},
                      SyncSafeCase{4, 0xFFFFFFFF, 0x7F7F7F7F},  // bits above 27 dropped
                      SyncSafeCase{4, 0, 0},
                      SyncSafeCase{4, 0x7F, 0x7F},
                      SyncSafeCase{4, 0x80, 0x100},
                      SyncSafeCase{4, 0x4000, 0x10000},
                      SyncSafeCase{4, 0x200000, 0x1000000},
                      SyncSafeCase{4, 0x02345678, 0x11512C78},
                      SyncSafeCase{2, 0x3FFF, 0x7F7F},
                      SyncSafeCase{2, 0xFFFF, 0x7F7F},  // bits above 13 dropped
                      SyncSafeCase{2, 0x101, 0x201},
                      SyncSafeCase{2, 0x80, 0x100}));

// Packing drops bit 7 of each byte and closes the gaps, so 0x80 gives 0, while 0x01000000 moves
// from bit 24 down to bit 21 and gives 0x200000.
INSTANTIATE_TEST_SUITE_P(
    Values, NormalToSynSafeTest,
    ::testing::Values(SyncSafeCase{4, 0x7F7F7F7F, 0x0FFFFFFF},
                      SyncSafeCase{4, 0x201, 0x101},
                      SyncSafeCase{4, 0xFFFFFFFF, 0x0FFFFFFF},  // top bits ignored
                      SyncSafeCase{4, 0x80, 0},
                      SyncSafeCase{4, 0x80808080, 0},
                      SyncSafeCase{4, 0x01000000, 0x200000},
                      SyncSafeCase{4, 0x11512C78, 0x02345678},
                      SyncSafeCase{2, 0x7F7F, 0x3FFF},
                      SyncSafeCase{2, 0xFFFF, 0x3FFF},
                      SyncSafeCase{2, 0x201, 0x101},
                      SyncSafeCase{2, 0x0080, 0}));

TEST(SyncSafe, PackingUndoesSpreadingOverTheWholeRange) {
    // Four bytes hold 28 payload bits, so larger values could not survive the round trip. The odd
    // step samples about 32,800 values with varying low bits; the two-byte loop below is small
    // enough to try all 16,384.
    for (uint32_t value = 0; value <= 0x0FFFFFFF; value += 0x1FF1) {
        Bytes memory = LittleEndian(value, 4);
        SynSafeToNormal(memory.data(), 4);
        // Must be checked before packing, which ignores the top bits and would hide a stray one
        // from the round-trip comparison.
        for (size_t i = 0; i < 4; ++i) ASSERT_EQ(memory[i] & 0x80, 0) << "value 0x" << std::hex << value;
        NormalToSynSafe(memory.data(), 4);
        ASSERT_EQ(memory, LittleEndian(value, 4)) << "value 0x" << std::hex << value;
    }
    for (uint32_t value = 0; value <= 0x3FFF; ++value) {
        Bytes memory = LittleEndian(value, 2);
        SynSafeToNormal(memory.data(), 2);
        NormalToSynSafe(memory.data(), 2);
        ASSERT_EQ(memory, LittleEndian(value, 2)) << "value 0x" << std::hex << value;
    }
}

// Bad arguments: the call returns and changes nothing.
TEST(SyncSafe, BadLengthChangesNothing) {
    for (uint8_t byteLen : {0, 1, 3, 5, 8, 255}) {
        // This value would change under either conversion, so an unchanged buffer shows that the
        // length was refused. The buffer has 12 bytes with its guards, fewer than the length 255
        // claims.
        Bytes memory = LittleEndian(0x0FFFFFFF, 8);
        const Bytes before = memory;
        SynSafeToNormal(memory.data(), byteLen);
        EXPECT_EQ(memory, before) << "SynSafeToNormal, byteLen " << int{byteLen};
        NormalToSynSafe(memory.data(), byteLen);
        EXPECT_EQ(memory, before) << "NormalToSynSafe, byteLen " << int{byteLen};
    }
}

// Lengths 2 and 4 are accepted ones, so there the null pointer alone has to stop the call.
// Returning without a crash is the whole check.
TEST(SyncSafe, NullPointerIsRefused) {
    for (uint8_t byteLen : {0, 2, 3, 4}) {
        SynSafeToNormal(nullptr, byteLen);
        NormalToSynSafe(nullptr, byteLen);
    }
}

struct ReverseCase {
    Bytes in;
    Bytes out;
};

class MotoIntelRevTest : public ::testing::TestWithParam<ReverseCase> {};

TEST_P(MotoIntelRevTest, ReversesExactlyLenBytes) {
    const ReverseCase& c = GetParam();
    Bytes memory = c.in;
    // The guards go in before data() is taken, so the empty case passes a real pointer with length
    // 0.
    memory.insert(memory.end(), 4, kGuard);
    MotoIntelRev(memory.data(), static_cast<uint16_t>(c.in.size()));
    Bytes expected = c.out;
    expected.insert(expected.end(), 4, kGuard);
    EXPECT_EQ(memory, expected);
}

INSTANTIATE_TEST_SUITE_P(Values, MotoIntelRevTest,
                         ::testing::Values(ReverseCase{{}, {}},
                                           ReverseCase{{0x01}, {0x01}},
                                           ReverseCase{{0x01, 0x02}, {0x02, 0x01}},
                                           ReverseCase{{0x01, 0x02, 0x03}, {0x03, 0x02, 0x01}},
                                           ReverseCase{{0x01, 0x02, 0x03, 0x04}, {0x04, 0x03, 0x02, 0x01}},
                                           ReverseCase{{1, 2, 3, 4, 5, 6, 7, 8}, {8, 7, 6, 5, 4, 3, 2, 1}}));

TEST(MotoIntelRev, ReversesTheLongestLength) {
    const size_t len = 65535;
    Bytes memory(len + 4, kGuard);
    // Adding i / 256 keeps the pattern from repeating every 256 bytes: index 0 holds 0 and index
    // 256 holds 1, so a byte taken from the wrong block is noticed.
    for (size_t i = 0; i < len; ++i) memory[i] = static_cast<uint8_t>(i * 7 + i / 256);
    // The reversal happens in place, so the expected bytes need a copy taken beforehand. The
    // length is odd, which leaves the middle byte, index 32767, where it was.
    const Bytes before = memory;
    MotoIntelRev(memory.data(), static_cast<uint16_t>(len));
    for (size_t i = 0; i < len; ++i) ASSERT_EQ(memory[i], before[len - 1 - i]) << "byte " << i;
    for (size_t i = len; i < memory.size(); ++i) ASSERT_EQ(memory[i], kGuard);
}

TEST(MotoIntelRev, NullBufferIsRefused) {
    MotoIntelRev(nullptr, 0);
    MotoIntelRev(nullptr, 1);
    MotoIntelRev(nullptr, 4);
}

// Both fields list bytes in memory order, which keeps the cases independent of the host's byte
// order.
struct Utf16Case {
    Bytes in;   // terminating zero unit included
    Bytes out;
};

class Utf16RevTest : public ::testing::TestWithParam<Utf16Case> {};

TEST_P(Utf16RevTest, SwapsEveryUnitBeforeTheZeroUnit) {
    const Utf16Case& c = GetParam();
    ASSERT_EQ(c.in.size() % 2, 0u);
    std::vector<uint16_t> units(c.in.size() / 2 + 2, 0xCCCC);  // guard units after the string
    // Copying into uint16_t storage gives Utf16Rev properly aligned units; the result is copied
    // back to bytes for the comparison. The two extra units account for the four 0xCC bytes added
    // to expected.
    std::memcpy(units.data(), c.in.data(), c.in.size());
    Utf16Rev(units.data());
    Bytes memory(units.size() * 2);
    std::memcpy(memory.data(), units.data(), memory.size());
    Bytes expected = c.out;
    expected.insert(expected.end(), 4, 0xCC);
    EXPECT_EQ(memory, expected);
}

// The lone terminator is the empty string and stays zero. The leading FF FE is swapped like any
// other unit and remains in the text.
INSTANTIATE_TEST_SUITE_P(
    Values, Utf16RevTest,
    ::testing::Values(Utf16Case{{0x41, 0x00, 0x42, 0x00, 0x00, 0x00}, {0x00, 0x41, 0x00, 0x42, 0x00, 0x00}},
                      // Two units counted before swapping: 0x0100 becomes 0x0001 but does not end the string.
                      Utf16Case{{0x01, 0x00, 0x00, 0x01, 0x00, 0x00}, {0x00, 0x01, 0x01, 0x00, 0x00, 0x00}},
                      Utf16Case{{0x00, 0x00}, {0x00, 0x00}},
                      Utf16Case{{0xFF, 0xFE, 0x34, 0x12, 0x00, 0x00}, {0xFE, 0xFF, 0x12, 0x34, 0x00, 0x00}}));

TEST(Utf16Rev, NullTextIsRefused) { Utf16Rev(nullptr); }

}  // namespace
