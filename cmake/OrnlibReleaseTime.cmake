# The time that dated files of a build carry (the Debian changelog, the man page,
# the Debian packages' members), so that two builds of one commit give the same
# bytes: SOURCE_DATE_EPOCH when the environment sets it, as reproducible builds and
# Debian's own tools do, else the time of the commit that the sources are.
#
# orn_release_time(VAR SOURCE_DIR): VAR becomes that time, in seconds since 1970.
# The commit's time comes from git where SOURCE_DIR is a checkout of its own, and in
# the source package from the line below, which git archive fills in
# (.gitattributes: export-subst); without either it is CHANGELOG.md's time.
set(_ORN_ARCHIVED_COMMIT_TIME "$Format:%ct$")
function(orn_release_time var source_dir)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(${var} $ENV{SOURCE_DATE_EPOCH} PARENT_SCOPE)
    return()
  endif()
  if(_ORN_ARCHIVED_COMMIT_TIME MATCHES "^[0-9]+$")
    set(${var} ${_ORN_ARCHIVED_COMMIT_TIME} PARENT_SCOPE)
    return()
  endif()
  find_package(Git QUIET)
  if(GIT_EXECUTABLE)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${source_dir} rev-parse --show-toplevel
                    OUTPUT_VARIABLE _top OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _rc ERROR_QUIET)
    file(REAL_PATH "${source_dir}" _source)
    if(_rc EQUAL 0)
      file(REAL_PATH "${_top}" _top)
    endif()
    if(_rc EQUAL 0 AND _top STREQUAL _source)
      execute_process(COMMAND ${GIT_EXECUTABLE} -C ${source_dir} log -1 --format=%ct
                      OUTPUT_VARIABLE _time OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _rc ERROR_QUIET)
      if(_rc EQUAL 0 AND _time MATCHES "^[0-9]+$")
        # A new commit or another checkout configures again: the files that git
        # changes then (loose refs of a branch, HEAD and its log), those that exist.
        execute_process(COMMAND ${GIT_EXECUTABLE} -C ${source_dir} symbolic-ref -q HEAD
                        OUTPUT_VARIABLE _ref OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        foreach(_name HEAD logs/HEAD ${_ref})
          execute_process(COMMAND ${GIT_EXECUTABLE} -C ${source_dir} rev-parse --path-format=absolute
                                  --git-path ${_name}
                          OUTPUT_VARIABLE _path OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
          if(_path AND EXISTS "${_path}")
            set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_path}")
          endif()
        endforeach()
        set(${var} ${_time} PARENT_SCOPE)
        return()
      endif()
    endif()
  endif()
  file(TIMESTAMP ${source_dir}/CHANGELOG.md _time "%s" UTC)
  set(${var} ${_time} PARENT_SCOPE)
endfunction()
