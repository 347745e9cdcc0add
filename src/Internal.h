// What every module of the library shares: the error it raises, the decoding
// of the integers it takes from a file, and the enumeration call each
// enumerator runs its reader in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "Zarvo.h"

namespace zarvo {

// Every failure inside an enumeration is raised as this (or as whatever the
// C++ run-time or a host's callback throws) and contained by RunEnumeration.
// An Error of the system's (a file that cannot be opened or read) carries
// the system's error number, which the seven exports leave behind as the
// thread's last error.
class Error : public std::runtime_error {
public:
    explicit Error(const char* message, int32_t systemError = 0) : std::runtime_error(message), systemError_(systemError) {}
    int32_t SystemError() const noexcept { return systemError_; }

private:
    int32_t systemError_;
};

[[noreturn]] void Fail(const char* message, int32_t systemError = 0);

// ---- Messages ----

// A fixed English text of a result code.
struct CodeText {
    int32_t code;
    const char* text;
};

// The text of code in table; "" for a code the table lacks.
template <size_t N>
const char* TextOfCode(const CodeText (&table)[N], int32_t code) noexcept {
    for (const CodeText& entry : table) {
        if (entry.code == code) return entry.text;
    }
    return "";
}

// ---- Byte order ----

// Integers are built from bytes by shifts, so only the file's byte order is
// a parameter and the host's never matters.
enum class ByteOrder { Little, Big };

// Inline: the value-text writer decodes every element of a list with them.
inline uint16_t LoadU16(const uint8_t* b, ByteOrder order) noexcept {
    return order == ByteOrder::Big ? static_cast<uint16_t>(b[0] << 8 | b[1])
                                   : static_cast<uint16_t>(b[1] << 8 | b[0]);
}

inline uint32_t LoadU32(const uint8_t* b, ByteOrder order) noexcept {
    if (order == ByteOrder::Big) {
        return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | uint32_t{b[3]};
    }
    return uint32_t{b[3]} << 24 | uint32_t{b[2]} << 16 | uint32_t{b[1]} << 8 | uint32_t{b[0]};
}

inline uint64_t LoadU64(const uint8_t* b, ByteOrder order) noexcept {
    const uint64_t first = LoadU32(b, order);
    const uint64_t second = LoadU32(b + 4, order);
    return order == ByteOrder::Big ? (first << 32 | second) : (second << 32 | first);
}

// The 28-bit value of four big-endian sync-safe bytes (top bits ignored).
uint32_t DecodeSyncSafe32(const uint8_t* bytes) noexcept;

// ---- The enumeration call ----

class FileReader;
struct Host;

// What an enumerator does with the open file, delivering to the host.
using ReaderBody = EnumResult (*)(FileReader& file, const Host& host);

// The enumeration call both enumerators share: existence test
// (ZARVO_NO_FILE), open, the reader's body, close on every path; any error
// from the open on, whatever raised it, gives ZARVO_ERROR.
EnumResult RunEnumeration(const char* fileName, const Host& host, ReaderBody body) noexcept;

}  // namespace zarvo
