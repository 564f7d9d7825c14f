# Toolchain for 32-bit Windows with MinGW-w64 (i686), tested under Wine.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ORN_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/MinGWCommon.cmake)

# Tests and tools run under Wine, with the settings of scripts/wine-run.sh.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
