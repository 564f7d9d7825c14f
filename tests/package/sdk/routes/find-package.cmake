# Route: find_package(Ornlib VERSION) against the native and the 32-bit Windows
# install: what the version file lets through (the same major version, from the
# one asked for on), and that a project of another pointer size finds nothing.
if(NOT CMAKE_SCRIPT_MODE_FILE)
  orn_sdk_test(find-package/versions FIXTURES install-native install-win32)
  return()
endif()

cmake_minimum_required(VERSION 3.25)
include(${ORN_SDK_CONTEXT})
string(REPLACE "." ";" _v "${ORN_VERSION}")
list(GET _v 0 _v1)
list(GET _v 1 _v2)
list(GET _v 2 _v3)
list(GET _v 3 _v4)
math(EXPR _v4_up "${_v4} + 1")
math(EXPR _v2_up "${_v2} + 1")
math(EXPR _v1_up "${_v1} + 1")
math(EXPR _v1_down "${_v1} - 1")
# PREFIX  VERSION  LANGUAGES  FOUND
set(_cases
  "native ${_v1}.${_v2} C 1" "native ${_v1}.0 C 1" "native ${ORN_VERSION} C 1"
  "native ${_v1}.${_v2}.${_v3}.${_v4_up} C 0" "native ${_v1}.${_v2_up} C 0" "native ${_v1_up}.0 C 0"
  "native ${_v1_down}.9 C 0"
  # A 64-bit project does not find the 32-bit package; one with no compiler does.
  "win32 ${_v1}.${_v2} C 0" "win32 ${_v1}.${_v2} NONE 1")
set(_n 0)
foreach(_case IN LISTS _cases)
  string(REPLACE " " ";" _case ${_case})
  list(GET _case 0 _prefix)
  list(GET _case 1 _version)
  list(GET _case 2 _languages)
  list(GET _case 3 _want)
  math(EXPR _n "${_n} + 1")
  set(_dir ${ORN_SCRATCH}/${_n})
  orn_fresh(${_dir})
  file(WRITE ${_dir}/CMakeLists.txt "cmake_minimum_required(VERSION 3.21)
project(FindOrnlib LANGUAGES ${_languages})
find_package(Ornlib ${_version} CONFIG QUIET PATHS \"${ORN_INSTALL}/${_prefix}\" NO_DEFAULT_PATH)
message(STATUS \"found=\${Ornlib_FOUND}\")
")
  orn_run(${CMAKE_COMMAND} -S ${_dir} -B ${_dir}/build OUTPUT _out)
  if(NOT _out MATCHES "-- found=([01]?)\n")
    orn_fail("find_package(Ornlib ${_version}) in the ${_prefix} install: no result\n${_out}")
  elseif(NOT CMAKE_MATCH_1 STREQUAL _want)
    orn_fail("find_package(Ornlib ${_version}) with ${_languages} in the ${_prefix} install: found=${CMAKE_MATCH_1}, want ${_want}")
  endif()
endforeach()
orn_done()
