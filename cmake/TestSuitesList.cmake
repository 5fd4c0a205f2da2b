# Run by CTest through cmake -P (see TestSuites.cmake): lists PROGRAM's tests
# and writes OUTPUT, which adds one CTest test per suite and one per pointer
# test (ENVIRONMENT and LOCKS as for pellmoor_add_test_suites). TIMEOUT is the limit of a suite of one test; each further test adds a
# minute, up to half an hour. A skipped test passes its suite: a skip that may
# not happen fails its test instead (tests/TestSupport/Skips.h).
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" ENVIRONMENT "${ENVIRONMENT}")
string(REPLACE "|" ";" LOCKS "${LOCKS}")

# SECONDS: "seconds name" a line, the time a suite or pointer test took. CTest
# starts the costliest first; without a time, a suite's cost is its number of
# tests, which put suites of one long test last, to finish alone at the end.
if(EXISTS "${SECONDS}")
  file(STRINGS "${SECONDS}" _timed REGEX "^[0-9]+ ")
  foreach(_line IN LISTS _timed)
    if(_line MATCHES "^([0-9]+) (.+)$")
      set("_seconds_${CMAKE_MATCH_2}" ${CMAKE_MATCH_1})
    endif()
  endforeach()
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E env ${ENVIRONMENT} ${PROGRAM} --gtest_list_tests
  OUTPUT_VARIABLE _listing ERROR_VARIABLE _errors RESULT_VARIABLE _status TIMEOUT 120)
if(NOT _status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${_status}):\n${_listing}\n${_errors}")
endif()

set(_suites)
string(REPLACE "\n" ";" _lines "${_listing}")
foreach(_line IN LISTS _lines)
  # "Suite." or "Instance/Suite/0.  # TypeParam = int"; tests are indented.
  string(REGEX REPLACE "  *#.*$" "" _line "${_line}")
  if(_line MATCHES "^([^ ].*)\\.$")
    set(_suite ${CMAKE_MATCH_1})
    list(APPEND _suites ${_suite})
    set(_count_${_suite} 0)
    set(_pointer_${_suite})
  elseif(_line MATCHES "^  ([^ ]+)$" AND DEFINED _suite)
    set(_test ${CMAKE_MATCH_1})
    if(_test MATCHES "^DISABLED_" OR _suite MATCHES "^DISABLED_")
      continue()
    endif()
    if(_test MATCHES "OnTheXServer")
      list(APPEND _pointer_${_suite} ${_test})
    else()
      math(EXPR _count_${_suite} "${_count_${_suite}} + 1")
    endif()
  endif()
endforeach()

set(_script "")
# A pointer test runs on the pointer display CTest gives it (its resource
# group names the display's id: "id:1,slots:1"), or on the session's display
# when CTest runs without the displays' resource file; and in a desktop
# session of its own, so that its screen reader, calendar store and keyring
# are its own too, whatever the other displays run.
set(_on_pointer_display [===[/bin/sh -c [==[id=${CTEST_RESOURCE_GROUP_0_DISPLAYS#id:}; eval "PELLMOOR_SESSION_DISPLAY=\${PELLMOOR_POINTER_DISPLAY_${id%%,*}:-\$DISPLAY}"; export PELLMOOR_SESSION_DISPLAY; exec bash "$PELLMOOR_SOURCE_DIR/scripts/with-session.sh" "$0" "$@"]==]]===])
function(_add name filter count launcher labels)
  math(EXPR _limit "${TIMEOUT} + 60 * (${count} - 1)")
  if(_limit GREATER 1800)
    set(_limit 1800)
  endif()
  string(APPEND _script "add_test([==[${name}]==] ${launcher} [==[${PROGRAM}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES TIMEOUT ${_limit} ENVIRONMENT [==[${ENVIRONMENT}]==] ${labels})\n")
  set(_script "${_script}" PARENT_SCOPE)
endfunction()
# LOCKS: "suite=resource" for suites that must not run beside others holding
# the same resource.
foreach(_lock IN LISTS LOCKS)
  if(_lock MATCHES "^([^=]+)=(.+)$")
    set(_lock_${CMAKE_MATCH_1} "RESOURCE_LOCK ${CMAKE_MATCH_2}")
  endif()
endforeach()
foreach(_suite IN LISTS _suites)
  if(_count_${_suite} GREATER 0)
    set(_cost ${_count_${_suite}})
    if(DEFINED "_seconds_${_suite}")
      set(_cost ${_seconds_${_suite}})
    endif()
    set(_properties "LABELS suite COST ${_cost} ${_lock_${_suite}}")
    if(_pointer_${_suite})
      _add(${_suite} "${_suite}.*-${_suite}.*OnTheXServer*" ${_count_${_suite}} "" "${_properties}")
    else()
      _add(${_suite} "${_suite}.*" ${_count_${_suite}} "" "${_properties}")
    endif()
  endif()
  foreach(_test IN LISTS _pointer_${_suite})
    # First in line, the longest first: they run a few at a time, one on each
    # pointer display, so a late start would make the whole run wait for them.
    set(_cost 1000)
    if(DEFINED "_seconds_${_suite}.${_test}")
      math(EXPR _cost "1000 + ${_seconds_${_suite}.${_test}}")
    endif()
    _add(${_suite}.${_test} "${_suite}.${_test}" 1 "${_on_pointer_display}" "LABELS pointer RESOURCE_GROUPS displays:1 COST ${_cost}")
  endforeach()
endforeach()
file(WRITE ${OUTPUT} "${_script}")
