# The release archive of the Windows build, Zarvo-<version>-win32.zip, made
# by the target zarvo_windows_archive
# (cmake --build BUILD_DIR --target zarvo_windows_archive):
#
#   Zarvo-<version>-win32/
#     bin/Zarvo.dll          stripped, with a link to its debug file
#     bin/Zarvo.dll.debug    the debug information
#     lib/Zarvo.lib          for MSVC's linker
#     lib/libZarvo.dll.a     for MinGW's linker
#     lib/Zarvo.def
#     include/Zarvo.h
#     bindings/              Pascal, C#, Python, the UTF-8 manifest
#     examples/              a host in C, Pascal and C#
#     README-Windows.txt
#     LICENSE                Zarvo's licence (MIT)
#     THIRD-PARTY-NOTICES.txt  the licences of what Zarvo.dll links statically
#
# It needs Zarvo.lib, so llvm-dlltool.
# win32 for the 32-bit build, win64 for the 64-bit one.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(ZARVO_ARCHIVE_NAME "Zarvo-${PROJECT_VERSION}-win64")
  set(ZARVO_WINDOWS_WIDTH "64-bit Windows (x64)")
else()
  set(ZARVO_ARCHIVE_NAME "Zarvo-${PROJECT_VERSION}-win32")
  set(ZARVO_WINDOWS_WIDTH "32-bit Windows (x86)")
endif()
set(ZARVO_ARCHIVE "${CMAKE_BINARY_DIR}/${ZARVO_ARCHIVE_NAME}.zip" CACHE INTERNAL "The Windows release archive")

if(NOT TARGET zarvo_msvc_import_library OR NOT CMAKE_OBJCOPY)
  message(STATUS "llvm-dlltool or objcopy not found: the release archive is not made")
  return()
endif()

set(stage_root "${CMAKE_BINARY_DIR}/archive")
set(stage "${stage_root}/${ZARVO_ARCHIVE_NAME}")
set(bindings
  ${PROJECT_SOURCE_DIR}/bindings/Zarvo.pas
  ${PROJECT_SOURCE_DIR}/bindings/Zarvo.cs
  ${PROJECT_SOURCE_DIR}/bindings/zarvo_ctypes.py
  ${PROJECT_SOURCE_DIR}/bindings/utf8-codepage.manifest)
set(examples
  ${PROJECT_SOURCE_DIR}/examples/host.c
  ${PROJECT_SOURCE_DIR}/examples/ListTags.pas
  ${PROJECT_SOURCE_DIR}/examples/ListTags.cs)
file(MAKE_DIRECTORY ${stage_root})
configure_file(${PROJECT_SOURCE_DIR}/cmake/README-Windows.txt.in ${CMAKE_BINARY_DIR}/README-Windows.txt @ONLY NEWLINE_STYLE CRLF)

add_custom_command(OUTPUT ${ZARVO_ARCHIVE}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/bin ${stage}/lib ${stage}/include ${stage}/bindings ${stage}/examples
  # The debug information apart; the DLL without it, pointing to it.
  COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:zarvo> ${stage}/bin/Zarvo.dll.debug
  COMMAND ${CMAKE_OBJCOPY} --strip-debug --strip-unneeded --add-gnu-debuglink=${stage}/bin/Zarvo.dll.debug
          $<TARGET_FILE:zarvo> ${stage}/bin/Zarvo.dll
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/Zarvo.lib $<TARGET_LINKER_FILE:zarvo>
          ${PROJECT_SOURCE_DIR}/src/Zarvo.def ${stage}/lib/
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/include/Zarvo.h ${stage}/include/
  COMMAND ${CMAKE_COMMAND} -E copy ${bindings} ${stage}/bindings/
  COMMAND ${CMAKE_COMMAND} -E copy ${examples} ${stage}/examples/
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/README-Windows.txt ${PROJECT_SOURCE_DIR}/LICENSE
          ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES.txt ${stage}/
  COMMAND ${CMAKE_COMMAND} -E rm -f ${ZARVO_ARCHIVE}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${ZARVO_ARCHIVE} --format=zip -- ${ZARVO_ARCHIVE_NAME}
  WORKING_DIRECTORY ${stage_root}
  DEPENDS zarvo ${CMAKE_BINARY_DIR}/Zarvo.lib ${PROJECT_SOURCE_DIR}/src/Zarvo.def ${PROJECT_SOURCE_DIR}/include/Zarvo.h
          ${bindings} ${examples} ${CMAKE_BINARY_DIR}/README-Windows.txt
          ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES.txt
  COMMENT "Making ${ZARVO_ARCHIVE_NAME}.zip")
add_custom_target(zarvo_windows_archive ALL DEPENDS ${ZARVO_ARCHIVE})
# One maker of Zarvo.lib for every target that needs it, also with Makefiles.
add_dependencies(zarvo_windows_archive zarvo_msvc_import_library)
