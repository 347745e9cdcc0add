# Installation under the prefix:
#   include/Zarvo.h
#   lib/libzarvo.so* and lib/libzarvo.a        (Windows: bin/Zarvo.dll,
#                                               lib/libZarvo.dll.a, lib/Zarvo.lib,
#                                               lib/Zarvo.def, lib/libzarvo_static.a)
#   bin/zarvo-dump
#   share/man/man1/zarvo-dump.1, zarvo-catalogue.1
#   lib/cmake/Zarvo/                            find_package(Zarvo): Zarvo::zarvo,
#                                               Zarvo::zarvo_static
#   lib/pkgconfig/zarvo.pc                      pkg-config zarvo
# Both packages are relocatable: they find the prefix from where they lie.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ZARVO_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/Zarvo"
  CACHE STRING "Directory of the installed CMake package, under the prefix")

if(WIN32)
  # A host reads the values with the system's OLE Automation functions.
  target_link_libraries(zarvo INTERFACE oleaut32)
else()
  # libzarvo.a beside libzarvo.so, where -lzarvo -static looks for it.
  set_target_properties(zarvo_static PROPERTIES OUTPUT_NAME zarvo)
endif()

# The C++ run-time that the static library needs in a host. CMake links it
# by itself when the host's project has C++ enabled; the package adds it
# for a C-only project (see ZarvoConfig.cmake.in).
set(ZARVO_STATIC_RUNTIME "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR (CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND NOT WIN32))
  set(ZARVO_STATIC_RUNTIME "stdc++;m")
endif()

install(TARGETS zarvo zarvo_static EXPORT ZarvoTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/Zarvo.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS zarvo-dump RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The manual pages of the tools: zarvo-dump's, and zarvo-catalogue's, whose
# script the Python package installs.
install(FILES ${PROJECT_SOURCE_DIR}/docs/man/zarvo-dump.1 ${PROJECT_SOURCE_DIR}/docs/man/zarvo-catalogue.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(WIN32)
  # The module-definition file: the exports and their ordinals, for
  # toolchains that make their own import library from it.
  install(FILES ${PROJECT_SOURCE_DIR}/src/Zarvo.def DESTINATION ${CMAKE_INSTALL_LIBDIR})
  if(TARGET zarvo_msvc_import_library)
    install(FILES ${CMAKE_BINARY_DIR}/Zarvo.lib DESTINATION ${CMAKE_INSTALL_LIBDIR})
  endif()
endif()

# ---- CMake package ----
install(EXPORT ZarvoTargets
  NAMESPACE Zarvo::
  FILE ZarvoTargets.cmake
  DESTINATION ${ZARVO_INSTALL_CMAKEDIR})
configure_package_config_file(
  ${PROJECT_SOURCE_DIR}/cmake/ZarvoConfig.cmake.in
  ${PROJECT_BINARY_DIR}/ZarvoConfig.cmake
  INSTALL_DESTINATION ${ZARVO_INSTALL_CMAKEDIR})
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/ZarvoConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/ZarvoConfig.cmake
  ${PROJECT_BINARY_DIR}/ZarvoConfigVersion.cmake
  DESTINATION ${ZARVO_INSTALL_CMAKEDIR})

# ---- pkg-config ----
# The prefix is found from the .pc file's own directory, so the package
# stays valid wherever `cmake --install --prefix` puts it.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(ZARVO_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(ZARVO_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  file(RELATIVE_PATH ZARVO_PC_UP "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
  string(REGEX REPLACE "/$" "" ZARVO_PC_UP "${ZARVO_PC_UP}")
  set(ZARVO_PC_PREFIX "\${pcfiledir}/${ZARVO_PC_UP}")
  set(ZARVO_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(ZARVO_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(ZARVO_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
if(WIN32)
  set(ZARVO_PC_LIBS "-L\${libdir} -lZarvo -loleaut32")
  set(ZARVO_PC_LIBS_PRIVATE "")
else()
  set(ZARVO_PC_LIBS "-L\${libdir} -lzarvo")
  # For a static link: the library is C++ inside and uses zlib and threads.
  set(ZARVO_PC_LIBS_PRIVATE "-lz -lstdc++ -lm -pthread")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/zarvo.pc.in ${PROJECT_BINARY_DIR}/zarvo.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zarvo.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
