# Read by cpack for each generator it runs (CPACK_PROJECT_CONFIG_FILE).
if(CPACK_GENERATOR STREQUAL "DEB")
  # One package per component; the debug information is not shipped in them.
  set(CPACK_COMPONENTS_GROUPING IGNORE)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  # Each package's description starts with its own summary line.
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
  set(CPACK_COMPONENTS_ALL runtime development tools)
  # The prefix the build was configured for, which the pkg-config files name.
  set(CPACK_PACKAGING_INSTALL_PREFIX "${ORN_DEB_INSTALL_PREFIX}")
else()
  # Archives: the SDK and its debug information, each in one archive.
  set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
endif()
