# Writes a changelog in Debian's format from CHANGELOG.md, for the Debian packages'
# changelog.gz (cmake -P). Each "## VERSION ..." heading becomes an entry of that
# version; its paragraphs become items, and each "### Heading" an item whose lines
# are the bullets under it, rewrapped to fit Debian's 80 columns.
#
#   SOURCE_DATE_EPOCH=<time> cmake -DORN_CHANGELOG=CHANGELOG.md -DORN_OUTPUT=changelog
#         -DORN_SOURCE_PACKAGE=ornlib -DORN_MAINTAINER="Name <address>" -P OrnlibDebianChangelog.cmake
#
# The entries' date is SOURCE_DATE_EPOCH, which the build sets to the release's
# time (cmake/OrnlibReleaseTime.cmake), so that the same sources give the same file.
foreach(_var ORN_CHANGELOG ORN_OUTPUT ORN_SOURCE_PACKAGE ORN_MAINTAINER)
  if(NOT ${_var})
    message(FATAL_ERROR "OrnlibDebianChangelog.cmake: ${_var} is not set")
  endif()
endforeach()
if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
  message(FATAL_ERROR "OrnlibDebianChangelog.cmake: SOURCE_DATE_EPOCH gives no time: '$ENV{SOURCE_DATE_EPOCH}'")
endif()
string(TIMESTAMP _date "%a, %d %b %Y %H:%M:%S +0000" UTC)

# Semicolons and brackets would split or join CMake list items: they travel as
# control characters and come back at the end.
string(ASCII 1 _semicolon)
string(ASCII 2 _open)
string(ASCII 3 _close)
file(READ ${ORN_CHANGELOG} _text)
string(REPLACE ";" "${_semicolon}" _text "${_text}")
string(REPLACE "[" "${_open}" _text "${_text}")
string(REPLACE "]" "${_close}" _text "${_text}")
string(REPLACE "**" "" _text "${_text}")
string(REPLACE "\n" ";" _lines "${_text}")

set(_out "")

# _orn_wrap(TEXT FIRST REST): appends TEXT to _out, wrapped at 79 columns, the
# first line led by FIRST, the others by REST.
macro(_orn_wrap text first rest)
  string(REGEX REPLACE "  +" " " _words "${text}")
  string(STRIP "${_words}" _words)
  string(REPLACE " " ";" _words "${_words}")
  set(_line "${first}")
  set(_fresh TRUE)
  foreach(_word IN LISTS _words)
    string(LENGTH "${_line} ${_word}" _length)
    if(_fresh)
      string(APPEND _line "${_word}")
      set(_fresh FALSE)
    elseif(_length GREATER 79)
      string(APPEND _out "${_line}\n")
      set(_line "${rest}${_word}")
    else()
      string(APPEND _line " ${_word}")
    endif()
  endforeach()
  string(APPEND _out "${_line}\n")
endmacro()

# The text gathered so far (a paragraph or a bullet), written out as an item.
macro(_orn_flush)
  if(NOT _item STREQUAL "")
    if(_in_section)
      _orn_wrap("${_item}" "    - " "      ")
    else()
      _orn_wrap("${_item}" "  * " "    ")
    endif()
    set(_item "")
  endif()
endmacro()

macro(_orn_end_entry)
  _orn_flush()
  if(_in_entry)
    string(APPEND _out "\n -- ${ORN_MAINTAINER}  ${_date}\n")
  endif()
endmacro()

set(_in_entry FALSE)
set(_in_section FALSE)
set(_item "")
foreach(_line IN LISTS _lines)
  if(_line MATCHES "^## +([0-9][^ ]*)")
    set(_version "${CMAKE_MATCH_1}")
    _orn_end_entry()
    if(_in_entry)
      string(APPEND _out "\n")
    endif()
    string(APPEND _out "${ORN_SOURCE_PACKAGE} (${_version}) unstable; urgency=medium\n\n")
    set(_in_entry TRUE)
    set(_in_section FALSE)
  elseif(NOT _in_entry)
    # The title and the introduction above the first release.
  elseif(_line MATCHES "^### +(.*)$")
    set(_heading "${CMAKE_MATCH_1}")
    _orn_flush()
    _orn_wrap("${_heading}:" "  * " "    ")
    set(_in_section TRUE)
  elseif(_line MATCHES "^[-*] +(.*)$")
    set(_bullet "${CMAKE_MATCH_1}")
    _orn_flush()
    set(_item "${_bullet}")
  elseif(_line MATCHES "^ *$")
    _orn_flush()
  else()
    string(APPEND _item " ${_line}")
  endif()
endforeach()
_orn_end_entry()

string(REPLACE "${_semicolon}" ";" _out "${_out}")
string(REPLACE "${_open}" "[" _out "${_out}")
string(REPLACE "${_close}" "]" _out "${_out}")
file(WRITE ${ORN_OUTPUT} "${_out}")
