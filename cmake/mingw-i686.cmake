# Cross-building the 32-bit Windows Zarvo.dll on Linux with MinGW-w64.
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
#
# Test executables run under Wine: ctest prefixes every test command with
# CMAKE_CROSSCOMPILING_EMULATOR.
# cmake/mingw-x86_64.cmake sets the prefix and processor of the 64-bit
# build first, then takes the rest from here.
set(CMAKE_SYSTEM_NAME Windows)
if(NOT CMAKE_SYSTEM_PROCESSOR)
  set(CMAKE_SYSTEM_PROCESSOR x86)
endif()

set(ZARVO_MINGW_PREFIX i686-w64-mingw32 CACHE STRING "Prefix of the MinGW-w64 cross tools")

# The compilers with the POSIX thread model: GoogleTest needs std::mutex and
# std::condition_variable, which the win32 thread model of GCC 12 lacks. The
# thread support (winpthread) is linked in statically like the C++ run-time.
find_program(CMAKE_C_COMPILER NAMES ${ZARVO_MINGW_PREFIX}-gcc-posix)
find_program(CMAKE_CXX_COMPILER NAMES ${ZARVO_MINGW_PREFIX}-g++-posix)
if(NOT CMAKE_C_COMPILER OR NOT CMAKE_CXX_COMPILER)
  message(FATAL_ERROR "${ZARVO_MINGW_PREFIX}-gcc-posix / -g++-posix not found (Debian: apt-get install g++-mingw-w64-i686 g++-mingw-w64-x86-64)")
endif()
find_program(CMAKE_RC_COMPILER NAMES ${ZARVO_MINGW_PREFIX}-windres)

# Headers and libraries come from the MinGW sysroot only; programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${ZARVO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under Wine, in a prefix of the build's own, quietly and
# without a display. A UTF-8 locale lets Wine map every file name to the
# Linux file system (under LC_ALL=C it can map ASCII only) and gives the
# en-US locale: ANSI code page 1252, decimal separator '.'.
# The 64-bit build's programs run under wine64, in a 64-bit prefix.
if(ZARVO_MINGW_PREFIX MATCHES "^x86_64")
  find_program(ZARVO_WINE NAMES wine64 wine)
  set(zarvo_wine_arch WINEARCH=win64)
else()
  find_program(ZARVO_WINE NAMES wine)
  set(zarvo_wine_arch)
endif()
set(ZARVO_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "Wine prefix the tests run in")
if(ZARVO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
    env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX=${ZARVO_WINEPREFIX} ${zarvo_wine_arch} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= LC_ALL=C.UTF-8
    ${ZARVO_WINE})
endif()
