# Run by cpack after it made the Debian packages (CPACK_POST_BUILD_SCRIPTS): mends
# what cpack writes otherwise than Debian's own tools, and packs each package again
# with dpkg-deb.
#
#   Multi-Arch: same   for the packages in CPACK_ORN_DEB_MULTIARCH_SAME
#   Installed-Size     as dpkg-gencontrol counts it: each file and symbolic link in
#                      whole KiB, rounded up, each folder as 1 KiB (cpack counts a
#                      link as the file it points to, so the library counted twice)
#   postinst, postrm   cpack's, which only run ldconfig, go: the ldconfig trigger
#                      (cmake/debian/triggers) does that once per dpkg run
#   -dbgsym packages   md5sums of the files as they lie in the package (cpack's name
#                      its own build folder), the debug files not executable, and
#                      usr/share/doc/PACKAGE-dbgsym a link to PACKAGE's folder, whose
#                      copyright and changelog cover it, as debhelper makes them
#
# dpkg-deb dates the members of the package and clamps its files' times to
# SOURCE_DATE_EPOCH, which is the release's time unless the environment sets it.
find_program(_orn_dpkg_deb dpkg-deb REQUIRED)
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} ${CPACK_ORN_RELEASE_TIME})
endif()
foreach(_package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT _package MATCHES "\\.d?deb$")
    continue()
  endif()
  get_filename_component(_name ${_package} NAME)
  set(_root ${CPACK_TOPLEVEL_DIRECTORY}/fixup/${_name})
  file(REMOVE_RECURSE ${_root})
  file(MAKE_DIRECTORY ${_root})
  execute_process(COMMAND ${_orn_dpkg_deb} --raw-extract ${_package} ${_root} COMMAND_ERROR_IS_FATAL ANY)
  file(READ ${_root}/DEBIAN/control _control)
  if(NOT _control MATCHES "(^|\n)Package: ([^\n]+)")
    message(FATAL_ERROR "${_name}: no Package field")
  endif()
  set(_name ${CMAKE_MATCH_2})

  foreach(_script postinst postrm)
    if(EXISTS ${_root}/DEBIAN/${_script})
      file(READ ${_root}/DEBIAN/${_script} _text)
      string(REGEX REPLACE "#![^\n]*|set -e|if \\[ \"\\$1\" = \"[a-z]+\" \\]\\; then|ldconfig|fi|[ \t\n]" "" _rest "${_text}")
      if(NOT _rest STREQUAL "")
        message(FATAL_ERROR "${_name}: DEBIAN/${_script} does more than run ldconfig:\n${_text}")
      endif()
      file(REMOVE ${_root}/DEBIAN/${_script})
    endif()
  endforeach()

  if(_name MATCHES "^(.+)-dbgsym$")
    file(MAKE_DIRECTORY ${_root}/usr/share/doc)
    file(CREATE_LINK ${CMAKE_MATCH_1} ${_root}/usr/share/doc/${_name} SYMBOLIC)
    file(GLOB_RECURSE _debug_files ${_root}/usr/lib/debug/*)
    if(_debug_files)
      file(CHMOD ${_debug_files} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endif()
    set(_sums "")
    file(GLOB_RECURSE _files LIST_DIRECTORIES false RELATIVE ${_root} ${_root}/*)
    list(SORT _files)
    foreach(_file IN LISTS _files)
      if(NOT _file MATCHES "^DEBIAN/" AND NOT IS_SYMLINK ${_root}/${_file})
        file(MD5 ${_root}/${_file} _md5)
        string(APPEND _sums "${_md5}  ${_file}\n")
      endif()
    endforeach()
    file(WRITE ${_root}/DEBIAN/md5sums "${_sums}")
  endif()

  set(_kib 1)
  file(GLOB_RECURSE _entries LIST_DIRECTORIES true ${_root}/*)
  foreach(_entry IN LISTS _entries)
    if(_entry MATCHES "^${_root}/DEBIAN(/|$)")
      continue()
    elseif(IS_SYMLINK ${_entry})
      file(READ_SYMLINK ${_entry} _target)
      string(LENGTH "${_target}" _size)
    elseif(IS_DIRECTORY ${_entry})
      set(_size 1)
    else()
      file(SIZE ${_entry} _size)
    endif()
    math(EXPR _kib "${_kib} + (${_size} + 1023) / 1024")
  endforeach()

  string(REGEX REPLACE "\nInstalled-Size: [^\n]*" "" _control "${_control}")
  string(STRIP "${_control}" _control)
  string(APPEND _control "\nInstalled-Size: ${_kib}\n")
  if(_name IN_LIST CPACK_ORN_DEB_MULTIARCH_SAME AND NOT _control MATCHES "(^|\n)Multi-Arch:")
    string(REGEX REPLACE "(^|\n)(Architecture: [^\n]*)" "\\1\\2\nMulti-Arch: same" _control "${_control}")
  endif()
  file(WRITE ${_root}/DEBIAN/control "${_control}")

  execute_process(COMMAND ${_orn_dpkg_deb} --root-owner-group --build ${_root} ${_package}
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${_root})
endforeach()
