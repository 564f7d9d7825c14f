cmake_minimum_required(VERSION 3.25)
# What the fixture and route scripts share (cmake -P, included through the context
# file that CMakeLists.txt writes). A script ends at its first fatal finding; a
# script that checks a table of cases gathers its findings with orn_fail and ends
# with orn_done, so that one run names every case that failed.
string(REPLACE "." ";" _orn_parts "${ORN_VERSION}")
list(GET _orn_parts 0 ORN_MAJOR)
set(ORN_FAILURES "")

# orn_fail(TEXT...): a finding; the script goes on, and orn_done ends it.
function(orn_fail)
  string(JOIN "" _text ${ARGN})
  message("FAIL: ${_text}")
  set_property(GLOBAL APPEND PROPERTY ORN_FAILURES "${_text}")
endfunction()

# orn_done(): ends the script, failed when orn_fail found anything.
function(orn_done)
  get_property(_failures GLOBAL PROPERTY ORN_FAILURES)
  list(LENGTH _failures _count)
  if(_count GREATER 0)
    message(FATAL_ERROR "${ORN_TEST}: ${_count} finding(s), listed above")
  endif()
endfunction()

# orn_run(COMMAND... [WORKING_DIRECTORY DIR] [OUTPUT VAR] [RESULT VAR] [INPUT FILE]
#         [ENV VAR=VALUE...]): runs a command with standard input from /dev/null
# (or INPUT). Without RESULT a failure ends the script, showing the command and its
# output; OUTPUT gets standard output and error together, or with STDOUT standard
# output alone.
function(orn_run)
  cmake_parse_arguments(R "STDOUT" "WORKING_DIRECTORY;OUTPUT;RESULT;INPUT" "COMMAND;ENV" ${ARGN})
  if(NOT R_COMMAND)
    set(R_COMMAND ${R_UNPARSED_ARGUMENTS})
  endif()
  if(NOT R_WORKING_DIRECTORY)
    set(R_WORKING_DIRECTORY ${ORN_WORK})
  endif()
  if(NOT R_INPUT)
    set(R_INPUT /dev/null)
  endif()
  set(_command ${R_COMMAND})
  if(R_ENV)
    set(_command ${CMAKE_COMMAND} -E env ${R_ENV} ${R_COMMAND})
  endif()
  file(MAKE_DIRECTORY ${R_WORKING_DIRECTORY})
  if(R_STDOUT)
    execute_process(COMMAND ${_command} WORKING_DIRECTORY ${R_WORKING_DIRECTORY} INPUT_FILE ${R_INPUT}
                    OUTPUT_VARIABLE _out ERROR_VARIABLE _err RESULT_VARIABLE _rc)
  else()
    execute_process(COMMAND ${_command} WORKING_DIRECTORY ${R_WORKING_DIRECTORY} INPUT_FILE ${R_INPUT}
                    OUTPUT_VARIABLE _out ERROR_VARIABLE _out RESULT_VARIABLE _rc)
    set(_err "")
  endif()
  if(R_OUTPUT)
    set(${R_OUTPUT} "${_out}" PARENT_SCOPE)
  endif()
  if(R_RESULT)
    set(${R_RESULT} "${_rc}" PARENT_SCOPE)
  elseif(NOT _rc EQUAL 0)
    list(JOIN _command " " _shown)
    message(FATAL_ERROR "${_shown}\n(in ${R_WORKING_DIRECTORY}) ended with ${_rc}:\n${_out}${_err}")
  endif()
endfunction()

# Configure options that hide from find_package what only the tests and the
# benchmarks need, so that a configure that asks for any of it fails.
set(ORN_TEST_PACKAGES_HIDDEN -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
    -DCMAKE_DISABLE_FIND_PACKAGE_spdlog=ON)

# orn_fresh(DIR): an empty folder.
function(orn_fresh dir)
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
endfunction()

