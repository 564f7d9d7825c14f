# The packages, made with `cpack --config build/<preset>/CPackConfig.cmake` once the
# builds they hold are built:
#
#   Windows   Ornlib-2.7.1.2-win32.zip        the debug and the release library, ornmsg, docs,
#                                             a toolchain file for MinGW-w64 consumers
#             Ornlib-2.7.1.2-win32-debug-symbols.zip  the release binaries' debug information
#   POSIX     the same as .tar.gz (Ornlib-2.7.1.2-Linux-x86_64.tar.gz and -debug-symbols)
#   Debian    libornlibr2_2.7.1.2_amd64.deb   the release shared library
#   (native-deb)  libornlib-dev_2.7.1.2_amd64.deb   header, .so link, CMake and pkg-config files, docs
#             ornlib-tools_2.7.1.2_amd64.deb  ornmsg
#             libornlibr2-dbgsym_2.7.1.2_amd64.ddeb, ornlib-tools-dbgsym_2.7.1.2_amd64.ddeb
#                                             their debug information
#
# The source package is no cpack run: `cmake --build build/<preset> --target
# source_package` makes it (cmake/OrnlibSourcePackage.cmake says how).
#
# Every archive has LICENSE and THIRD-PARTY-NOTICES at its top, besides the copies
# in share/doc/Ornlib/ that the install lays out.
# Both archives unpack into the same top folder, so that unpacking the debug-symbols archive
# over the other puts each FILE.debug beside its FILE, where a debugger looks.
#
# An archive holds the debug and the release build of one platform. cpack installs
# every build directory named in ORNLIB_PACKAGE_BUILD_DIRS, by default this one and its
# sibling preset (build/mingw32-debug with build/mingw32-release), so both must be
# built before cpack runs. Beside a release build, a debug build gives its library
# alone: its ornmsg-debug, a debug build of the tool, is no part of the package.
set(_dirs ${PROJECT_BINARY_DIR})
if(PROJECT_BINARY_DIR MATCHES "^(.*)-(debug|release)$")
  set(_stem ${CMAKE_MATCH_1})
  set(_dirs ${_stem}-debug ${_stem}-release)
endif()
set(ORNLIB_PACKAGE_BUILD_DIRS "${_dirs}" CACHE STRING "Build directories whose installs make up the package")
set(_letters "")
foreach(_dir IN LISTS ORNLIB_PACKAGE_BUILD_DIRS)
  if(_dir MATCHES "-debug$" OR (NOT _dir MATCHES "-release$" AND ORN_DEBUG))
    list(APPEND _letters D)
  else()
    list(APPEND _letters R)
  endif()
endforeach()
# What cpack installs of each build: every component (ALL), or of a debug build
# beside a release one the components that cpack finds named in
# CPACK_COMPONENTS_DEBUG_BUILD, all but the tools.
set(CPACK_COMPONENTS_DEBUG_BUILD runtime development debug sdk_notices debug_notices)
set(CPACK_INSTALL_CMAKE_PROJECTS "")
# The library each build folder must have built, so that cpack can say which one
# is missing instead of failing in the middle of its install.
set(CPACK_ORN_BUILT_LIBRARIES "")
foreach(_dir _letter IN ZIP_LISTS ORNLIB_PACKAGE_BUILD_DIRS _letters)
  if(_letter STREQUAL "D" AND "R" IN_LIST _letters)
    list(APPEND CPACK_INSTALL_CMAKE_PROJECTS ${_dir} ${PROJECT_NAME} DEBUG_BUILD /)
  else()
    list(APPEND CPACK_INSTALL_CMAKE_PROJECTS ${_dir} ${PROJECT_NAME} ALL /)
  endif()
  if(WIN32)
    list(APPEND CPACK_ORN_BUILT_LIBRARIES ${_dir}/bin/Ornlib${_letter}${ORN_BITS}.dll)
  else()
    list(APPEND CPACK_ORN_BUILT_LIBRARIES ${_dir}/bin/libOrnlib${_letter}.so.${PROJECT_VERSION})
  endif()
endforeach()

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "Ornlib developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}: logging and a message catalogue for host applications")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The Debian packages' Homepage field, where the build names a home page.
if(ORNLIB_HOMEPAGE_URL)
  set(CPACK_PACKAGE_HOMEPAGE_URL ${ORNLIB_HOMEPAGE_URL})
endif()
if(WIN32)
  set(CPACK_SYSTEM_NAME win${ORN_BITS})
  set(_generator ZIP)
elseif(ORNLIB_DEBIAN_LAYOUT)
  set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
  set(_generator DEB)
else()
  set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
  set(_generator TGZ)
endif()
set(CPACK_GENERATOR ${_generator})
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)

