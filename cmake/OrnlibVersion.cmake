# The version is written once, in the host interface (public/Ornlib.h), where hosts
# compare it at build time; every build file that needs it reads it from there
# through this function, in a project or a cmake -P script alike.
#
# orn_version_from_header(TEXT PREFIX WHERE): reads the version from TEXT, the
# header's text, and sets in the caller's scope PREFIX_MAJOR, PREFIX_MINOR,
# PREFIX_PATCH and PREFIX_TWEAK (ORNLIB_VERSION_MAJOR and its siblings), PREFIX (the
# four joined by dots) and PREFIX_RELEASE_NAME (ORNLIB_RELEASE_NAME, the text of the
# version resource's file version). A part that is missing stops with an error that
# names WHERE the text came from.
function(orn_version_from_header text prefix where)
  set(_version "")
  foreach(_part MAJOR MINOR PATCH TWEAK)
    if(NOT text MATCHES "(^|\n)#define ORNLIB_VERSION_${_part} +([0-9]+)\r?(\n|$)")
      message(FATAL_ERROR "${where}: no ORNLIB_VERSION_${_part}")
    endif()
    set(${prefix}_${_part} ${CMAKE_MATCH_2} PARENT_SCOPE)
    list(APPEND _version ${CMAKE_MATCH_2})
  endforeach()
  list(JOIN _version . _version)
  set(${prefix} ${_version} PARENT_SCOPE)
  if(NOT text MATCHES "(^|\n)#define ORNLIB_RELEASE_NAME \"([^\"\n]+)\"\r?(\n|$)")
    message(FATAL_ERROR "${where}: no ORNLIB_RELEASE_NAME")
  endif()
  set(${prefix}_RELEASE_NAME ${CMAKE_MATCH_2} PARENT_SCOPE)
endfunction()
