# Cross-building the 64-bit Windows Zarvo.dll on Linux with MinGW-w64.
#
#   cmake -S . -B build/windows64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake
#
# The same build as cmake/mingw-i686.cmake's with Debian's x86_64-w64-mingw32
# compilers; test executables run under Wine64 in a 64-bit prefix of their
# own.
set(ZARVO_MINGW_PREFIX x86_64-w64-mingw32 CACHE STRING "Prefix of the MinGW-w64 cross tools")
set(CMAKE_SYSTEM_PROCESSOR AMD64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-i686.cmake)
