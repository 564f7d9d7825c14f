# Makes the source package Ornlib-<version>.tar.gz and its checksum file
# Ornlib-<version>.tar.gz.sha256 (cmake -P; the source_package target runs it):
#
#   cmake -DORN_SOURCE_DIR=<the repository> -DORN_OUTPUT_DIR=<folder>
#         [-DORN_REVISION=<commit or tag>] -P cmake/OrnlibSourcePackage.cmake
#
# The archive holds the files of the commit (HEAD unless ORN_REVISION names
# another, such as the release's tag) under the folder Ornlib-<version>/, as git
# archive packs them: no .git, no build trees, nothing that .gitignore leaves out,
# nothing uncommitted. It is reproducible: git writes the entries in its sorted
# order, each with the commit's time, owner and group root (0), and compresses with
# no time stamp, so the same commit gives the same bytes.
foreach(_var ORN_SOURCE_DIR ORN_OUTPUT_DIR)
  if(NOT ${_var})
    message(FATAL_ERROR "OrnlibSourcePackage.cmake: ${_var} is not set")
  endif()
endforeach()
if(NOT ORN_REVISION)
  set(ORN_REVISION HEAD)
endif()
find_package(Git QUIET)
if(NOT GIT_EXECUTABLE)
  message(FATAL_ERROR "The source package is made with git, which is not installed (run scripts/setup.sh)")
endif()
execute_process(COMMAND ${GIT_EXECUTABLE} -C ${ORN_SOURCE_DIR} rev-parse --verify --quiet ${ORN_REVISION}^{commit}
                OUTPUT_VARIABLE _commit OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "The source package is made from a commit of a git repository, and ${ORN_SOURCE_DIR} "
          "has no commit ${ORN_REVISION}")
endif()

# The version as the commit's own Ornlib.h gives it.
execute_process(COMMAND ${GIT_EXECUTABLE} -C ${ORN_SOURCE_DIR} show ${_commit}:public/Ornlib.h
                OUTPUT_VARIABLE _header COMMAND_ERROR_IS_FATAL ANY)
include(${CMAKE_CURRENT_LIST_DIR}/OrnlibVersion.cmake)
orn_version_from_header("${_header}" _version "public/Ornlib.h of ${_commit}")

set(_name Ornlib-${_version})
set(_archive ${ORN_OUTPUT_DIR}/${_name}.tar.gz)
file(MAKE_DIRECTORY ${ORN_OUTPUT_DIR})
execute_process(COMMAND ${GIT_EXECUTABLE} -C ${ORN_SOURCE_DIR} -c tar.umask=022 -c tar.tar.gz.command=gzip\ -9n
                        archive --format=tar.gz --prefix=${_name}/ --output=${_archive} ${_commit}
                COMMAND_ERROR_IS_FATAL ANY)
file(SHA256 ${_archive} _sum)
file(WRITE ${_archive}.sha256 "${_sum}  ${_name}.tar.gz\n")
message(STATUS "${_archive} (commit ${_commit})")
message(STATUS "${_archive}.sha256: ${_sum}")
