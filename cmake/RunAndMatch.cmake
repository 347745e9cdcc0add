# cmake -DZARVO_PATTERN_FILE=FILE -DZARVO_EXIT=STATUS -P RunAndMatch.cmake -- PROGRAM ARGS...
#
# Runs the program, shows its output, and fails unless the output (standard
# output and standard error together) matches the regular expression in FILE
# and the program exited with STATUS. See OutputTest.cmake.
cmake_minimum_required(VERSION 3.16)
set(command)
set(seen_separator FALSE)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE 1 ${last})
  if(seen_separator)
    # An argument's own ';' stays in it, not splitting it in two.
    string(REPLACE ";" "\\;" argument "${CMAKE_ARGV${i}}")
    list(APPEND command "${argument}")
  elseif("${CMAKE_ARGV${i}}" STREQUAL "--")
    set(seen_separator TRUE)
  endif()
endforeach()
if(NOT command OR NOT DEFINED ZARVO_PATTERN_FILE OR NOT DEFINED ZARVO_EXIT)
  message(FATAL_ERROR "usage: cmake -DZARVO_PATTERN_FILE=FILE -DZARVO_EXIT=STATUS -P RunAndMatch.cmake -- PROGRAM ARGS...")
endif()
file(READ ${ZARVO_PATTERN_FILE} pattern)

# The same variable for both streams: the output in the order it came.
execute_process(COMMAND ${command} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
message("${output}")

set(faults)
if(NOT "${status}" STREQUAL "${ZARVO_EXIT}")
  list(APPEND faults "it exited with ${status}, not ${ZARVO_EXIT}")
endif()
if(NOT output MATCHES "${pattern}")
  list(APPEND faults "its output does not match ${ZARVO_PATTERN_FILE}")
endif()
if(faults)
  string(JOIN "; and " faults ${faults})
  message(FATAL_ERROR "FAILED: ${faults}")
endif()
