// The encodings an ID3v2 frame's content may carry, undone: unsynchronisation
// (ID3v2.3 section 5, ID3v2.4 section 6) and zlib compression.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zarvo {

// Undoes unsynchronisation: every FF 00 becomes FF. Only bytes that an
// unsynchronising writer can have produced are decoded: after every FF
// comes a byte below E0 and the bytes do not end with FF. Otherwise the
// flag was set on bytes that were never unsynchronised (some writers do
// so), and false is returned with out untouched, as mutagen reads them.
bool UndoUnsynchronisation(const uint8_t* bytes, size_t size, std::vector<uint8_t>& out);

enum class InflateOutcome {
    Inflated,    // out holds the whole inflated stream
    Damaged,     // not a complete zlib stream
    PastDeclared // the stream inflates to more than its declared size
};

// Inflates the zlib stream in bytes into out, which never grows beyond
// declaredSize bytes, nor beyond what deflate's best ratio can make of the
// input, so that a hostile size costs no more memory than the frame could
// honestly need. The caller keeps declaredSize within
// ZARVO_MAX_INFLATED_BYTES.
InflateOutcome InflateFrame(const uint8_t* bytes, size_t size, uint64_t declaredSize, std::vector<uint8_t>& out);

}  // namespace zarvo
