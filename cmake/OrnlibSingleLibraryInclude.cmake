# A header-only library that the cross build takes from the build machine: its
# folder /usr/include would shadow MinGW's own headers, so the build gets an include
# folder that holds that one library alone.
#
# orn_single_library_include(TARGET SCOPE HEADER): finds HEADER (fast_float/fast_float.h,
# say) in /usr/include, links the header's first folder into PROJECT_BINARY_DIR/
# <folder>_include and adds that as a system include folder of TARGET, with SCOPE as
# target_include_directories takes it. The folder found is the cache entry
# ORNLIB_<FOLDER>_INCLUDE.
function(orn_single_library_include target scope header)
  string(REGEX REPLACE "/.*" "" _folder ${header})
  string(TOUPPER ORNLIB_${_folder}_INCLUDE _found)
  find_path(${_found} ${header} PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(_dir ${PROJECT_BINARY_DIR}/${_folder}_include)
  file(MAKE_DIRECTORY ${_dir})
  file(CREATE_LINK ${${_found}}/${_folder} ${_dir}/${_folder} SYMBOLIC)
  target_include_directories(${target} SYSTEM ${scope} ${_dir})
endfunction()
