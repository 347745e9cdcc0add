// Byte order and sync-safe integers: the utilities exported to hosts, and
// the decoding helpers the readers use for every integer they take from a
// file. Integers are built from bytes by shifts, so the host's own byte order
// never matters.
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

uint16_t LoadU16(const uint8_t* b, ByteOrder order) noexcept {
    return order == ByteOrder::Big ? static_cast<uint16_t>(b[0] << 8 | b[1])
                                   : static_cast<uint16_t>(b[1] << 8 | b[0]);
}

uint32_t LoadU32(const uint8_t* b, ByteOrder order) noexcept {
    if (order == ByteOrder::Big) {
        return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | uint32_t{b[3]};
    }
    return uint32_t{b[3]} << 24 | uint32_t{b[2]} << 16 | uint32_t{b[1]} << 8 | uint32_t{b[0]};
}

uint64_t LoadU64(const uint8_t* b, ByteOrder order) noexcept {
    const uint64_t first = LoadU32(b, order);
    const uint64_t second = LoadU32(b + 4, order);
    return order == ByteOrder::Big ? (first << 32 | second) : (second << 32 | first);
}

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
