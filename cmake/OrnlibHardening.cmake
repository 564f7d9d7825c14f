# Native builds are hardened as Debian's dpkg-buildflags hardens its packages, with
# its bindnow feature: the stack protector for functions with arrays or addresses
# of locals, format strings checked, relocations read-only after they are bound at
# load time, and _FORTIFY_SOURCE=2, which checks the sizes given to the C library's
# string and memory functions where the compiler knows them and which needs the
# optimiser. A _FORTIFY_SOURCE of the caller's flags (a distribution's) stays.
# Sanitizer and fuzz builds have checks of their own; inside another project the
# flags are that project's.
set(ORN_HARDENED OFF)
if(PROJECT_IS_TOP_LEVEL AND CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF" AND NOT ORN_SANITIZE
   AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set(ORN_HARDENED ON)
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" _orn_type)
  set(_orn_flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${_orn_type}}")
  if(_orn_flags MATCHES "(^| )-O([1-3gsz]|fast)?( |$)" AND NOT _orn_flags MATCHES "_FORTIFY_SOURCE")
    add_compile_definitions(_FORTIFY_SOURCE=2)
  endif()
endif()
