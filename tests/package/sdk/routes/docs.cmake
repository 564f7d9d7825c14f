# Route: every code block of the README, CONTRIBUTING.md and docs/ is compiled, run
# or marked as not run (scripts/doc-examples.py, CONTRIBUTING.md says how), one test
# per Markdown file, against the native install and the unpacked ZIPs. A file whose
# blocks run in the repository itself (in=.) builds and packs the presets there, so
# those files run one at a time, and never beside a preset's build. The native
# blocks that use a package run once more against the source package as a
# distribution builds it (docs/distribution/FILE), with its multiarch library folder.
if(NOT CMAKE_SCRIPT_MODE_FILE)
  file(GLOB _docs RELATIVE ${ORN_SDK_SOURCE} CONFIGURE_DEPENDS ${ORN_SDK_SOURCE}/docs/*.md)
  foreach(_doc README.md CONTRIBUTING.md ${_docs})
    file(STRINGS ${ORN_SDK_SOURCE}/${_doc} _native REGEX "^ *```[a-z]+ (run|compile)=([a-z0-9]+,)*posix")
    list(FILTER _native EXCLUDE REGEX " in=(\\.|source)( |$)")
    if(_native)
      orn_sdk_test(docs/distribution/${_doc} FIXTURES distribution ARGS DOC=${_doc} PREFIX=distribution
                   TIMEOUT 1800)
    endif()
    file(STRINGS ${ORN_SDK_SOURCE}/${_doc} _in_repository REGEX "^ *```.* in=\\.( |$)")
    set(_lock "")
    set(_presets "")
    if(_in_repository)
      set(_lock LOCK presets)
      foreach(_preset native-debug native-release native-deb mingw32-debug mingw32-release)
        list(APPEND _presets preset-${_preset})
      endforeach()
    endif()
    orn_sdk_test(docs/${_doc} FIXTURES install-native archive-win32 archive-win64 ${_presets} WINE ${_lock}
                 ARGS DOC=${_doc} TIMEOUT 1800)
  endforeach()
  return()
endif()

cmake_minimum_required(VERSION 3.25)
include(${ORN_SDK_CONTEXT})
orn_fresh(${ORN_SCRATCH})
if(PREFIX STREQUAL "distribution")
  set(_packages --posix ${ORN_DISTRIBUTION_ROOT}/usr --no-repository)
else()
  orn_unpacked(win32 _win32)
  orn_unpacked(win64 _win64)
  set(_packages --posix ${ORN_INSTALL}/native --win32 ${_win32} --win64 ${_win64})
endif()
orn_run(/usr/bin/python3 ${ORN_SOURCE}/scripts/doc-examples.py ${_packages} --work ${ORN_SCRATCH} ${DOC}
        WORKING_DIRECTORY ${ORN_SOURCE} OUTPUT _out RESULT _rc)
message("${_out}")
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "${DOC}: an example failed (above)")
endif()
