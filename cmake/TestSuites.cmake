# Registers a test program with CTest one suite at a time: each suite runs as
# one process, since starting a sanitized test program costs more than most
# of its tests. A test that moves the pointer ("OnTheXServer" in its name)
# runs as a process of its own on one of the session's pointer displays,
# which CTest hands out as resources (cmake/pointer-displays.json): no two
# such tests share a display and its one pointer.
#
# The list is read from the built program when CTest starts, as
# gtest_discover_tests does in its PRE_TEST mode, and kept until the program
# changes (or this file, the script that writes the list or the table of
# times).
#
#   pellmoor_add_test_suites(target TIMEOUT seconds ENVIRONMENT var=value...
#     LOCKS suite=resource...)
set(PELLMOOR_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/TestSuitesList.cmake)
# How long the slow suites took, so that a first run in a fresh tree starts
# them first (CTest's own record of the times exists only after a run).
set(PELLMOOR_TEST_SECONDS ${CMAKE_CURRENT_LIST_DIR}/test-seconds.txt)

function(pellmoor_add_test_suites target)
  cmake_parse_arguments(PARSE_ARGV 1 _suites "" "TIMEOUT" "ENVIRONMENT;LOCKS")
  set(_include ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake)
  set(_list ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  # Lists reach the script joined by "|": a ";" would not survive the trip.
  string(REPLACE ";" "|" _environment "${_suites_ENVIRONMENT}")
  string(REPLACE ";" "|" _locks "${_suites_LOCKS}")
  file(GENERATE OUTPUT ${_include} CONTENT
"set(_program \"$<TARGET_FILE:${target}>\")
if(NOT EXISTS \"\${_program}\")
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
  return()
endif()
if(NOT EXISTS \"${_list}\" OR \"\${_program}\" IS_NEWER_THAN \"${_list}\"
    OR \"\${CMAKE_CURRENT_LIST_FILE}\" IS_NEWER_THAN \"${_list}\"
    OR \"${PELLMOOR_TEST_SUITES_SCRIPT}\" IS_NEWER_THAN \"${_list}\"
    OR \"${PELLMOOR_TEST_SECONDS}\" IS_NEWER_THAN \"${_list}\")
  execute_process(COMMAND \"${CMAKE_COMMAND}\" -DPROGRAM=\${_program} -DTARGET=${target}
      \"-DENVIRONMENT=${_environment}\" \"-DLOCKS=${_locks}\" -DTIMEOUT=${_suites_TIMEOUT} -DOUTPUT=${_list}
      -DSECONDS=${PELLMOOR_TEST_SECONDS}
      -P \"${PELLMOOR_TEST_SUITES_SCRIPT}\"
    RESULT_VARIABLE _status)
  if(NOT _status EQUAL 0)
    add_test(${target}_NOT_LISTED ${target}_NOT_LISTED)
    return()
  endif()
endif()
include(\"${_list}\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_include})
endfunction()
