// zlib streams for the tests of compressed ID3v2 frames.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

#include <zlib.h>

namespace zarvo_test {

// bytes compressed as one zlib stream.
inline std::vector<uint8_t> Deflated(const std::vector<uint8_t>& bytes) {
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::vector<uint8_t> out(size);
    if (compress2(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), Z_BEST_COMPRESSION) != Z_OK) {
        throw std::runtime_error("Deflated: compress2 failed");
    }
    out.resize(size);
    return out;
}

}  // namespace zarvo_test