# Archives: one for the SDK, one for the debug information, each with the licence
# and the notices at its top (components of their own, which a plain install leaves
# out).
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES DESTINATION .
        COMPONENT sdk_notices EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES DESTINATION .
        COMPONENT debug_notices EXCLUDE_FROM_ALL)
set(CPACK_COMPONENTS_ALL runtime development tools debug sdk_notices debug_notices)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_ARCHIVE_SDK_FILE_NAME ${CPACK_PACKAGE_FILE_NAME})
# The debug information's archive is named for what it holds, not to be taken for
# the debug build.
set(CPACK_ARCHIVE_DEBUGINFO_FILE_NAME ${CPACK_PACKAGE_FILE_NAME}-debug-symbols)

# Debian packages: one per component, named as Debian names them (the runtime
# package after the soname), with the dependencies that dpkg-shlibdeps finds, a
# shlibs file for the packages built against the library and a -dbgsym package of
# debug information for each package with binaries. What cpack writes otherwise
# than Debian's tools (its ldconfig maintainer scripts, Installed-Size, no
# Multi-Arch, the -dbgsym packages' md5sums) OrnlibDebianFixup.cmake mends.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(ORN_DEB_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ORNLIB_DEB_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
# Multi-Arch: same for the packages of the library (and their debug information), so
# that the packages of several architectures install side by side.
set(CPACK_ORN_DEB_MULTIARCH_SAME ${ORN_DEB_RUNTIME_PACKAGE} ${ORN_DEB_DEVELOPMENT_PACKAGE}
                                 ${ORN_DEB_RUNTIME_PACKAGE}-dbgsym)
set(_about "Ornlib gives host applications a file logger with a debug-level threshold
and a catalogue of numbered messages, read from a text file and handed out as
UTF-16, through five C functions.")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${ORN_DEB_RUNTIME_PACKAGE})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
# A symbols file, so that a package built against the library depends on the release
# that brought the exports it uses rather than on this one.
orn_export_names(_symbols DEB_SYMBOLS)
get_target_property(_soversion Ornlib SOVERSION)
set(_symbols_file ${PROJECT_BINARY_DIR}/debian/symbols)
file(CONFIGURE OUTPUT ${_symbols_file} CONTENT
     "lib${ORN_LIBRARY_NAME}.so.${_soversion} ${ORN_DEB_RUNTIME_PACKAGE} #MINVER#\n* Build-Depends-Package: ${ORN_DEB_DEVELOPMENT_PACKAGE}\n${_symbols}")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers ${_symbols_file})
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "logging and message catalogue library for host applications
${_about}
.
This package holds the shared library.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${ORN_DEB_DEVELOPMENT_PACKAGE})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${ORN_DEB_RUNTIME_PACKAGE} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "logging and message catalogue library for host applications - development files
${_about}
.
This package holds the headers Ornlib.h and Ornlib.hpp, the link to the
shared library, the CMake package (find_package(Ornlib)), the pkg-config
file ornlib.pc and the documentation.")
set(CPACK_DEBIAN_DEVELOPMENT_DEBUGINFO_PACKAGE OFF)
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ${ORN_DEB_TOOLS_PACKAGE})
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "checker for Ornlib message files
${_about}
.
This package holds ornmsg, which reads message files with the library's own
loader and reports each problem the way compilers do.")

# What differs between the generators is chosen when cpack runs (cpack -G works too).
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/OrnlibCPackOptions.cmake)
set(CPACK_ORN_DEBIAN_FIXUP ${CMAKE_CURRENT_LIST_DIR}/OrnlibDebianFixup.cmake)
set(CPACK_ORN_RELEASE_TIME ${ORN_RELEASE_TIME})
include(CPack)
cpack_add_component_group(sdk)
cpack_add_component_group(debuginfo)
cpack_add_component(runtime GROUP sdk)
cpack_add_component(development GROUP sdk DEPENDS runtime)
cpack_add_component(tools GROUP sdk)
cpack_add_component(debug GROUP debuginfo)
cpack_add_component(sdk_notices GROUP sdk HIDDEN)
cpack_add_component(debug_notices GROUP debuginfo HIDDEN)

# The source package: the checked-out commit's files, as git archive packs them.
add_custom_target(source_package
  COMMAND ${CMAKE_COMMAND} -DORN_SOURCE_DIR=${PROJECT_SOURCE_DIR} -DORN_OUTPUT_DIR=${CPACK_PACKAGE_DIRECTORY}
          -P ${CMAKE_CURRENT_LIST_DIR}/OrnlibSourcePackage.cmake
  COMMENT "Source package ${PROJECT_NAME}-${PROJECT_VERSION}.tar.gz of the checked-out commit"
  VERBATIM)
