# Route: lintian on every Debian package and -dbgsym package, which must end with
# no error and no warning but those about the maintainer's address: the default
# one is a placeholder, and ORNLIB_DEB_MAINTAINER sets the real one. Among the
# informational tags, no hardening tag (the binaries are hardened as
# dpkg-buildflags hardens them), no missing symbols file and no override that
# lintian finds unused or mismatched.
if(NOT CMAKE_SCRIPT_MODE_FILE)
  orn_sdk_test(debian/lintian FIXTURES debian)
  return()
endif()

cmake_minimum_required(VERSION 3.25)
include(${ORN_SDK_CONTEXT})
set(_allowed_tags bogus-mail-host bogus-mail-host-in-debian-changelog)
set(_refused_infos "hardening-[a-z-]+|unused-override|mismatched-override|no-symbols-control-file")

find_program(_lintian lintian)
if(NOT _lintian)
  message(FATAL_ERROR "lintian is not installed (run scripts/setup.sh)")
endif()
file(GLOB _packages ${ORN_DEBS}/*.deb ${ORN_DEBS}/*.ddeb)
# The tags are judged below; an exit status other than 0 is lintian failing.
orn_run(${_lintian} --fail-on none --tag-display-limit 0 --display-info --pedantic ${_packages} OUTPUT _out)
message("${_out}")
string(REPLACE ";" "," _out "${_out}")
string(REPLACE "\n" ";" _lines "${_out}")
foreach(_line IN LISTS _lines)
  if(_line MATCHES "^I: [^ ]+: (${_refused_infos})( |$)")
    orn_fail("lintian: ${_line}")
    continue()
  endif()
  if(NOT _line MATCHES "^([EW]): [^ ]+: ([^ ]+)")
    continue()
  endif()
  if(CMAKE_MATCH_2 IN_LIST _allowed_tags)
    continue()
  endif()
  orn_fail("lintian: ${_line}")
endforeach()
orn_done()
