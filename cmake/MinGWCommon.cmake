# The MinGW-w64 toolchain for 32- or 64-bit Windows; ORN_MINGW_TRIPLE names the
# target and CMAKE_SYSTEM_PROCESSOR its processor. Included by this tree's own
# toolchain files (cmake/mingw32.cmake, cmake/mingw64.cmake), and the body of the
# toolchain file that the Windows packages carry for their consumers
# (share/Ornlib/toolchains/mingw32.cmake, mingw64.cmake: cmake/OrnlibInstall.cmake).
set(CMAKE_SYSTEM_NAME Windows)

# The -posix flavour, whose C++ library has std::thread and std::mutex, which the
# win32 flavour's lacks.
set(CMAKE_C_COMPILER ${ORN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ORN_MINGW_TRIPLE}-windres)

# Libraries, headers and packages come from the MinGW sysroot, never from the host.
# The caller's own roots stay, and so do the prefixes it names: each entry of
# CMAKE_PREFIX_PATH (the variable or the environment variable) becomes a root too,
# so that -DCMAKE_PREFIX_PATH=<unpacked Ornlib package> finds the package as it does
# in a native build, instead of being searched for under the sysroot.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${ORN_MINGW_TRIPLE})
if(DEFINED ENV{CMAKE_PREFIX_PATH})
  string(REPLACE ":" ";" _orn_env_prefixes "$ENV{CMAKE_PREFIX_PATH}")
  list(APPEND CMAKE_FIND_ROOT_PATH ${_orn_env_prefixes})
endif()
list(APPEND CMAKE_FIND_ROOT_PATH ${CMAKE_PREFIX_PATH})
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static run-time: binaries import nothing but KERNEL32.dll and msvcrt.dll, so a
# program runs with no MinGW DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
