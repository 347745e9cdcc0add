// The ANSI code page of non-Windows builds: Windows-1252, every byte mapped
// as Windows maps it. Bytes below 0x80 and from 0xA0 on are their own code
// points; 0x80 to 0x9F follow the table, where the five bytes that 1252
// leaves undefined map to the same code point.
#include "Platform.h"
#include "Windows1252.h"

namespace {

using zarvo::platform::kWindows1252High;

// The whole code page as one table, built at compile time, so that the
// conversion is a lookup per byte.
struct CodePageTable {
    OLECHAR units[256];
};

constexpr CodePageTable BuildTable() {
    CodePageTable table{};
    for (int byte = 0; byte < 256; ++byte) {
        table.units[byte] = byte >= 0x80 && byte < 0xA0 ? kWindows1252High[byte - 0x80] : static_cast<OLECHAR>(byte);
    }
    return table;
}

constexpr CodePageTable kWindows1252 = BuildTable();

}  // namespace

// Every byte is one code unit, so the output is as long as the input.
int MultiByteToWideChar(unsigned int codePage, uint32_t flags, const char* text, int textLength,
                        OLECHAR* wide, int wideLength) noexcept {
    if (codePage != CP_ACP || flags != 0 || text == nullptr || textLength < 0 || wideLength < 0) return 0;
    if (textLength == 0) return 0;
    if (wideLength == 0) return textLength;
    if (wide == nullptr || wideLength < textLength) return 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (int i = 0; i < textLength; ++i) wide[i] = kWindows1252.units[bytes[i]];
    return textLength;
}
