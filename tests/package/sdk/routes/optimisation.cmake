# Route: the library builds at the optimisation levels between the presets' -O0
# and -O2 that a packager, or a user chasing a problem, picks for GCC: -O1 and
# -Og, where GCC decides its inlining otherwise (the library alone, from the
# checked-out tree, without the build type's own flags).
if(NOT CMAKE_SCRIPT_MODE_FILE)
  foreach(_level O1 Og)
    orn_sdk_test(optimisation/gcc-${_level} ARGS LEVEL=-${_level})
  endforeach()
  return()
endif()

cmake_minimum_required(VERSION 3.25)
include(${ORN_SDK_CONTEXT})
set(_build ${ORN_SCRATCH})
orn_fresh(${_build})
orn_run(${CMAKE_COMMAND} -S ${ORN_SOURCE} -B ${_build} -G Ninja -DCMAKE_BUILD_TYPE=None
        -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_FLAGS=${LEVEL} -DCMAKE_CXX_FLAGS=${LEVEL}
        -DORNLIB_BUILD_TOOLS=OFF -DORNLIB_BUILD_EXAMPLES=OFF -DORNLIB_BUILD_TESTS=OFF
        -DORNLIB_BUILD_BENCHMARKS=OFF -DORNLIB_INSTALL=OFF -DORNLIB_PACKAGE=OFF)
orn_run(${CMAKE_COMMAND} --build ${_build} -j ${ORN_JOBS} --target Ornlib)
if(NOT EXISTS ${_build}/bin/libOrnlibR.so.${ORN_VERSION})
  orn_fail("no bin/libOrnlibR.so.${ORN_VERSION} in the build at ${LEVEL}")
endif()
orn_done()
