# Route: examples/consumer, a CMake project of its own, built with find_package
# against each package and run: under Wine from the unpacked ZIPs (found through
# -DCMAKE_PREFIX_PATH, the environment's CMAKE_PREFIX_PATH or Ornlib_DIR), natively
# from the install, from the unpacked Debian packages and from the source package as
# a distribution builds it (the build type None alone, a multiarch library folder).
# Debug links the debug library; every other build type, the empty one and a type
# of the consumer's own (Coverage) included, links the release library; a prefix
# that holds one configuration serves every build type with it.
if(NOT CMAKE_SCRIPT_MODE_FILE)
  set(_flags "-DCMAKE_C_FLAGS=-Wall -Wextra -Werror" "-DCMAKE_CXX_FLAGS=-Wall -Wextra -Werror")
  # PLATFORM  BUILD-TYPE  HOW  LIBRARY (D or R); "-" for the empty build type
  set(_cases
    "win32 Debug prefix D" "win32 Release prefix R" "win32 RelWithDebInfo environment R"
    "win32 - prefix R" "win32 Coverage prefix R"
    "win64 Debug prefix D" "win64 Release prefix R" "win64 RelWithDebInfo Ornlib_DIR R"
    "win64 - prefix R" "win64 Coverage prefix R"
    "native Debug prefix D" "native Release prefix R" "native MinSizeRel prefix R"
    "native - prefix R" "native Coverage prefix R"
    "debian Release prefix R" "debian - prefix R" "debian Debug prefix R"
    "distribution Release prefix R" "distribution Debug prefix R" "distribution RelWithDebInfo prefix R")
  foreach(_case IN LISTS _cases)
    string(REPLACE " " ";" _case ${_case})
    list(GET _case 0 _platform)
    list(GET _case 1 _config)
    list(GET _case 2 _how)
    list(GET _case 3 _letter)
    set(_name ${_config})
    if(_config STREQUAL "-")
      set(_config "")
      set(_name no-build-type)
    endif()
    set(_options ${_flags})
    set(_environment "")
    set(_extra "")
    if(_platform MATCHES "^win([0-9]+)$")
      set(_prefix ${ORN_SDK_WORK}/unpacked/${_platform}/Ornlib-${ORN_SDK_VERSION}-${_platform})
      # The toolchain file that the ZIP carries for its consumers.
      list(APPEND _options -DCMAKE_TOOLCHAIN_FILE=${_prefix}/share/Ornlib/toolchains/mingw${CMAKE_MATCH_1}.cmake)
      set(_fixtures archive-${_platform})
      set(_extra WINE)
      set(_run ${_platform})
    elseif(_platform STREQUAL "native")
      set(_prefix ${ORN_SDK_WORK}/install/native)
      set(_fixtures install-native)
      set(_run native)
    elseif(_platform STREQUAL "debian")
      set(_prefix ${ORN_SDK_WORK}/debian-root/usr)
      set(_fixtures debian)
      set(_run native)
    else()
      set(_prefix ${ORN_SDK_WORK}/distribution/root/usr)
      set(_fixtures distribution)
      set(_run native)
    endif()
    if(_how STREQUAL "prefix")
      list(APPEND _options -DCMAKE_PREFIX_PATH=${_prefix})
    elseif(_how STREQUAL "environment")
      set(_environment CMAKE_PREFIX_PATH=${_prefix})
      set(_name "${_name}-environment")
    else()
      list(APPEND _options -DOrnlib_DIR=${_prefix}/lib/cmake/Ornlib)
      set(_name "${_name}-Ornlib_DIR")
    endif()
    orn_sdk_build_and_test(consumer/${_platform}/${_name} ${ORN_SDK_SOURCE}/examples/consumer CONFIG "${_config}"
                           OPTIONS ${_options} CHECK PLATFORM=${_run} LETTER=${_letter}
                           FIXTURES ${_fixtures} ENVIRONMENT ${_environment} ${_extra})
  endforeach()
  return()
endif()

# Run after the build, in the build folder.
cmake_minimum_required(VERSION 3.25)
include(${ORN_SDK_CONTEXT})
orn_library_file(${PLATFORM} ${LETTER} _library)
orn_run_consumer(${ORN_BUILD} ${_library} ${PLATFORM})
orn_done()
