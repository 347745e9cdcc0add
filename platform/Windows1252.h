// Windows-1252's bytes 0x80 to 0x9F as Windows maps them; bytes below 0x80
// and from 0xA0 on are their own code points. The five bytes that 1252
// leaves undefined map to the same code point. Data only: the library's
// ANSI code page on non-Windows systems (Ansi1252.cpp) and the hosts'
// decoding of 1252 text (host/DumpText.cpp) read it.
#ifndef ZARVO_PLATFORM_WINDOWS_1252_H
#define ZARVO_PLATFORM_WINDOWS_1252_H

#include <cstdint>

namespace zarvo::platform {

inline constexpr uint16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

}  // namespace zarvo::platform

#endif  // ZARVO_PLATFORM_WINDOWS_1252_H
