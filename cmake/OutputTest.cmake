# zarvo_add_output_test(NAME name EXIT status PATTERN regex
#                       [WORKING_DIRECTORY dir] COMMAND program args...)
#
# A test that runs the program and passes only when its output (standard
# output and standard error together) matches the regular expression AND it
# exits with the given status. CTest's PASS_REGULAR_EXPRESSION alone ignores
# the exit status, so a host that printed every item and then crashed would
# pass. A program that is a target of this build runs under the emulator
# (Wine) when cross-compiling, as add_test would run it.
set(ZARVO_RUN_AND_MATCH ${CMAKE_CURRENT_LIST_DIR}/RunAndMatch.cmake)

function(zarvo_add_output_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;EXIT;PATTERN;WORKING_DIRECTORY" "COMMAND")
  if(NOT arg_NAME OR "${arg_EXIT}" STREQUAL "" OR "${arg_PATTERN}" STREQUAL "" OR NOT arg_COMMAND)
    message(FATAL_ERROR "zarvo_add_output_test needs NAME, EXIT, PATTERN and COMMAND")
  endif()
  # The expression goes through a file: its line breaks, backslashes and
  # anchors reach the check byte for byte.
  set(pattern_file ${CMAKE_CURRENT_BINARY_DIR}/${arg_NAME}.pattern)
  file(WRITE ${pattern_file} "${arg_PATTERN}")
  list(GET arg_COMMAND 0 program)
  list(REMOVE_AT arg_COMMAND 0)
  set(run)
  if(TARGET ${program})
    if(CMAKE_CROSSCOMPILING)
      set(run ${CMAKE_CROSSCOMPILING_EMULATOR})
    endif()
    list(APPEND run $<TARGET_FILE:${program}>)
  else()
    set(run ${program})
  endif()
  if(arg_WORKING_DIRECTORY)
    set(where WORKING_DIRECTORY ${arg_WORKING_DIRECTORY})
  else()
    set(where)
  endif()
  add_test(NAME ${arg_NAME}
    COMMAND ${CMAKE_COMMAND} -DZARVO_PATTERN_FILE=${pattern_file} -DZARVO_EXIT=${arg_EXIT}
            -P ${ZARVO_RUN_AND_MATCH} -- ${run} ${arg_COMMAND}
    ${where})
endfunction()
