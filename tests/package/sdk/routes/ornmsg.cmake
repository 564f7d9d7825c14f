# Route: the ornmsg of each package checks examples/consumer's message file: from
# the native install (ornmsg and ornmsg-debug), the Debian package and the ZIPs
# (under Wine).
if(NOT CMAKE_SCRIPT_MODE_FILE)
  orn_sdk_test(ornmsg/native FIXTURES install-native ARGS WHERE=native PROGRAM=bin/ornmsg)
  orn_sdk_test(ornmsg/native-debug FIXTURES install-native ARGS WHERE=native PROGRAM=bin/ornmsg-debug)
  orn_sdk_test(ornmsg/debian FIXTURES debian ARGS WHERE=debian PROGRAM=usr/bin/ornmsg)
  foreach(_platform win32 win64)
    orn_sdk_test(ornmsg/${_platform} FIXTURES archive-${_platform} WINE ARGS WHERE=${_platform} PROGRAM=bin/ornmsg.exe)
  endforeach()
  return()
endif()

cmake_minimum_required(VERSION 3.25)
include(${ORN_SDK_CONTEXT})
if(WHERE STREQUAL "native")
  set(_program ${ORN_INSTALL}/native/${PROGRAM})
  set(_runner "")
elseif(WHERE STREQUAL "debian")
  set(_program ${ORN_DEBROOT}/${PROGRAM})
  set(_runner "")
else()
  orn_unpacked(${WHERE} _prefix)
  set(_program ${_prefix}/${PROGRAM})
  set(_runner ${ORN_WINE})
endif()
# Diagnostics and the summary go to standard error.
orn_run(${_runner} ${_program} check messages.txt WORKING_DIRECTORY ${ORN_SOURCE}/examples/consumer
        OUTPUT _out RESULT _rc)
string(REPLACE "\r" "" _out "${_out}")
set(_want "messages.txt:3: warning: the line does not begin with a message number; it is skipped [no-number]
messages.txt: 4 lines, 3 messages loaded, 0 errors, 1 warning
")
if(NOT _rc EQUAL 0 OR NOT _out STREQUAL _want)
  orn_fail("${_program} check messages.txt ended with ${_rc} and printed\n${_out}\ninstead of 0 and\n${_want}")
endif()
orn_done()
