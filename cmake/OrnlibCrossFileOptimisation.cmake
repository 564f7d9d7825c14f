# Release builds optimise the shared library across its source files: the file
# layer's write inlines into the log stream's sync and the whole of a line into
# OrnOutLog, so that no call of the library but OrnOutLog itself is open around the
# system call that each line makes; every one of them costs measurably after the
# kernel returns (bench/logging_bench.cpp, natively and under Wine).
#
# Natively that is link-time optimisation. The library's static parts are compiled
# into fat objects, which carry ordinary code beside the optimiser's, so the tests,
# tools and benchmarks that link the same archives link and run as before.
#
# MinGW's link-time optimisation cannot make the DLLs: the export table keeps its
# decorated names, but every one of them points at the same address outside the
# code (the module-definition file's == aliases are resolved before the optimiser's
# symbols exist), and its fat objects make duplicate definitions in the programs
# that link them without it. So a Windows release DLL is compiled from one
# translation unit instead (CMake's unity build of the library, the logger and the
# platform door together), which lets the compiler inline across the same files.
include(CheckIPOSupported)
set(ORN_LTO OFF)
set(ORN_DLL_UNITY OFF)
if(NOT ORN_DEBUG AND NOT ORN_SANITIZE AND NOT ORNLIB_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  if(WIN32)
    set(ORN_DLL_UNITY ON)
  else()
    check_ipo_supported(RESULT _orn_ipo LANGUAGES CXX)
    set(ORN_LTO ${_orn_ipo})
  endif()
endif()

# orn_lto_objects(TARGET...): compiles each static TARGET into fat LTO objects.
function(orn_lto_objects)
  if(ORN_LTO)
    foreach(_target IN LISTS ARGN)
      target_compile_options(${_target} PRIVATE -flto=auto -ffat-lto-objects)
    endforeach()
  endif()
endfunction()

# orn_lto_link(TARGET): links TARGET with the optimiser across the objects that
# carry its code.
function(orn_lto_link target)
  if(ORN_LTO)
    target_compile_options(${target} PRIVATE -flto=auto)
    target_link_options(${target} PRIVATE -flto=auto)
  endif()
endfunction()
