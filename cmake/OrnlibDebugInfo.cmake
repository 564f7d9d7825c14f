# Release binaries ship stripped, with their debug information in a file of its
# own beside them in the build folder (OrnlibR32.dll.debug, libOrnlibR.so.2.7.1.2.debug,
# ornmsg.debug), as Debian does it: objcopy --only-keep-debug copies the debug
# sections out, the binary is stripped and gets a .gnu_debuglink that names the
# file, so a debugger finds it in the binary's folder. The binaries that the tests
# run are the stripped ones, the very files that are shipped.
#
# Debug builds keep everything; sanitizer and fuzz builds are never shipped. Inside
# another project the binaries are left as that project's flags make them. A build
# for the Debian packages (ORNLIB_DEBIAN_LAYOUT) keeps its debug information in the
# binaries: cpack strips them and moves it into the -dbgsym packages, under
# /usr/lib/debug/.build-id/, where Debian's debuggers look.
option(ORNLIB_SPLIT_DEBUG_INFO "Strip release binaries, keeping their debug information in FILE.debug"
       ${PROJECT_IS_TOP_LEVEL})
set(ORN_SPLIT_DEBUG_INFO OFF)
set(ORN_RELEASE_DEBUG_INFO OFF)
if(NOT ORN_DEBUG AND NOT ORN_SANITIZE AND NOT ORNLIB_FUZZ)
  if(ORNLIB_DEBIAN_LAYOUT)
    set(ORN_RELEASE_DEBUG_INFO ON)
  elseif(ORNLIB_SPLIT_DEBUG_INFO AND CMAKE_OBJCOPY)
    set(ORN_SPLIT_DEBUG_INFO ON)
    set(ORN_RELEASE_DEBUG_INFO ON)
  endif()
endif()

# The Debian build's debug information names the files relative to the source tree,
# as dpkg-buildflags has Debian's packages do (-ffile-prefix-map=SOURCE=.), and those
# of the build folder likewise, so that two builds in other folders give the same
# bytes. The link takes them too: the link-time optimiser writes the library's debug
# information anew.
if(ORNLIB_DEBIAN_LAYOUT AND ORN_RELEASE_DEBUG_INFO)
  set(_orn_prefix_maps -ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
  add_compile_options(${_orn_prefix_maps})
  add_link_options(${_orn_prefix_maps})
endif()

# orn_release_debug_info(TARGET): compiles TARGET with debug information in a
# release build whose debug information is kept, so that there is something to keep.
function(orn_release_debug_info target)
  if(ORN_RELEASE_DEBUG_INFO)
    target_compile_options(${target} PRIVATE -g)
  endif()
endfunction()

# orn_split_debug_info(TARGET): after each link, moves TARGET's debug information
# into TARGET_FILE.debug and strips TARGET_FILE. Shared libraries lose the symbols
# that relocations do not need (their dynamic symbols stay), programs all symbols.
function(orn_split_debug_info target)
  orn_release_debug_info(${target})
  if(NOT ORN_SPLIT_DEBUG_INFO)
    return()
  endif()
  get_target_property(_type ${target} TYPE)
  if(_type STREQUAL "EXECUTABLE")
    set(_strip --strip-all)
  else()
    set(_strip --strip-unneeded)
  endif()
  # objcopy writes the debug file's name without its folder into the link, so it
  # works in the binary's folder.
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE_NAME:${target}> $<TARGET_FILE_NAME:${target}>.debug
    COMMAND ${CMAKE_OBJCOPY} ${_strip} --remove-section=.comment
            --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug $<TARGET_FILE_NAME:${target}>
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    COMMENT "Stripping $<TARGET_FILE_NAME:${target}>, debug information into $<TARGET_FILE_NAME:${target}>.debug"
    VERBATIM)
  set_property(TARGET ${target} APPEND PROPERTY ADDITIONAL_CLEAN_FILES $<TARGET_FILE:${target}>.debug)
endfunction()
