# Every cache entry of the build is named ORNLIB_*. Those that were named ORN_*
# before still work: a value given under the old name (-DORN_FUZZ=ON, a preset of
# one's own, a cache of before, a parent project's variable) is taken under the new
# one, with a deprecation message, and the old entry goes, so that the new name
# holds the value from then on. Included before any option is defined.
set(_orn_renamed_options
  ORN_FUZZ ORN_SANITIZE ORN_PACKAGE_BUILD_DIRS ORN_WITH_GETTEXTPO
  # Where the build found a tool or a file; a path given here is used as it is.
  ORN_LLD_LINK ORN_GPL3_TEXT ORN_SARIF_SCHEMA_FILE ORN_GETTEXTPO_INCLUDE ORN_GETTEXTPO_LIBRARY
  ORN_HELP2MAN ORN_GZIP ORN_CLANG_FORMAT ORN_FAST_FLOAT_INCLUDE ORN_NLOHMANN_INCLUDE)
foreach(_orn_old IN LISTS _orn_renamed_options)
  string(REGEX REPLACE "^ORN_" "ORNLIB_" _orn_new ${_orn_old})
  if(DEFINED CACHE{${_orn_old}})
    message(DEPRECATION "${_orn_old} is now named ${_orn_new}; its value is taken for ${_orn_new}")
    # Without a type, as -D gives it, so that the option's own definition sets its
    # type and help text.
    set(${_orn_new} "${${_orn_old}}" CACHE STRING "" FORCE)
    set_property(CACHE ${_orn_new} PROPERTY TYPE UNINITIALIZED)
    unset(${_orn_old} CACHE)
  elseif(DEFINED ${_orn_old})
    message(DEPRECATION "${_orn_old} is now named ${_orn_new}; its value is taken for ${_orn_new}")
    set(${_orn_new} "${${_orn_old}}")
  endif()
endforeach()
unset(_orn_renamed_options)
unset(_orn_old)
unset(_orn_new)
