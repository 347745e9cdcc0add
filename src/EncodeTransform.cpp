// Byte order and sync-safe integers: the utilities exported to hosts, and
// the sync-safe decoding the ID3 reader uses (the byte-order loads are
// inline in Internal.h). Integers are built from bytes by shifts, so the
// host's own byte order never matters.
#include <cstddef>
#include <utility>

#include "Internal.h"

namespace zarvo {

namespace {

// The sync-safe utilities take integers of 2 or 4 bytes.
bool IsSyncSafeWidth(uint8_t byteLen) noexcept { return byteLen == 2 || byteLen == 4; }

// The integer of byteLen bytes at value, little-endian.
uint32_t LoadSmallInteger(const void* value, uint8_t byteLen) noexcept {
    const auto* bytes = static_cast<const uint8_t*>(value);
    return byteLen == 2 ? LoadU16(bytes, ByteOrder::Little) : LoadU32(bytes, ByteOrder::Little);
}

void StoreSmallInteger(void* value, uint8_t byteLen, uint32_t integer) noexcept {
    auto* bytes = static_cast<uint8_t*>(value);
    for (uint8_t i = 0; i < byteLen; ++i) bytes[i] = static_cast<uint8_t>(integer >> (8 * i));
}

uint32_t Spread(uint32_t a, uint8_t byteLen) noexcept {
    uint32_t r = (a & 0x7Fu) | ((a & 0x3F80u) << 1);
    if (byteLen == 4) r |= ((a & 0x1FC000u) << 2) | ((a & 0x0FE00000u) << 3);
    return r;
}

uint32_t Pack(uint32_t a, uint8_t byteLen) noexcept {
    uint32_t r = (a & 0x7Fu) | ((a & 0x7F00u) >> 1);
    if (byteLen == 4) r |= ((a & 0x7F0000u) >> 2) | ((a & 0x7F000000u) >> 3);
    return r;
}

}  // namespace

uint32_t DecodeSyncSafe32(const uint8_t* bytes) noexcept {
    return Pack(LoadU32(bytes, ByteOrder::Big), 4);
}

}  // namespace zarvo

// The exports have no result through which an error could be reported, so
// a call with bad arguments (a width other than 2 or 4, a null pointer)
// returns at once and changes nothing.
extern "C" {

ZARVO_API void ZARVO_CALL SynSafeToNormal(void* value, uint8_t byteLen) {
    if (!zarvo::IsSyncSafeWidth(byteLen) || value == nullptr) return;
    zarvo::StoreSmallInteger(value, byteLen, zarvo::Spread(zarvo::LoadSmallInteger(value, byteLen), byteLen));
}

ZARVO_API void ZARVO_CALL NormalToSynSafe(void* value, uint8_t byteLen) {
    if (!zarvo::IsSyncSafeWidth(byteLen) || value == nullptr) return;
    zarvo::StoreSmallInteger(value, byteLen, zarvo::Pack(zarvo::LoadSmallInteger(value, byteLen), byteLen));
}

ZARVO_API void ZARVO_CALL MotoIntelRev(void* buffer, uint16_t len) {
    if (buffer == nullptr) return;
    auto* bytes = static_cast<uint8_t*>(buffer);
    for (size_t i = 0, j = len; i + 1 < j; ++i, --j) std::swap(bytes[i], bytes[j - 1]);
}

ZARVO_API void ZARVO_CALL Utf16Rev(uint16_t* text) {
    if (text == nullptr) return;
    // Units are handled as bytes so that no alignment is assumed of the host's pointer.
    auto* bytes = reinterpret_cast<uint8_t*>(text);
    size_t units = 0;
    while (bytes[2 * units] != 0 || bytes[2 * units + 1] != 0) ++units;
    for (size_t i = 0; i < units; ++i) std::swap(bytes[2 * i], bytes[2 * i + 1]);
}

}  // extern "C"
