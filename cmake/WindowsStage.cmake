# This width's part of the Windows release archive, staged by the target
# zarvo_windows_stage (part of the default build) in
# BUILD_DIR/windows-stage/Zarvo-<version>/:
#
#   x86/ or x64/             this build's width
#     bin/Zarvo.dll          stripped, with a link to its debug file
#     bin/Zarvo.dll.debug    the debug information
#     lib/Zarvo.lib          for MSVC's linker
#     lib/libZarvo.dll.a     for MinGW's linker
#     lib/Zarvo.def
#   include/Zarvo.h          the files both widths share:
#   bindings/                Pascal, C#, Python, the UTF-8 manifest
#   examples/                a host in C, Pascal and C#
#   README-Windows.txt
#   LICENSE                  Zarvo's licence (MIT)
#   THIRD-PARTY-NOTICES.txt  the licences of what Zarvo.dll links statically
#
# cmake/WindowsRelease.cmake puts the stages of a 32-bit and a 64-bit build
# together into Zarvo-<version>-windows.zip. It needs Zarvo.lib, so
# llvm-dlltool.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(ZARVO_WINDOWS_ARCH x64)
else()
  set(ZARVO_WINDOWS_ARCH x86)
endif()

if(NOT TARGET zarvo_msvc_import_library OR NOT CMAKE_OBJCOPY)
  message(STATUS "llvm-dlltool or objcopy not found: the release archive's files are not staged")
  return()
endif()

set(stage "${CMAKE_BINARY_DIR}/windows-stage/Zarvo-${PROJECT_VERSION}")
set(arch_stage "${stage}/${ZARVO_WINDOWS_ARCH}")
set(stamp "${CMAKE_BINARY_DIR}/windows-stage.stamp")
set(bindings
  ${PROJECT_SOURCE_DIR}/bindings/Zarvo.pas
  ${PROJECT_SOURCE_DIR}/bindings/Zarvo.cs
  ${PROJECT_SOURCE_DIR}/bindings/zarvo_ctypes.py
  ${PROJECT_SOURCE_DIR}/bindings/utf8-codepage.manifest)
set(examples
  ${PROJECT_SOURCE_DIR}/examples/host.c
  ${PROJECT_SOURCE_DIR}/examples/ListTags.pas
  ${PROJECT_SOURCE_DIR}/examples/ListTags.cs)
configure_file(${PROJECT_SOURCE_DIR}/cmake/README-Windows.txt.in ${CMAKE_BINARY_DIR}/README-Windows.txt @ONLY NEWLINE_STYLE CRLF)

add_custom_command(OUTPUT ${stamp}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${arch_stage}/bin ${arch_stage}/lib ${stage}/include ${stage}/bindings ${stage}/examples
  # The debug information apart; the DLL without it, pointing to it.
  COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:zarvo> ${arch_stage}/bin/Zarvo.dll.debug
  COMMAND ${CMAKE_OBJCOPY} --strip-debug --strip-unneeded --add-gnu-debuglink=${arch_stage}/bin/Zarvo.dll.debug
          $<TARGET_FILE:zarvo> ${arch_stage}/bin/Zarvo.dll
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/Zarvo.lib $<TARGET_LINKER_FILE:zarvo>
          ${PROJECT_SOURCE_DIR}/src/Zarvo.def ${arch_stage}/lib/
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/include/Zarvo.h ${stage}/include/
  COMMAND ${CMAKE_COMMAND} -E copy ${bindings} ${stage}/bindings/
  COMMAND ${CMAKE_COMMAND} -E copy ${examples} ${stage}/examples/
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/README-Windows.txt ${PROJECT_SOURCE_DIR}/LICENSE
          ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES.txt ${stage}/
  COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
  DEPENDS zarvo ${CMAKE_BINARY_DIR}/Zarvo.lib ${PROJECT_SOURCE_DIR}/src/Zarvo.def ${PROJECT_SOURCE_DIR}/include/Zarvo.h
          ${bindings} ${examples} ${CMAKE_BINARY_DIR}/README-Windows.txt
          ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES.txt
  COMMENT "Staging the ${ZARVO_WINDOWS_ARCH} part of the Windows release archive")
add_custom_target(zarvo_windows_stage ALL DEPENDS ${stamp})
# One maker of Zarvo.lib for every target that needs it, also with Makefiles.
add_dependencies(zarvo_windows_stage zarvo_msvc_import_library)
