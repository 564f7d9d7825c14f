# Route: Ornlib built inside another project (tests/package/in-tree, whose own
# checks end its configuration when Ornlib brings more than the library), and
# examples/consumer's program built there: with add_subdirectory for 32-bit Windows
# (run under Wine) and natively with a build type of the project's own, and with
# FetchContent from the repository's checked-out commit, with ornmsg and install
# rules switched on; that project installed into custom GNU folders, where CMake
# and pkg-config still find the package.
if(NOT CMAKE_SCRIPT_MODE_FILE)
  orn_sdk_build_and_test(in-tree/add_subdirectory/win32 ${ORN_SDK_SOURCE}/tests/package/in-tree CONFIG Release
    OPTIONS -DCMAKE_TOOLCHAIN_FILE=${ORN_SDK_SOURCE}/cmake/mingw32.cmake -DORNLIB_SOURCE_DIR=${ORN_SDK_SOURCE}
    CHECK CASE=add_subdirectory PLATFORM=win32 WINE)
  orn_sdk_build_and_test(in-tree/add_subdirectory/native-Coverage ${ORN_SDK_SOURCE}/tests/package/in-tree
    CONFIG Coverage OPTIONS -DORNLIB_SOURCE_DIR=${ORN_SDK_SOURCE} CHECK CASE=add_subdirectory PLATFORM=native)
  orn_sdk_test(in-tree/fetchcontent/native SETUP in-tree-fetchcontent ARGS CASE=fetchcontent)
  orn_sdk_test(in-tree/custom-dirs FIXTURES in-tree-fetchcontent ARGS CASE=custom-dirs)
  return()
endif()

cmake_minimum_required(VERSION 3.25)
include(${ORN_SDK_CONTEXT})
set(_fetched ${ORN_WORK}/routes/in-tree/fetchcontent/native)
if(CASE STREQUAL "add_subdirectory")
  # Run after the build, in the build folder.
  orn_library_file(${PLATFORM} R _library)
  orn_run_consumer(${ORN_BUILD} ${_library} ${PLATFORM})

elseif(CASE STREQUAL "fetchcontent")
  # FetchContent clones the committed tree.
  orn_run(git -C ${ORN_SOURCE} rev-parse HEAD OUTPUT _commit)
  string(STRIP "${_commit}" _commit)
  orn_fresh(${_fetched})
  orn_run(${CMAKE_COMMAND} -S ${ORN_SOURCE}/tests/package/in-tree -B ${_fetched} -G Ninja -DCMAKE_BUILD_TYPE=Release
          -DORNLIB_GIT_REPOSITORY=${ORN_SOURCE} -DORNLIB_GIT_TAG=${_commit} -DORNLIB_BUILD_TOOLS=ON -DEXPECT_TOOLS=ON
          -DORNLIB_INSTALL=ON -DCMAKE_INSTALL_LIBDIR=lib64 -DCMAKE_INSTALL_INCLUDEDIR=include/ornlib
          -DCMAKE_INSTALL_BINDIR=tools)
  orn_run(${CMAKE_COMMAND} --build ${_fetched} -j ${ORN_JOBS})
  orn_run_consumer(${_fetched} libOrnlibR.so.${ORN_MAJOR} native)

elseif(CASE STREQUAL "custom-dirs")
  set(_prefix ${ORN_SCRATCH}/prefix)
  orn_fresh(${_prefix})
  orn_run(${CMAKE_COMMAND} --install ${_fetched} --prefix ${_prefix})
  foreach(_file include/ornlib/Ornlib.h lib64/libOrnlibR.so.${ORN_VERSION} lib64/cmake/Ornlib/OrnlibConfig.cmake
                lib64/pkgconfig/ornlib.pc tools/ornmsg)
    if(NOT EXISTS ${_prefix}/${_file})
      orn_fail("no ${_file} in the install")
    endif()
  endforeach()
  orn_done()
  # CMake on Debian searches no lib64 folders under a prefix (Debian has none), so
  # the package is named directly.
  orn_cmake_consumer(${ORN_SCRATCH}/cmake native libOrnlibR.so.${ORN_MAJOR} -DCMAKE_BUILD_TYPE=Release
                     -DOrnlib_DIR=${_prefix}/lib64/cmake/Ornlib)
  orn_pkgconfig_consumer(${ORN_SCRATCH}/pkg-config native ornlib libOrnlibR.so.${ORN_MAJOR}
                         PKG_CONFIG PKG_CONFIG_PATH=${_prefix}/lib64/pkgconfig)
endif()
orn_done()