# orn_tree(DIR VAR): the files and links under DIR, relative and sorted.
function(orn_tree dir var)
  file(GLOB_RECURSE _files LIST_DIRECTORIES false RELATIVE ${dir} ${dir}/*)
  list(SORT _files)
  set(${var} "${_files}" PARENT_SCOPE)
endfunction()

# orn_difference(GOT WANT MISSING EXTRA): of the lists named GOT and WANT, the
# items of WANT that GOT lacks in MISSING and those of GOT that WANT lacks in EXTRA.
function(orn_difference got want missing extra)
  set(_missing ${${want}})
  set(_extra ${${got}})
  if(${got})
    list(REMOVE_ITEM _missing ${${got}})
  endif()
  if(${want})
    list(REMOVE_ITEM _extra ${${want}})
  endif()
  set(${missing} "${_missing}" PARENT_SCOPE)
  set(${extra} "${_extra}" PARENT_SCOPE)
endfunction()

# orn_expect_tree(DIR EXPECTED...): DIR holds exactly the files EXPECTED; a finding
# names each missing and each unexpected one.
function(orn_expect_tree dir)
  set(_want ${ARGN})
  list(SORT _want)
  orn_tree(${dir} _got)
  orn_difference(_got _want _missing _extra)
  foreach(_file IN LISTS _missing)
    orn_fail("${dir}: no ${_file}")
  endforeach()
  foreach(_file IN LISTS _extra)
    orn_fail("${dir}: ${_file} should not be there")
  endforeach()
endfunction()

# orn_layout(VAR PLATFORM [ARCHIVE] COMPONENT...): the files that the install of
# COMPONENT... of the debug and the release build of PLATFORM (win32, win64, native)
# lays out; with ARCHIVE, those that its archives hold, where the debug build gives
# no tool.
function(orn_layout var platform)
  set(_archive FALSE)
  set(_components ${ARGN})
  if("${ARGV2}" STREQUAL "ARCHIVE")
    set(_archive TRUE)
    list(REMOVE_AT _components 0)
  endif()
  string(REGEX REPLACE "^win" "" _bits ${platform})
  file(GLOB _guides RELATIVE ${ORN_SOURCE} ${ORN_SOURCE}/docs/*.md)
  set(_docs share/doc/Ornlib/CHANGELOG.md share/doc/Ornlib/LICENSE share/doc/Ornlib/README.md
            share/doc/Ornlib/THIRD-PARTY-NOTICES)
  foreach(_guide IN LISTS _guides)
    list(APPEND _docs share/doc/Ornlib/${_guide})
  endforeach()
  set(_headers include/Ornlib.h include/Ornlib.hpp)
  set(_cmake lib/cmake/Ornlib/OrnlibConfig.cmake lib/cmake/Ornlib/OrnlibConfigVersion.cmake
             lib/cmake/Ornlib/OrnlibTargets-debug.cmake lib/cmake/Ornlib/OrnlibTargets-release.cmake
             lib/cmake/Ornlib/OrnlibTargets.cmake lib/pkgconfig/ornlib-debug.pc lib/pkgconfig/ornlib.pc)
  set(_files "")
  foreach(_component IN LISTS _components)
    if(platform MATCHES "^win")
      if(_component STREQUAL "runtime")
        list(APPEND _files bin/OrnlibD${_bits}.dll bin/OrnlibR${_bits}.dll)
      elseif(_component STREQUAL "development")
        list(APPEND _files ${_headers} ${_cmake} ${_docs} share/Ornlib/toolchains/mingw${_bits}.cmake)
        foreach(_letter D R)
          set(_lib Ornlib${_letter}${_bits})
          list(APPEND _files lib/${_lib}.def lib/${_lib}.lib lib/lib${_lib}.dll.a)
          if(_bits EQUAL 32)
            list(APPEND _files lib/${_lib}-msvc.def)
          endif()
        endforeach()
      elseif(_component STREQUAL "tools")
        list(APPEND _files bin/ornmsg.exe)
        if(NOT _archive)
          list(APPEND _files bin/ornmsg-debug.exe)
        endif()
      elseif(_component STREQUAL "debug")
        list(APPEND _files bin/OrnlibR${_bits}.dll.debug bin/ornmsg.exe.debug)
      endif()
    else()
      if(_component STREQUAL "runtime")
        list(APPEND _files lib/libOrnlibD.so.${ORN_MAJOR} lib/libOrnlibD.so.${ORN_VERSION}
             lib/libOrnlibR.so.${ORN_MAJOR} lib/libOrnlibR.so.${ORN_VERSION})
      elseif(_component STREQUAL "development")
        list(APPEND _files ${_headers} ${_cmake} ${_docs} lib/libOrnlibD.so lib/libOrnlibR.so)
      elseif(_component STREQUAL "tools")
        # The native ornmsg links libgettextpo, whose licence, the GPL, comes with it.
        list(APPEND _files bin/ornmsg share/doc/Ornlib/COPYING.GPL-3 share/man/man1/ornmsg.1.gz
             share/bash-completion/completions/ornmsg)
        if(NOT _archive)
          list(APPEND _files bin/ornmsg-debug share/man/man1/ornmsg-debug.1.gz
               share/bash-completion/completions/ornmsg-debug)
        endif()
      elseif(_component STREQUAL "debug")
        list(APPEND _files lib/libOrnlibR.so.${ORN_VERSION}.debug bin/ornmsg.debug)
      endif()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES _files)
  set(${var} "${_files}" PARENT_SCOPE)
endfunction()

# orn_same_bytes(WANT GOT): a finding when the two files differ.
function(orn_same_bytes want got)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${want} ${got} RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    orn_fail("${got} is not the same as ${want}")
  endif()
endfunction()

# orn_debug_link(FILE): a finding unless FILE has no debug sections and a
# .gnu_debuglink that names FILE.debug beside it, with that file's CRC.
function(orn_debug_link file)
  orn_run(/usr/bin/python3 ${ORN_SOURCE}/tests/package/sdk/check_debuglink.py ${file} RESULT _rc OUTPUT _out)
  if(NOT _rc EQUAL 0)
    orn_fail("${_out}")
  endif()
endfunction()

# The library's platform: the runner of its programs, their suffix and line end.
function(orn_platform platform)
  if(platform MATCHES "^win")
    set(ORN_RUNNER ${ORN_WINE} PARENT_SCOPE)
    set(ORN_EXE .exe PARENT_SCOPE)
    set(ORN_EOL "\r\n" PARENT_SCOPE)
  else()
    set(ORN_RUNNER "" PARENT_SCOPE)
    set(ORN_EXE "" PARENT_SCOPE)
    set(ORN_EOL "\n" PARENT_SCOPE)
  endif()
endfunction()

# orn_run_consumer(DIR LIBRARY PLATFORM): runs examples/consumer's program,
# ornlib_consumer (ornlib_consumer.exe), as its CMake project or orn_build_consumer
# made it in DIR, where its messages.txt lies, and compares what it prints and logs
# with what the library file LIBRARY must give it.
function(orn_run_consumer dir library platform)
  orn_platform(${platform})
  # Standard output alone: the debug library traces to standard error.
  orn_run(${ORN_RUNNER} ./ornlib_consumer${ORN_EXE} WORKING_DIRECTORY ${dir} OUTPUT _out STDOUT)
  string(REPLACE "\r" "" _out "${_out}")
  set(_want "library: ${library}
OrnInitLogger: 1
OrnOutLog: 1
OrnOutLog from C: 1
OrnLoadMessages: 1
1: Hello from an installed Ornlib.
2: Two lines
of text.
3: UTF-8 text: café, 日本語.
4: Msg4
OrnFreeMemory(null): 0
")
  if(NOT _out STREQUAL _want)
    orn_fail("${dir}/${exe} printed\n${_out}\ninstead of\n${_want}")
  endif()
  # file(READ) would drop the carriage returns, so the bytes are compared.
  set(_want_log "A line written from C++.${ORN_EOL}A line written from C.${ORN_EOL}")
  string(APPEND _want_log "Problem in messages.txt at line 3 : no number on this line${ORN_EOL}")
  file(WRITE ${dir}/consumer.log.want "${_want_log}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${dir}/consumer.log.want ${dir}/consumer.log
                  RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    execute_process(COMMAND od -c ${dir}/consumer.log OUTPUT_VARIABLE _got)
    execute_process(COMMAND od -c ${dir}/consumer.log.want OUTPUT_VARIABLE _want)
    orn_fail("${dir}/consumer.log holds\n${_got}\ninstead of\n${_want}")
  endif()
endfunction()

# orn_library_file(PLATFORM LETTER VAR): the file name of the debug (D) or release
# (R) library that a program of PLATFORM loads.
function(orn_library_file platform letter var)
  if(platform MATCHES "^win([0-9]+)")
    set(${var} Ornlib${letter}${CMAKE_MATCH_1}.dll PARENT_SCOPE)
  else()
    set(${var} libOrnlib${letter}.so.${ORN_MAJOR} PARENT_SCOPE)
  endif()
endfunction()

# The folders that the fixtures fill.
set(ORN_INSTALL ${ORN_WORK}/install)      # install/PLATFORM: debug and release installed
set(ORN_ARCHIVES ${ORN_WORK}/archives)    # archives/PLATFORM: the ZIPs or .tar.gz files
set(ORN_UNPACKED ${ORN_WORK}/unpacked)    # unpacked/PLATFORM: the SDK archive, unpacked
set(ORN_DEBS ${ORN_WORK}/debian)          # debian: the .deb and .ddeb files
set(ORN_DEBROOT ${ORN_WORK}/debian-root)  # debian-root: every package unpacked
set(ORN_SOURCE_PACKAGE ${ORN_WORK}/source-package)
# distribution/root: the source package as a distribution builds and installs it;
# its prefix is distribution/root/usr.
set(ORN_DISTRIBUTION_ROOT ${ORN_WORK}/distribution/root)
# routes/TEST: the files of the route being run, its build folders among them.
set(ORN_SCRATCH ${ORN_WORK}/routes/${ORN_TEST})

# orn_archives(PLATFORM SDK DEBUG): the paths of PLATFORM's SDK archive and
# -debug-symbols archive in archives/PLATFORM.
function(orn_archives platform sdk debug)
  file(GLOB _all ${ORN_ARCHIVES}/${platform}/Ornlib-${ORN_VERSION}-*.zip
       ${ORN_ARCHIVES}/${platform}/Ornlib-${ORN_VERSION}-*.tar.gz)
  set(_sdk "")
  set(_debug "")
  foreach(_archive IN LISTS _all)
    if(_archive MATCHES "-debug-symbols\\.(zip|tar\\.gz)$")
      list(APPEND _debug ${_archive})
    else()
      list(APPEND _sdk ${_archive})
    endif()
  endforeach()
  list(LENGTH _sdk _n)
  list(LENGTH _debug _m)
  if(NOT _n EQUAL 1 OR NOT _m EQUAL 1)
    message(FATAL_ERROR "${ORN_ARCHIVES}/${platform}: want one SDK archive and one -debug-symbols archive, "
            "found: ${_all}")
  endif()
  set(${sdk} ${_sdk} PARENT_SCOPE)
  set(${debug} ${_debug} PARENT_SCOPE)
endfunction()

# orn_unpacked(PLATFORM VAR): the top folder of PLATFORM's unpacked SDK archive.
function(orn_unpacked platform var)
  file(GLOB _top LIST_DIRECTORIES true ${ORN_UNPACKED}/${platform}/Ornlib-${ORN_VERSION}-*)
  list(LENGTH _top _n)
  if(NOT _n EQUAL 1)
    message(FATAL_ERROR "${ORN_UNPACKED}/${platform}: want one top folder, found: ${_top}")
  endif()
  set(${var} ${_top} PARENT_SCOPE)
endfunction()

# orn_mingw_triple(BITS VAR): MinGW-w64's target for 32- or 64-bit Windows, the
# prefix of its tools.
function(orn_mingw_triple bits var)
  if(bits EQUAL 32)
    set(${var} i686-w64-mingw32 PARENT_SCOPE)
  else()
    set(${var} x86_64-w64-mingw32 PARENT_SCOPE)
  endif()
endfunction()

# orn_build_consumer(DIR PLATFORM [CFLAGS flag...] [LIBS library...]):
# examples/consumer's sources compiled in DIR by PLATFORM's compilers (MinGW-w64's
# -posix ones for Windows) with CFLAGS and linked with LIBS, with no build system,
# into the program that its CMake project makes, ornlib_consumer
# (ornlib_consumer.exe), with messages.txt beside it.
function(orn_build_consumer dir platform)
  cmake_parse_arguments(B "" "" "CFLAGS;LIBS" ${ARGN})
  if(platform MATCHES "^win([0-9]+)$")
    orn_mingw_triple(${CMAKE_MATCH_1} _triple)
    set(_cc ${_triple}-gcc-posix)
    set(_cxx ${_triple}-g++-posix)
    set(_link -static)
  else()
    set(_cc cc)
    set(_cxx c++)
    set(_link -ldl)
  endif()
  orn_platform(${platform})
  set(_consumer ${ORN_SOURCE}/examples/consumer)
  file(COPY ${_consumer}/messages.txt DESTINATION ${dir})
  orn_run(${_cc} -std=c11 -Wall -Wextra -Werror ${B_CFLAGS} -c ${_consumer}/log_from_c.c -o log_from_c.o
          WORKING_DIRECTORY ${dir})
  orn_run(${_cxx} -std=c++17 -Wall -Wextra -Werror ${B_CFLAGS} -c ${_consumer}/consumer.cpp -o consumer.o
          WORKING_DIRECTORY ${dir})
  orn_run(${_cxx} consumer.o log_from_c.o -o ornlib_consumer${ORN_EXE} ${B_LIBS} ${_link} WORKING_DIRECTORY ${dir})
endfunction()

# orn_pkgconfig_consumer(DIR PLATFORM MODULE LIBRARY [PKG_CONFIG VAR=VALUE...]):
# examples/consumer's sources compiled and linked in DIR with nothing but what
# pkg-config says of MODULE (its environment given by the PKG_CONFIG definitions),
# then run; the program must be bound to the library file LIBRARY.
function(orn_pkgconfig_consumer dir platform module library)
  cmake_parse_arguments(P "" "" "PKG_CONFIG" ${ARGN})
  orn_fresh(${dir})
  if(platform MATCHES "^win([0-9]+)$")
    orn_mingw_triple(${CMAKE_MATCH_1} _triple)
    set(_pkgconfig ${_triple}-pkg-config)
  else()
    set(_pkgconfig pkg-config)
  endif()
  foreach(_what cflags libs)
    orn_run(${_pkgconfig} --${_what} ${module} ENV ${P_PKG_CONFIG} OUTPUT _${_what})
    string(STRIP "${_${_what}}" _${_what})
    separate_arguments(_${_what} UNIX_COMMAND "${_${_what}}")
  endforeach()
  orn_build_consumer(${dir} ${platform} CFLAGS ${_cflags} LIBS ${_libs})
  if(platform MATCHES "^win")
    # Windows finds the DLL beside the program.
    orn_run(${_pkgconfig} --variable=prefix ${module} ENV ${P_PKG_CONFIG} OUTPUT _prefix)
    string(STRIP "${_prefix}" _prefix)
    file(COPY ${_prefix}/bin/${library} DESTINATION ${dir})
    orn_run_consumer(${dir} ${library} ${platform})
  else()
    orn_run(${_pkgconfig} --variable=libdir ${module} ENV ${P_PKG_CONFIG} OUTPUT _libdir)
    string(STRIP "${_libdir}" _libdir)
    set(ENV{LD_LIBRARY_PATH} ${_libdir})
    orn_run_consumer(${dir} ${library} ${platform})
    unset(ENV{LD_LIBRARY_PATH})
  endif()
endfunction()

# orn_cmake_consumer(DIR PLATFORM LIBRARY OPTION...): examples/consumer configured
# in DIR with OPTION..., built and run; the program must be bound to LIBRARY.
function(orn_cmake_consumer dir platform library)
  orn_fresh(${dir})
  orn_run(${CMAKE_COMMAND} -S ${ORN_SOURCE}/examples/consumer -B ${dir} -G Ninja
          "-DCMAKE_C_FLAGS=-Wall -Wextra -Werror" "-DCMAKE_CXX_FLAGS=-Wall -Wextra -Werror" ${ARGN})
  orn_run(${CMAKE_COMMAND} --build ${dir})
  orn_run_consumer(${dir} ${library} ${platform})
endfunction()

# orn_msvc_host(DIR BITS INCLUDE_DIR IMPORT_LIBRARY DLL): examples/consumer's
# msvc_host.c compiled with clang for the MSVC target, linked by lld-link with
# IMPORT_LIBRARY and nothing else, and run under Wine beside DLL; it must end with 7.
function(orn_msvc_host dir bits include implib dll)
  if(bits EQUAL 64)
    set(_target x86_64-pc-windows-msvc)
    set(_machine x64)
    set(_entry HostMain)
  else()
    set(_target i686-pc-windows-msvc)
    set(_machine x86)
    set(_entry HostMain@0)
  endif()
  orn_fresh(${dir})
  orn_run(clang --target=${_target} -O1 -Wall -Wextra -Werror -I${include}
          -c ${ORN_SOURCE}/examples/consumer/msvc_host.c -o msvc_host.obj WORKING_DIRECTORY ${dir})
  orn_run(lld-link /nologo /machine:${_machine} /subsystem:console /nodefaultlib /entry:${_entry} msvc_host.obj
          ${implib} /out:msvc_host.exe WORKING_DIRECTORY ${dir})
  file(COPY ${dll} DESTINATION ${dir})
  orn_run(${ORN_WINE} ./msvc_host.exe WORKING_DIRECTORY ${dir} RESULT _rc OUTPUT _out)
  if(NOT _rc EQUAL 7)
    orn_fail("msvc_host.exe with ${implib} ended with ${_rc}, want 7\n${_out}")
  endif()
endfunction()
