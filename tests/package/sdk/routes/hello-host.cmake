# Route: examples/hello_host.cpp, the host that loads the library at run time, built
# with nothing but what a package gives and run: natively with the headers of the
# Debian development package and the runtime package alone, whose library it opens
# by its soname; with MinGW-w64 against each unpacked ZIP, beside the release DLL,
# under Wine.
if(NOT CMAKE_SCRIPT_MODE_FILE)
  orn_sdk_test(hello-host/debian FIXTURES debian ARGS PLATFORM=native)
  foreach(_platform win32 win64)
    orn_sdk_test(hello-host/${_platform} FIXTURES archive-${_platform} WINE ARGS PLATFORM=${_platform})
  endforeach()
  return()
endif()

cmake_minimum_required(VERSION 3.25)
include(${ORN_SDK_CONTEXT})
set(_dir ${ORN_SCRATCH})
orn_fresh(${_dir})
set(_example ${ORN_SOURCE}/examples)
file(COPY ${_example}/messages.txt DESTINATION ${_dir})
set(_flags -std=c++17 -Wall -Wextra -Werror)
if(PLATFORM STREQUAL "native")
  orn_run(dpkg-deb --extract ${ORN_DEBS}/libornlibr${ORN_MAJOR}_${ORN_VERSION}_${ORN_DEB_ARCH}.deb ${_dir}/runtime)
  orn_run(c++ ${_flags} -I${ORN_DEBROOT}/usr/include ${_example}/hello_host.cpp -o hello_host -ldl
          WORKING_DIRECTORY ${_dir})
  orn_run(./hello_host WORKING_DIRECTORY ${_dir} OUTPUT _out STDOUT
          ENV LD_LIBRARY_PATH=${_dir}/runtime/usr/lib/${ORN_MULTIARCH})
else()
  string(REGEX REPLACE "^win" "" _bits ${PLATFORM})
  orn_mingw_triple(${_bits} _triple)
  orn_unpacked(${PLATFORM} _prefix)
  orn_run(${_triple}-g++-posix ${_flags} -municode -I${_prefix}/include ${_example}/hello_host.cpp -o hello_host.exe
          -static WORKING_DIRECTORY ${_dir})
  file(COPY ${_prefix}/bin/OrnlibR${_bits}.dll DESTINATION ${_dir})
  orn_run(${ORN_WINE} ./hello_host.exe WORKING_DIRECTORY ${_dir} OUTPUT _out STDOUT)
  string(REPLACE "\r" "" _out "${_out}")
endif()
# The example file stops at a number out of order, on purpose.
foreach(_line "OrnInitLogger(0, hello_host.log) = 1" "OrnLoadMessages(messages.txt) = 0"
              "     1  Hello from the Ornlib message catalogue." "    30  Msg30")
  string(FIND "${_out}" "${_line}\n" _at)
  if(_at LESS 0)
    orn_fail("hello_host printed no line '${_line}':\n${_out}")
  endif()
endforeach()
orn_done()
