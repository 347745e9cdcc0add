// Result messages: a fixed English text for each result code.
#include <algorithm>
#include <cstring>

#include "Internal.h"

namespace {

// Turns a result code into its text by a table lookup, then copies that text into the caller's own
// buffer.
constexpr zarvo::CodeText kMessages[] = {
    {ZARVO_ERROR, "Unknow error."},
    {ZARVO_NO_FILE, "Could not find the file."},
    {ZARVO_NOT_JPEG, "The file is not a JPEG file."},
    {ZARVO_NO_EXIF, "The JPEG file isn't contain Exif infomation."},
    {ZARVO_BAD_EXIF_HEADER, "The Exif headInfo error."},
};

// "" for 0 and every unknown code.
const char* MessageOf(int32_t code) { return zarvo::TextOfCode(kMessages, code); }

}  // namespace

extern "C" ZARVO_API void ZARVO_CALL ErrCodeToString(int32_t code, char* buffer, int32_t size) {
    // A negative size must stop here: cast to size_t below, it would become huge and no longer
    // limit the copy.
    if (size <= 0 || buffer == nullptr) return;
    const char* text = MessageOf(code);
    // Counts the closing zero too: "Could not find the file." takes 25 bytes, and a larger buffer
    // keeps its remaining bytes unchanged.
    const size_t withTerminator = std::strlen(text) + 1;
    std::memcpy(buffer, text, std::min(static_cast<size_t>(size), withTerminator));
}
