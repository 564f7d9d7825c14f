# Read by cpack for each generator it runs (CPACK_PROJECT_CONFIG_FILE).

# CPackSourceConfig.cmake would pack the whole source folder, build trees and .git
# included; the source package comes from the source_package target instead.
if(DEFINED CPACK_INSTALLED_DIRECTORIES)
  message(FATAL_ERROR "The source package is made by the source_package target, not by cpack: "
          "cmake --build <build folder> --target source_package")
endif()

# Every build folder that the package holds must be built first.
foreach(_library IN LISTS CPACK_ORN_BUILT_LIBRARIES)
  if(NOT EXISTS "${_library}")
    get_filename_component(_build "${_library}" DIRECTORY)
    get_filename_component(_build "${_build}" DIRECTORY)
    message(FATAL_ERROR "The package holds every build in ORNLIB_PACKAGE_BUILD_DIRS, and ${_build} "
            "has not been built (no ${_library}). Build it first, for example "
            "cmake --preset <preset> && cmake --build --preset <preset>.")
  endif()
endforeach()
if(CPACK_GENERATOR STREQUAL "DEB")
  # One package per component; the debug information goes into the -dbgsym
  # packages, and the licence into each package's copyright file.
  set(CPACK_COMPONENTS_GROUPING IGNORE)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  # Each package's description starts with its own summary line.
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
  set(CPACK_COMPONENTS_ALL runtime development tools)
  # The prefix the build was configured for, which the pkg-config files name.
  set(CPACK_PACKAGING_INSTALL_PREFIX "${ORN_DEB_INSTALL_PREFIX}")
  # The fields that cpack cannot write: Multi-Arch, and Installed-Size as dpkg counts it.
  set(CPACK_POST_BUILD_SCRIPTS "${CPACK_ORN_DEBIAN_FIXUP}")
else()
  # Archives: the SDK and its debug information, each in one archive.
  set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
endif()
