// Texts for ZarvoRead's items: 8-bit texts from files, which are UTF-8 or
// Latin-1, written as UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zarvo {

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool IsValidUtf8(const uint8_t* bytes, size_t size) noexcept;

// Appends the bytes, each one a Latin-1 character, to out as UTF-8.
void AppendLatin1AsUtf8(const uint8_t* bytes, size_t size, std::string& out);

// The most bytes of UTF-8 that size bytes of an 8-bit text become.
constexpr size_t kMostUtf8BytesPerByte = 2;

// Writes an 8-bit text from a file to out, which holds
// kMostUtf8BytesPerByte * size bytes, or FileTextUtf8Length of them: as it
// stands where it is valid UTF-8, else as Latin-1. Gives the end of what
// was written.
char* WriteFileTextAsUtf8(const uint8_t* bytes, size_t size, char* out);
// The bytes WriteFileTextAsUtf8 writes for the text.
size_t FileTextUtf8Length(const uint8_t* bytes, size_t size) noexcept;

}  // namespace zarvo
