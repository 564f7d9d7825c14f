# What `cmake --install` lays out, and the ZIP package made of it:
#
#   bin/                 the DLL (Windows) and ornmsg
#   lib/                 the shared library (POSIX), the MinGW import library, the
#                        MSVC-style import library and its module-definition file
#   include/Ornlib.h     the host interface
#   lib/cmake/Ornlib/    package configuration, version file and imported target
#
# A debug and a release build may be installed into one prefix: each adds its own
# OrnlibTargets-<config>.cmake, and Ornlib::Ornlib picks the file by configuration.
include(CMakePackageConfigHelpers)

set(ORN_INSTALL_CMAKEDIR lib/cmake/Ornlib)
get_target_property(ORN_LIBRARY_NAME Ornlib OUTPUT_NAME)

install(TARGETS Ornlib EXPORT OrnlibTargets
  RUNTIME DESTINATION bin
  LIBRARY DESTINATION lib
  ARCHIVE DESTINATION lib
  INCLUDES DESTINATION include)
install(FILES ${PROJECT_SOURCE_DIR}/Include/Ornlib.h DESTINATION include)

if(WIN32)
  # The module-definition file in the syntax of Microsoft's tools, and the import
  # library that MSVC, clang-cl and lld-link link with. On 32-bit Windows the names
  # carry the stdcall decoration exactly as the export table holds them.
  set(_msvc_exports "")
  foreach(_export IN LISTS ORN_EXPORTS)
    if(ORN_BITS EQUAL 32)
      string(APPEND _msvc_exports "    _${_export}\n")
    else()
      string(REGEX REPLACE "@.*" "" _plain ${_export})
      string(APPEND _msvc_exports "    ${_plain}\n")
    endif()
  endforeach()
  set(ORN_MSVC_DEF ${CMAKE_BINARY_DIR}/lib/${ORN_LIBRARY_NAME}.def)
  set(ORN_MSVC_LIB ${CMAKE_BINARY_DIR}/lib/${ORN_LIBRARY_NAME}.lib)
  file(CONFIGURE OUTPUT ${ORN_MSVC_DEF}
       CONTENT "LIBRARY ${ORN_LIBRARY_NAME}.dll\nEXPORTS\n${_msvc_exports}")

  find_program(ORN_LLD_LINK NAMES lld-link lld-link-14 DOC "lld-link, for the MSVC-style import library")
  if(ORN_LLD_LINK)
    if(ORN_BITS EQUAL 32)
      set(_machine x86)
    else()
      set(_machine x64)
    endif()
    add_custom_command(OUTPUT ${ORN_MSVC_LIB}
      COMMAND ${ORN_LLD_LINK} /nologo /machine:${_machine} /def:${ORN_MSVC_DEF}
              /implib:${ORN_MSVC_LIB} /out:${ORN_LIBRARY_NAME}.dll
      DEPENDS ${ORN_MSVC_DEF}
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/lib
      COMMENT "MSVC-style import library ${ORN_LIBRARY_NAME}.lib"
      VERBATIM)
    add_custom_target(Ornlib_msvc_implib ALL DEPENDS ${ORN_MSVC_LIB})
    install(FILES ${ORN_MSVC_DEF} ${ORN_MSVC_LIB} DESTINATION lib)
  else()
    message(WARNING "lld-link not found: no ${ORN_LIBRARY_NAME}.lib is made (run scripts/setup.sh)")
    install(FILES ${ORN_MSVC_DEF} DESTINATION lib)
  endif()
endif()

install(EXPORT OrnlibTargets NAMESPACE Ornlib:: DESTINATION ${ORN_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/OrnlibConfig.cmake.in
  ${CMAKE_BINARY_DIR}/OrnlibConfig.cmake
  INSTALL_DESTINATION ${ORN_INSTALL_CMAKEDIR}
  NO_SET_AND_CHECK_MACRO NO_CHECK_REQUIRED_COMPONENTS_MACRO)
# 2.7 finds 2.7.1.2, 3.0 does not; the version file also refuses a consumer whose
# pointer size differs (a 64-bit project finds no 32-bit package).
write_basic_package_version_file(${CMAKE_BINARY_DIR}/OrnlibConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/OrnlibConfig.cmake ${CMAKE_BINARY_DIR}/OrnlibConfigVersion.cmake
  DESTINATION ${ORN_INSTALL_CMAKEDIR})

# The package holds the debug and the release build of one platform. cpack installs
# every build directory named in ORN_PACKAGE_BUILD_DIRS, by default this one and its
# sibling preset (build/mingw32-debug with build/mingw32-release), so both must be
# built before `cpack --config build/<preset>/CPackConfig.cmake`.
set(_dirs ${CMAKE_BINARY_DIR})
if(CMAKE_BINARY_DIR MATCHES "^(.*)-(debug|release)$")
  set(_stem ${CMAKE_MATCH_1})
  set(_dirs ${_stem}-debug ${_stem}-release)
endif()
set(ORN_PACKAGE_BUILD_DIRS "${_dirs}" CACHE STRING "Build directories whose installs make up the package")
set(CPACK_INSTALL_CMAKE_PROJECTS "")
foreach(_dir IN LISTS ORN_PACKAGE_BUILD_DIRS)
  list(APPEND CPACK_INSTALL_CMAKE_PROJECTS ${_dir} ${PROJECT_NAME} ALL /)
endforeach()

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "Ornlib developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}: logging and a message catalogue for host applications")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
if(WIN32)
  set(CPACK_SYSTEM_NAME win${ORN_BITS})
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_GENERATOR TGZ)
endif()
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
