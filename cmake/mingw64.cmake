# Toolchain for 64-bit Windows with MinGW-w64 (x86_64), tested under Wine.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ORN_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/MinGWCommon.cmake)

# Tests and tools run under Wine, with the settings of scripts/wine-run.sh.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
