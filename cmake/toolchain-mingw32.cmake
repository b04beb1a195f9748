# Cross build of ZIZAVAZ.dll for 32-bit Windows (x86) with MinGW-w64.
# Needs g++-mingw-w64-i686 and binutils-mingw-w64-i686.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZIZAVAZ_MINGW_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake)
