// ErrCodeToString: the message of each result code, and how much of the
// host's buffer it may write.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Zarvo.h"

namespace {

constexpr uint8_t kSentinel = 0xA5;
constexpr size_t kBufferSize = 128;

struct MessageCase {
    int32_t code;
    int32_t size;
    std::string expected;  // exactly the bytes to be written, a zero included where one belongs
};

std::ostream& operator<<(std::ostream& os, const MessageCase& c) {
    return os << "code " << c.code << ", size " << c.size;
}

class ErrCodeToStringTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(ErrCodeToStringTest, WritesTheMessageAndLeavesTheRestAlone) {
    const MessageCase& c = GetParam();
    std::vector<char> buffer(kBufferSize, static_cast<char>(kSentinel));
    ErrCodeToString(c.code, buffer.data(), c.size);

    ASSERT_LE(c.expected.size(), kBufferSize);
    EXPECT_EQ(std::string(buffer.data(), c.expected.size()), c.expected);
    for (size_t i = c.expected.size(); i < kBufferSize; ++i)
        ASSERT_EQ(static_cast<uint8_t>(buffer[i]), kSentinel) << "byte " << i << " was written";
}

const std::string kUnknown = "Unknow error.";
const std::string kNoFile = "Could not find the file.";
const std::string kNotJpeg = "The file is not a JPEG file.";
const std::string kNoExif = "The JPEG file isn't contain Exif infomation.";
const std::string kBadHeader = "The Exif headInfo error.";

std::string WithZero(const std::string& s) { return s + std::string(1, '\0'); }

INSTANTIATE_TEST_SUITE_P(
    Messages, ErrCodeToStringTest,
    ::testing::Values(
        // Every message with room to spare: message and zero, nothing more.
        MessageCase{-1, 100, WithZero(kUnknown)},
        MessageCase{1, 100, WithZero(kNoFile)},
        MessageCase{2, 100, WithZero(kNotJpeg)},
        MessageCase{3, 100, WithZero(kNoExif)},
        MessageCase{4, 100, WithZero(kBadHeader)},
        // Exactly the room for message and zero, and one byte less.
        MessageCase{3, 45, WithZero(kNoExif)},
        MessageCase{3, 44, kNoExif},
        MessageCase{1, 25, WithZero(kNoFile)},
        MessageCase{1, 24, kNoFile},
        MessageCase{-1, 14, WithZero(kUnknown)},
        MessageCase{-1, 13, kUnknown},
        // Cut short: the first size characters, no zero.
        MessageCase{4, 10, "The Exif h"},
        MessageCase{2, 1, "T"},
        MessageCase{-1, 5, "Unkno"},
        // The empty message: a single zero byte.
        MessageCase{0, 1, std::string(1, '\0')},
        MessageCase{0, 100, std::string(1, '\0')},
        MessageCase{5, 10, std::string(1, '\0')},
        MessageCase{-2, 10, std::string(1, '\0')},
        MessageCase{INT32_MAX, 10, std::string(1, '\0')},
        MessageCase{INT32_MIN, 1, std::string(1, '\0')},
        // No room: nothing written.
        MessageCase{1, 0, ""},
        MessageCase{1, -1, ""},
        MessageCase{3, INT32_MIN, ""},
        MessageCase{0, 0, ""}));

TEST(ErrCodeToString, NoRoomAcceptsANullBuffer) {
    for (int32_t code : {-1, 0, 1, 2, 3, 4, 99}) {
        ErrCodeToString(code, nullptr, 0);
        ErrCodeToString(code, nullptr, -1);
        ErrCodeToString(code, nullptr, INT32_MIN);
    }
}

TEST(ErrCodeToString, FortyFiveBytesHoldEveryMessage) {
    for (int32_t code = -3; code <= 6; ++code) {
        char buffer[45];
        std::memset(buffer, kSentinel, sizeof buffer);
        ErrCodeToString(code, buffer, static_cast<int32_t>(sizeof buffer));
        EXPECT_NE(std::memchr(buffer, '\0', sizeof buffer), nullptr) << "code " << code << " left no zero";
    }
}

}  // namespace
