# Route: the ornmsg suite of the source package in a build chroot's conditions, where
# the SARIF schema that scripts/setup.sh fetches is missing (its path names no
# file): the test that needs the schema is skipped and says why, every other one
# passes, and ctest ends with success.
if(NOT CMAKE_SCRIPT_MODE_FILE)
  orn_sdk_test(clean-room/ornmsg-without-schema FIXTURES source)
  return()
endif()

cmake_minimum_required(VERSION 3.25)
include(${ORN_SDK_CONTEXT})
orn_fresh(${ORN_SCRATCH})
file(ARCHIVE_EXTRACT INPUT ${ORN_SOURCE_PACKAGE}/Ornlib-${ORN_VERSION}.tar.gz DESTINATION ${ORN_SCRATCH})
set(_build ${ORN_SCRATCH}/build)
set(_schema ${ORN_SCRATCH}/no-such-folder/sarif-2.1.0-rtm.5.json)
orn_run(${CMAKE_COMMAND} -S ${ORN_SCRATCH}/Ornlib-${ORN_VERSION} -B ${_build} -G Ninja -DBUILD_TESTING=ON
        -DORNLIB_SARIF_SCHEMA_FILE=${_schema})
orn_run(${CMAKE_COMMAND} --build ${_build} -j ${ORN_JOBS} --target ornmsg ornmsg_man catalog_probe)
orn_run(ctest --test-dir ${_build} -L ornmsg -j ${ORN_JOBS} --output-on-failure OUTPUT _out RESULT _rc)
if(NOT _rc EQUAL 0)
  orn_fail("the ornmsg suite without the schema ended with ${_rc}:\n${_out}")
endif()
if(NOT _out MATCHES "ornmsg/sarif [ .]+\\*\\*\\*Skipped")
  orn_fail("ornmsg/sarif is not reported as skipped:\n${_out}")
endif()
if(NOT _out MATCHES "100% tests passed")
  orn_fail("not every other ornmsg test passed:\n${_out}")
endif()
orn_run(ctest --test-dir ${_build} -R "^ornmsg/sarif$" -V OUTPUT _sarif)
if(NOT _sarif MATCHES "skip SARIF log: the SARIF 2\\.1\\.0 schema is not at [^\n]*no-such-folder")
  orn_fail("ornmsg/sarif does not say why it was skipped:\n${_sarif}")
endif()
orn_done()
