# Read by cpack for each generator it runs (CPACK_PROJECT_CONFIG_FILE).
if(CPACK_GENERATOR STREQUAL "DEB")
  # One package per component; the debug information is not shipped in them.
  set(CPACK_COMPONENTS_GROUPING IGNORE)
  set(CPACK_COMPONENTS_ALL runtime development tools)
else()
  # Archives: the SDK and its debug information, each in one archive.
  set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
endif()
