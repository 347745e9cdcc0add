// What every module of the library shares: the error it raises, the decoding
// of the integers it takes from a file, and the frame each enumerator runs
// its reader in.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "Zarvo.h"

namespace zarvo {

// Every failure inside an enumeration is raised as this (or as whatever the
// C++ run-time or a host's callback throws) and contained by RunEnumeration.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void Fail(const char* message);

// ---- Byte order ----

// Integers are built from bytes by shifts, so only the file's byte order is
// a parameter and the host's never matters.
enum class ByteOrder { Little, Big };

uint16_t LoadU16(const uint8_t* bytes, ByteOrder order) noexcept;
uint32_t LoadU32(const uint8_t* bytes, ByteOrder order) noexcept;
uint64_t LoadU64(const uint8_t* bytes, ByteOrder order) noexcept;

// The 28-bit value of four big-endian sync-safe bytes (top bits ignored).
uint32_t DecodeSyncSafe32(const uint8_t* bytes) noexcept;

// ---- The enumeration frame ----

class FileReader;
struct Host;

// What an enumerator does with the open file, delivering to the host.
using ReaderBody = EnumResult (*)(FileReader& file, const Host& host);

// The frame both enumerators share: existence test (ZARVO_NO_FILE), open,
// the reader's body, close on every path; any error from the open on,
// whatever raised it, gives ZARVO_ERROR.
EnumResult RunEnumeration(const char* fileName, const Host& host, ReaderBody body) noexcept;

}  // namespace zarvo
