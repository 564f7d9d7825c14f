# What `cmake --install` lays out. Every folder is a GNUInstallDirs one, so
# -DCMAKE_INSTALL_LIBDIR=lib64 or -DCMAKE_INSTALL_INCLUDEDIR=include/ornlib move it;
# the defaults give:
#
#   bin/                        the DLL (Windows), ornmsg
#   lib/                        the shared library (POSIX), the MinGW import library,
#                               the MSVC-style import library and the module-definition
#                               files (Windows)
#   lib/cmake/Ornlib/           package configuration, version file and imported target
#   lib/pkgconfig/              ornlib.pc (release), ornlib-debug.pc (debug)
#   include/Ornlib.h            the host interface, and Ornlib.hpp for C++ hosts that hold UTF-8
#   share/doc/Ornlib/           LICENSE, THIRD-PARTY-NOTICES, README.md, CHANGELOG.md and docs/
#   share/Ornlib/toolchains/    mingw32.cmake or mingw64.cmake, a toolchain file for
#                               consumers that cross-compile with MinGW-w64 (Windows)
#
# A debug and a release build may be installed into one prefix: each adds its own
# library, OrnlibTargets-<config>.cmake and .pc file, and Ornlib::Ornlib picks by
# configuration; the debug build's ornmsg is ornmsg-debug.
#
# Components, for `cmake --install --component`:
#   runtime       the DLL or the shared object with its soname link
#   development   header, import libraries, .so link, CMake and pkg-config files, docs
#                 with the licence and the third-party notices
#   tools         ornmsg (natively with the GPL's text, when it links libgettextpo)
#   debug         the release binaries' debug information (FILE.debug beside FILE)
include(CMakePackageConfigHelpers)

