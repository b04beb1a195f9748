# Cross build of ZIZAVAZ.dll for 64-bit Windows (x64) with MinGW-w64.
# Needs g++-mingw-w64-x86-64 and binutils-mingw-w64-x86-64.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZIZAVAZ_MINGW_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake)
