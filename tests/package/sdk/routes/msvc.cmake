# Route: a host built with Microsoft-style tools (clang for the MSVC target and
# lld-link, no C run-time) links the shipped MSVC-style import library of each DLL
# and runs under Wine (examples/consumer/msvc_host.c: exit status 7 when the
# library answered as it should).
if(NOT CMAKE_SCRIPT_MODE_FILE)
  foreach(_bits 32 64)
    foreach(_letter D R)
      orn_sdk_test(msvc/Ornlib${_letter}${_bits}.lib FIXTURES archive-win${_bits} WINE ARGS BITS=${_bits} LETTER=${_letter})
    endforeach()
  endforeach()
  return()
endif()

cmake_minimum_required(VERSION 3.25)
include(${ORN_SDK_CONTEXT})
orn_unpacked(win${BITS} _prefix)
orn_msvc_host(${ORN_SCRATCH} ${BITS} ${_prefix}/include ${_prefix}/lib/Ornlib${LETTER}${BITS}.lib
              ${_prefix}/bin/Ornlib${LETTER}${BITS}.dll)
orn_done()
