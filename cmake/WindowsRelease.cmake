# Makes the Windows release archive, Zarvo-<version>-windows.zip, from a
# 32-bit and a 64-bit build, each built with its stage (the default build,
# or --target zarvo_windows_stage; see cmake/WindowsStage.cmake):
#
#   cmake -DZARVO_X86_BUILD=build/windows -DZARVO_X64_BUILD=build/windows64
#         [-DZARVO_ARCHIVE_DIR=DIR] -P cmake/WindowsRelease.cmake
#
# The archive goes to DIR (default: the current directory):
#
#   Zarvo-<version>/
#     x86/bin/  x86/lib/     the 32-bit DLL, its debug file, Zarvo.lib,
#     x64/bin/  x64/lib/     libZarvo.dll.a, Zarvo.def; the same for 64 bits
#     include/ bindings/ examples/ README-Windows.txt LICENSE
#     THIRD-PARTY-NOTICES.txt    shared; the two stages must agree on them
cmake_minimum_required(VERSION 3.16)

foreach(var ZARVO_X86_BUILD ZARVO_X64_BUILD)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "Set -D${var}=BUILD_DIR (see the head of cmake/WindowsRelease.cmake)")
  endif()
  get_filename_component(${var} "${${var}}" ABSOLUTE)
endforeach()
if(NOT DEFINED ZARVO_ARCHIVE_DIR)
  set(ZARVO_ARCHIVE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
endif()
get_filename_component(ZARVO_ARCHIVE_DIR "${ZARVO_ARCHIVE_DIR}" ABSOLUTE)

# The one Zarvo-<version> folder a build staged, with its width's folder.
function(zarvo_staged_folder build arch out)
  file(GLOB folders LIST_DIRECTORIES true "${build}/windows-stage/Zarvo-*")
  list(LENGTH folders count)
  if(count GREATER 1)
    message(FATAL_ERROR "${build}/windows-stage holds several versions: ${folders}")
  endif()
  if(count EQUAL 0 OR NOT IS_DIRECTORY "${folders}/${arch}/bin")
    message(FATAL_ERROR "${build} holds no staged ${arch} build: build it first "
                        "(cmake --build ${build} --target zarvo_windows_stage)")
  endif()
  set(${out} "${folders}" PARENT_SCOPE)
endfunction()

# The files of a staged folder outside the width folders, relative to it.
function(zarvo_shared_files folder out)
  file(GLOB_RECURSE files RELATIVE "${folder}" "${folder}/*")
  list(FILTER files EXCLUDE REGEX "^(x86|x64)/")
  list(SORT files)
  set(${out} "${files}" PARENT_SCOPE)
endfunction()

zarvo_staged_folder("${ZARVO_X86_BUILD}" x86 x86_folder)
zarvo_staged_folder("${ZARVO_X64_BUILD}" x64 x64_folder)
get_filename_component(top "${x86_folder}" NAME)
get_filename_component(x64_top "${x64_folder}" NAME)
if(NOT top STREQUAL x64_top)
  message(FATAL_ERROR "The builds are of different versions: ${top} and ${x64_top}")
endif()

# Both builds come from the same sources: their shared files are the same.
zarvo_shared_files("${x86_folder}" x86_shared)
zarvo_shared_files("${x64_folder}" x64_shared)
if(NOT x86_shared STREQUAL x64_shared)
  message(FATAL_ERROR "The two stages hold different shared files:\n  ${x86_shared}\n  ${x64_shared}")
endif()
foreach(file IN LISTS x86_shared)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${x86_folder}/${file}" "${x64_folder}/${file}"
                  RESULT_VARIABLE differ)
  if(differ)
    message(FATAL_ERROR "${file} differs between ${ZARVO_X86_BUILD} and ${ZARVO_X64_BUILD}: build both from the same sources")
  endif()
endforeach()

set(work "${ZARVO_ARCHIVE_DIR}/windows-release")
set(archive "${ZARVO_ARCHIVE_DIR}/${top}-windows.zip")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")
file(COPY "${x86_folder}" DESTINATION "${work}")
file(COPY "${x64_folder}/x64" DESTINATION "${work}/${top}")
file(REMOVE "${archive}")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf "${archive}" --format=zip -- "${top}"
                WORKING_DIRECTORY "${work}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "Could not write ${archive}")
endif()
file(REMOVE_RECURSE "${work}")
message(STATUS "Made ${archive}")
