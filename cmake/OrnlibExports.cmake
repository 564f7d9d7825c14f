# The library's exports, listed once as Name@ArgumentBytes (the bytes of arguments
# that a 32-bit stdcall callee removes). Every file that names them is made from
# this list by orn_export_names: the MinGW module-definition file, the one in
# Microsoft's syntax for the MSVC-style import library, and the ELF version script.
# tests/check_binary.py judges the built binaries by a list of its own.
set(ORN_EXPORTS
  OrnFreeMemory@4
  OrnInitLogger@8
  OrnOutLog@8
  OrnLoadMessages@4
  OrnGetMsg@4
)
# The release that first had each export, for the Debian symbols file: all five
# since the first release; an export added later gets ORN_EXPORT_SINCE_<Name>.
set(ORN_EXPORTS_SINCE 2.7.1.2)

# orn_export_names(VAR FORM): sets VAR to the lines that name every export in FORM,
# each indented by four spaces and ended by a line feed:
#   MINGW_DEF       for ld: on 32-bit Windows "Name@N == _Name@N", which exports the
#                   decorated name alone and makes a correct import library;
#                   on 64-bit Windows the plain name
#   MSVC_DEF        for lld-link /def: "_Name@N" on 32-bit Windows, else the plain name
#   VERSION_SCRIPT  for an ELF version script's global: list, "Name;"
#   DEB_SYMBOLS     for a Debian symbols file: "Name@Base VERSION" (the version script
#                   gives the symbols no version node), indented by one space
function(orn_export_names var form)
  set(_lines "")
  foreach(_export IN LISTS ORN_EXPORTS)
    string(REGEX REPLACE "@.*" "" _plain ${_export})
    if(form STREQUAL "VERSION_SCRIPT")
      set(_name "${_plain};")
    elseif(form STREQUAL "DEB_SYMBOLS")
      set(_since ${ORN_EXPORTS_SINCE})
      if(DEFINED ORN_EXPORT_SINCE_${_plain})
        set(_since ${ORN_EXPORT_SINCE_${_plain}})
      endif()
      string(APPEND _lines " ${_plain}@Base ${_since}\n")
      continue()
    elseif(NOT ORN_BITS EQUAL 32)
      set(_name ${_plain})
    elseif(form STREQUAL "MINGW_DEF")
      set(_name "${_export} == _${_export}")
    elseif(form STREQUAL "MSVC_DEF")
      set(_name "_${_export}")
    else()
      message(FATAL_ERROR "orn_export_names: unknown form ${form}")
    endif()
    string(APPEND _lines "    ${_name}\n")
  endforeach()
  set(${var} "${_lines}" PARENT_SCOPE)
endfunction()
