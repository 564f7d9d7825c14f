# Route: the debug and the release library of one platform loaded and unloaded
# together in one process, a thousand times, the first loaded unloaded first, as
# the presets built them: the cycling host of the release build's tests
# (tests/host/plugin_cycle_host.c natively, win_plugin_cycle_test under Wine) given
# both libraries. Every load must succeed, and each cycle keep less than 1 KiB of
# the heap.
if(NOT CMAKE_SCRIPT_MODE_FILE)
  orn_sdk_test(plugin/debug-and-release/native FIXTURES preset-native-debug preset-native-release
    ARGS PLATFORM=native)
  orn_sdk_test(plugin/debug-and-release/win32 FIXTURES preset-mingw32-debug preset-mingw32-release WINE
    ARGS PLATFORM=win32)
  return()
endif()

cmake_minimum_required(VERSION 3.25)
include(${ORN_SDK_CONTEXT})
orn_fresh(${ORN_SCRATCH})
if(PLATFORM STREQUAL "native")
  orn_library_file(native D _debug)
  orn_library_file(native R _release)
  orn_run(${ORN_PRESETS}/native-release/bin/plugin_cycle_host ${ORN_SCRATCH}
          ${ORN_PRESETS}/native-debug/bin/${_debug} ${ORN_PRESETS}/native-release/bin/${_release} OUTPUT _out RESULT _rc)
  set(_want "plugin_cycle_host: 0 cases failed")
else()
  # Wine takes the paths as Windows paths, on its drive Z: for the root.
  set(_pair "")
  foreach(_preset_letter mingw32-debug:D mingw32-release:R)
    string(REPLACE ":" ";" _parts ${_preset_letter})
    list(GET _parts 0 _preset)
    list(GET _parts 1 _letter)
    orn_library_file(win32 ${_letter} _dll)
    string(REPLACE "/" "\\" _path "Z:${ORN_PRESETS}/${_preset}/bin/${_dll}")
    list(APPEND _pair "${_path}")
  endforeach()
  list(JOIN _pair "|" _pair)
  orn_run(${ORN_WINE} ${ORN_PRESETS}/mingw32-release/bin/win_plugin_cycle_test.exe
          WORKING_DIRECTORY ${ORN_PRESETS}/mingw32-release/bin ENV "ORN_CYCLE_LIBRARIES=${_pair}" OUTPUT _out RESULT _rc)
  set(_want "[  PASSED  ] 2 tests.")
endif()
message("${_out}")
string(FIND "${_out}" "${_want}" _at)
if(NOT _rc EQUAL 0 OR _at LESS 0)
  orn_fail("the ${PLATFORM} host ended with ${_rc}, without \"${_want}\"")
endif()
orn_done()
