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

// Appends an 8-bit text from a file: as it stands where it is valid UTF-8,
// else as Latin-1.
void AppendFileTextAsUtf8(const uint8_t* bytes, size_t size, std::string& out);

}  // namespace zarvo
