# What the cross builds for Windows share (toolchain-mingw32.cmake for x86,
# toolchain-mingw64.cmake for x64 set ZIZAVAZ_MINGW_PREFIX and
# CMAKE_SYSTEM_PROCESSOR, then include this). The win32 thread model
# variant of the compiler is used so that nothing imports the winpthread
# DLL; the C runtime is msvcrt.dll.
set(CMAKE_SYSTEM_NAME Windows)

find_program(ZIZAVAZ_MINGW_CXX NAMES ${ZIZAVAZ_MINGW_PREFIX}-g++-win32 ${ZIZAVAZ_MINGW_PREFIX}-g++ REQUIRED)
find_program(ZIZAVAZ_MINGW_CC NAMES ${ZIZAVAZ_MINGW_PREFIX}-gcc-win32 ${ZIZAVAZ_MINGW_PREFIX}-gcc REQUIRED)
set(CMAKE_C_COMPILER ${ZIZAVAZ_MINGW_CC})
set(CMAKE_CXX_COMPILER ${ZIZAVAZ_MINGW_CXX})
set(CMAKE_RC_COMPILER ${ZIZAVAZ_MINGW_PREFIX}-windres)
find_program(CMAKE_DLLTOOL NAMES ${ZIZAVAZ_MINGW_PREFIX}-dlltool REQUIRED)
find_program(CMAKE_OBJCOPY NAMES ${ZIZAVAZ_MINGW_PREFIX}-objcopy REQUIRED)
find_program(CMAKE_STRIP NAMES ${ZIZAVAZ_MINGW_PREFIX}-strip REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${ZIZAVAZ_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# CMake's Windows-GNU defaults link every target against ten system
# libraries, advapi32 among them. The DLL takes its registry functions from
# KELMSPOOL.dll, so only KERNEL32.dll is named here.
set(CMAKE_C_STANDARD_LIBRARIES "-lkernel32" CACHE STRING "Libraries linked into every C target" FORCE)
set(CMAKE_CXX_STANDARD_LIBRARIES "-lkernel32" CACHE STRING "Libraries linked into every C++ target" FORCE)
