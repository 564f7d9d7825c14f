# Release builds optimise the shared library across its source files when it is
# linked: the file layer's write inlines into the log stream's sync, the lock's calls
# into the logger, so that fewer calls are open around the system call that each
# line makes, and every one of them costs measurably after the kernel returns
# (bench/logging_bench.cpp). The library's static parts are compiled into fat
# objects, which carry ordinary code beside the optimiser's, so the tests, tools and
# benchmarks that link the same archives link and run as before.
include(CheckIPOSupported)
set(ORN_LTO OFF)
if(NOT ORN_DEBUG AND NOT ORN_SANITIZE AND NOT ORN_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  check_ipo_supported(RESULT _orn_ipo LANGUAGES CXX)
  set(ORN_LTO ${_orn_ipo})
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
