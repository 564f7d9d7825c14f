# Route: the version is written once. CHANGELOG.md's newest release heading is the
# version of the DLLs' version resource with its text ("## 2.7.1.2 ("2.7a2")"),
# which the build takes from public/Ornlib.h, as the header's ORNLIB_VERSION_STRING
# and ORNLIB_RELEASE_NAME give it to hosts.
if(NOT CMAKE_SCRIPT_MODE_FILE)
  orn_sdk_test(version/changelog FIXTURES archive-win32)
  return()
endif()

cmake_minimum_required(VERSION 3.25)
include(${ORN_SDK_CONTEXT})
orn_unpacked(win32 _prefix)
orn_run(/usr/bin/python3 -c [=[
import sys, pefile
pe = pefile.PE(sys.argv[1])
fixed = pe.VS_FIXEDFILEINFO[0]
numbers = (fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF, fixed.FileVersionLS >> 16, fixed.FileVersionLS & 0xFFFF)
text = [v.decode() for info in pe.FileInfo[0] if info.Key == b"StringFileInfo"
        for table in info.StringTable for k, v in table.entries.items() if k == b"FileVersion"][0]
print("## %s (\"%s\")" % (".".join(map(str, numbers)), text))
]=] ${_prefix}/bin/OrnlibR32.dll OUTPUT _dll)
string(STRIP "${_dll}" _dll)
file(STRINGS ${ORN_SOURCE}/CHANGELOG.md _headings REGEX "^## ")
list(GET _headings 0 _newest)
if(NOT _newest STREQUAL _dll)
  orn_fail("CHANGELOG.md's newest release is '${_newest}', the DLL's version '${_dll}'")
endif()

# The header that hosts compile against says the same.
set(_dir ${ORN_SCRATCH})
orn_fresh(${_dir})
file(WRITE ${_dir}/version.c "#include <Ornlib.h>\n#include <stdio.h>\nint main(void)\n{\n"
           "    printf(\"## %s (\\\"%s\\\")\\n\", ORNLIB_VERSION_STRING, ORNLIB_RELEASE_NAME);\n    return 0;\n}\n")
orn_run(cc -Wall -Wextra -Werror -I${_prefix}/include version.c -o version WORKING_DIRECTORY ${_dir})
orn_run(./version WORKING_DIRECTORY ${_dir} OUTPUT _header)
string(STRIP "${_header}" _header)
if(NOT _header STREQUAL _dll)
  orn_fail("the installed Ornlib.h gives '${_header}', the DLL '${_dll}'")
endif()
orn_done()