set(ORN_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Ornlib)
set(ORN_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
get_target_property(ORN_LIBRARY_NAME Ornlib OUTPUT_NAME)

# Debian's layout (the native-deb preset): the packages' docs go to
# share/doc/<package>/ with copyright and changelog, and the pkg-config files name
# the prefix itself, as Debian's own .pc files do.
option(ORNLIB_DEBIAN_LAYOUT "Lay out the install for Debian packages (set CMAKE_INSTALL_PREFIX to /usr)" OFF)
set(ORN_DEB_RUNTIME_PACKAGE "lib${ORN_LIBRARY_NAME}${Ornlib_VERSION_MAJOR}")
string(TOLOWER ${ORN_DEB_RUNTIME_PACKAGE} ORN_DEB_RUNTIME_PACKAGE)
set(ORN_DEB_DEVELOPMENT_PACKAGE libornlib-dev)
set(ORN_DEB_TOOLS_PACKAGE ornlib-tools)
set(ORNLIB_DEB_MAINTAINER "Ornlib developers <ornlib@localhost>" CACHE STRING
    "Maintainer field of the Debian packages and their changelog")

install(TARGETS Ornlib EXPORT OrnlibTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/public/
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
if(ORN_SPLIT_DEBUG_INFO)
  if(WIN32)
    set(_dir ${CMAKE_INSTALL_BINDIR})
  else()
    set(_dir ${CMAKE_INSTALL_LIBDIR})
  endif()
  install(FILES $<TARGET_FILE:Ornlib>.debug DESTINATION ${_dir} COMPONENT debug)
endif()

if(WIN32)
  # The module-definition files, for tools that make an import library of their own.
  # The DLL's own file (library/) is in GNU syntax: dlltool -d makes a working import
  # library from it. On 32-bit Windows Microsoft's tools (lib /def, lld-link /def)
  # read the decorated names differently, so they get a file of their own,
  # OrnlibR32-msvc.def (OrnlibD32-msvc.def), which also makes the MSVC-style import
  # library here; on 64-bit Windows the names are plain and the one file serves both.
  set(_gnu_def ${PROJECT_BINARY_DIR}/library/${ORN_LIBRARY_NAME}.def)
  set(_msvc_dir ${PROJECT_BINARY_DIR}/lib)
  if(ORN_BITS EQUAL 32)
    orn_export_names(_msvc_exports MSVC_DEF)
    set(ORN_MSVC_DEF ${_msvc_dir}/${ORN_LIBRARY_NAME}-msvc.def)
    file(CONFIGURE OUTPUT ${ORN_MSVC_DEF}
         CONTENT "LIBRARY ${ORN_LIBRARY_NAME}.dll\nEXPORTS\n${_msvc_exports}")
    set(_defs ${_gnu_def} ${ORN_MSVC_DEF})
    set(_machine x86)
  else()
    set(ORN_MSVC_DEF ${_gnu_def})
    set(_defs ${_gnu_def})
    set(_machine x64)
  endif()
  install(FILES ${_defs} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)

  # The toolchain file for the package's consumers, who cross-compile with
  # MinGW-w64: this build's toolchain (cmake/MinGWCommon.cmake) with its target and
  # none of this tree's (its Wine script).
  if(ORN_MINGW_TRIPLE)
    file(READ ${PROJECT_SOURCE_DIR}/cmake/MinGWCommon.cmake _toolchain)
    string(REGEX REPLACE "^(#[^\n]*\n)+" "" _toolchain "${_toolchain}")
    set(ORN_TOOLCHAIN_FILE ${PROJECT_BINARY_DIR}/toolchains/mingw${ORN_BITS}.cmake)
    file(CONFIGURE OUTPUT ${ORN_TOOLCHAIN_FILE} @ONLY CONTENT [=[
# Toolchain file for a project that uses Ornlib's @ORN_BITS@-bit Windows package and is
# built on Linux with MinGW-w64 (@ORN_MINGW_TRIPLE@), with the package unpacked in PREFIX:
#
#   cmake -S . -B build -DCMAKE_TOOLCHAIN_FILE=PREFIX/@CMAKE_INSTALL_DATADIR@/Ornlib/toolchains/mingw@ORN_BITS@.cmake
#         -DCMAKE_PREFIX_PATH=PREFIX
#
# Programs link MinGW's run-time statically and run with the Ornlib DLL alone beside
# them; the tests that CMake runs (add_test) run under Wine with
# -DCMAKE_CROSSCOMPILING_EMULATOR=wine.
set(CMAKE_SYSTEM_PROCESSOR @CMAKE_SYSTEM_PROCESSOR@)
set(ORN_MINGW_TRIPLE @ORN_MINGW_TRIPLE@)
]=])
    file(APPEND ${ORN_TOOLCHAIN_FILE} "${_toolchain}")
    install(FILES ${ORN_TOOLCHAIN_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/Ornlib/toolchains COMPONENT development)
  endif()

  # The import library that MSVC, clang-cl and lld-link link with.
  set(ORN_MSVC_LIB ${_msvc_dir}/${ORN_LIBRARY_NAME}.lib)
  find_program(ORNLIB_LLD_LINK NAMES lld-link lld-link-14 DOC "lld-link, for the MSVC-style import library")
  if(ORNLIB_LLD_LINK)
    add_custom_command(OUTPUT ${ORN_MSVC_LIB}
      COMMAND ${ORNLIB_LLD_LINK} /nologo /machine:${_machine} /def:${ORN_MSVC_DEF}
              /implib:${ORN_MSVC_LIB} /out:${ORN_LIBRARY_NAME}.dll
      DEPENDS ${ORN_MSVC_DEF}
      WORKING_DIRECTORY ${_msvc_dir}
      COMMENT "MSVC-style import library ${ORN_LIBRARY_NAME}.lib"
      VERBATIM)
    add_custom_target(Ornlib_msvc_implib ALL DEPENDS ${ORN_MSVC_LIB})
    install(FILES ${ORN_MSVC_LIB} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
  else()
    message(WARNING "lld-link not found: no ${ORN_LIBRARY_NAME}.lib is made (run scripts/setup.sh)")
  endif()
endif()

install(EXPORT OrnlibTargets NAMESPACE Ornlib:: DESTINATION ${ORN_INSTALL_CMAKEDIR} COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/OrnlibConfig.cmake.in
  ${PROJECT_BINARY_DIR}/OrnlibConfig.cmake
  INSTALL_DESTINATION ${ORN_INSTALL_CMAKEDIR}
  NO_SET_AND_CHECK_MACRO NO_CHECK_REQUIRED_COMPONENTS_MACRO)
# 2.7 finds 2.7.1.2, 3.0 does not; the version file also refuses a consumer whose
# pointer size differs (a 64-bit project finds no 32-bit package).
write_basic_package_version_file(${PROJECT_BINARY_DIR}/OrnlibConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/OrnlibConfig.cmake ${PROJECT_BINARY_DIR}/OrnlibConfigVersion.cmake
  DESTINATION ${ORN_INSTALL_CMAKEDIR} COMPONENT development)

# pkg-config: ornlib.pc for the release build, ornlib-debug.pc for the debug build,
# so that both fit into one prefix. The paths are relative to the file's own folder
# (${pcfiledir}), so that an unpacked ZIP or a prefix given at install time works
# wherever it is; in Debian's layout they name the prefix.
if(ORN_DEBUG)
  set(ORN_PKGCONFIG_NAME ornlib-debug)
else()
  set(ORN_PKGCONFIG_NAME ornlib)
endif()
if(ORNLIB_DEBIAN_LAYOUT)
  set(ORN_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
else()
  file(RELATIVE_PATH _up /prefix/${ORN_INSTALL_PKGCONFIGDIR} /prefix)
  string(REGEX REPLACE "/$" "" _up "${_up}")
  set(ORN_PC_PREFIX "\${pcfiledir}/${_up}")
endif()
foreach(_kind LIB INCLUDE)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${_kind}DIR}")
    set(ORN_PC_${_kind}DIR "${CMAKE_INSTALL_${_kind}DIR}")
  else()
    set(ORN_PC_${_kind}DIR "\${prefix}/${CMAKE_INSTALL_${_kind}DIR}")
  endif()
endforeach()
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/${ORN_PKGCONFIG_NAME}.pc @ONLY CONTENT [=[
prefix=@ORN_PC_PREFIX@
libdir=@ORN_PC_LIBDIR@
includedir=@ORN_PC_INCLUDEDIR@

Name: Ornlib
Description: @Ornlib_DESCRIPTION@: logging and a message catalogue for host applications (@ORN_LIBRARY_NAME@)
Version: @Ornlib_VERSION@
Cflags: -I${includedir}
Libs: -L${libdir} -l@ORN_LIBRARY_NAME@
]=])
install(FILES ${PROJECT_BINARY_DIR}/${ORN_PKGCONFIG_NAME}.pc DESTINATION ${ORN_INSTALL_PKGCONFIGDIR}
        COMPONENT development)

# The documentation: the README at the top, the guides in docs/ beside it, so that
# the README's links hold.
set(_docs README.md CHANGELOG.md)
file(GLOB _guides RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
set(_legal ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES)

# ornmsg linked with libgettextpo is under the GPL as a whole; its package part
# carries that licence's text or, in Debian's layout, says so in its copyright file.
set(ORN_TOOLS_GPL OFF)
if(TARGET ornmsg)
  get_target_property(_ornmsg_defines ornmsg COMPILE_DEFINITIONS)
  if("ORNMSG_HAVE_GETTEXTPO" IN_LIST _ornmsg_defines)
    set(ORN_TOOLS_GPL ON)
  endif()
endif()

if(NOT ORNLIB_DEBIAN_LAYOUT)
  install(FILES ${_legal} DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT development)
  foreach(_doc IN LISTS _docs _guides)
    get_filename_component(_sub ${_doc} DIRECTORY)
    install(FILES ${PROJECT_SOURCE_DIR}/${_doc} DESTINATION ${CMAKE_INSTALL_DOCDIR}/${_sub}
            COMPONENT development)
  endforeach()
  if(ORN_TOOLS_GPL)
    find_file(ORNLIB_GPL3_TEXT GPL-3 PATHS /usr/share/common-licenses NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
              DOC "The text of the GNU GPL version 3, which goes with ornmsg")
    if(ORNLIB_GPL3_TEXT)
      install(FILES ${ORNLIB_GPL3_TEXT} DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME COPYING.GPL-3 COMPONENT tools)
    else()
      message(WARNING "No /usr/share/common-licenses/GPL-3: the install of ornmsg lacks the GPL's text")
    endif()
  endif()
else()
  # Each package has share/doc/<package>/ with its copyright file, in Debian's
  # machine-readable format, and changelog.gz, a changelog in Debian's format made
  # from CHANGELOG.md; the development package carries the README, CHANGELOG.md
  # and the guides. Documents are compressed, as Debian's tools do; the copyright
  # file never is.
  set(_deb_doc ${PROJECT_BINARY_DIR}/debian-doc)
  set(_compressed "")
  foreach(_doc IN LISTS _docs _guides)
    set(_out ${_deb_doc}/${_doc})
    get_filename_component(_out_dir ${_out} DIRECTORY)
    add_custom_command(OUTPUT ${_out}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_out_dir}
      COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/${_doc} ${_out}
      COMMAND gzip -9nf ${_out}
      DEPENDS ${PROJECT_SOURCE_DIR}/${_doc}
      VERBATIM)
    list(APPEND _compressed ${_out}.gz)
  endforeach()
  add_custom_command(OUTPUT ${_deb_doc}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${ORN_RELEASE_TIME}
            ${CMAKE_COMMAND} -DORN_CHANGELOG=${PROJECT_SOURCE_DIR}/CHANGELOG.md
            -DORN_OUTPUT=${_deb_doc}/changelog -DORN_SOURCE_PACKAGE=ornlib
            "-DORN_MAINTAINER=${ORNLIB_DEB_MAINTAINER}"
            -P ${PROJECT_SOURCE_DIR}/cmake/OrnlibDebianChangelog.cmake
    COMMAND gzip -9nf ${_deb_doc}/changelog
    DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/cmake/OrnlibDebianChangelog.cmake
    COMMENT "Debian changelog from CHANGELOG.md"
    VERBATIM)
  list(APPEND _compressed ${_deb_doc}/changelog.gz)
  add_custom_target(Ornlib_debian_docs ALL DEPENDS ${_compressed})

  # The library packages' copyright file, and the tools package's, which adds the
  # GPL's terms when ornmsg links libgettextpo.
  set(ORN_DEB_COPYRIGHT ${PROJECT_SOURCE_DIR}/cmake/debian/copyright)
  set(ORN_DEB_TOOLS_COPYRIGHT ${_deb_doc}/tools/copyright)
  file(READ ${ORN_DEB_COPYRIGHT} _copyright)
  if(ORN_TOOLS_GPL)
    file(READ ${PROJECT_SOURCE_DIR}/cmake/debian/copyright-gettextpo _gpl)
    string(APPEND _copyright "\n${_gpl}")
  endif()
  file(CONFIGURE OUTPUT ${ORN_DEB_TOOLS_COPYRIGHT} CONTENT "${_copyright}" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ORN_DEB_COPYRIGHT}
                                                               ${PROJECT_SOURCE_DIR}/cmake/debian/copyright-gettextpo)
  foreach(_comp runtime development tools)
    string(TOUPPER ${_comp} _upper)
    set(_dest ${CMAKE_INSTALL_DATAROOTDIR}/doc/${ORN_DEB_${_upper}_PACKAGE})
    if(_comp STREQUAL "tools")
      install(FILES ${ORN_DEB_TOOLS_COPYRIGHT} DESTINATION ${_dest} COMPONENT ${_comp})
    else()
      install(FILES ${ORN_DEB_COPYRIGHT} DESTINATION ${_dest} COMPONENT ${_comp})
    endif()
    install(FILES ${_deb_doc}/changelog.gz DESTINATION ${_dest} COMPONENT ${_comp})
  endforeach()
  # lintian's verdict on the library's fortification, which it cannot judge
  # (cmake/debian/runtime.lintian-overrides.in says why).
  string(REGEX REPLACE "^/" "" ORN_DEB_RUNTIME_LIBRARY
         ${CMAKE_INSTALL_FULL_LIBDIR}/lib${ORN_LIBRARY_NAME}.so.${PROJECT_VERSION})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/runtime.lintian-overrides.in
                 ${_deb_doc}/runtime/${ORN_DEB_RUNTIME_PACKAGE} @ONLY)
  install(FILES ${_deb_doc}/runtime/${ORN_DEB_RUNTIME_PACKAGE} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
          COMPONENT runtime)

  set(_dest ${CMAKE_INSTALL_DATAROOTDIR}/doc/${ORN_DEB_DEVELOPMENT_PACKAGE})
  install(FILES ${_deb_doc}/README.md.gz ${_deb_doc}/CHANGELOG.md.gz DESTINATION ${_dest} COMPONENT development)
  install(DIRECTORY ${_deb_doc}/docs/ DESTINATION ${_dest}/docs COMPONENT development)
endif()
