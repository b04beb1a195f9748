# 32-bit (ILP32, i386) build of the Linux host library and its tests on an
# x86-64 Debian machine: the product is a 32-bit DLL, so DWORD widths,
# pointer sizes and record layouts are checked in the same data model here.
# Needs g++-multilib. GoogleTest is built from /usr/src/googletest
# (ZIZAVAZ_GTEST_FROM_SOURCE), since Debian ships no i386 libgtest without
# multiarch.
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
# _FILE_OFFSET_BITS=64: without it open() and fstat() of a file of 2 GiB or
# more fail with EOVERFLOW in 32 bits, and the platform layer could not even
# tell such a profile's size (the 64-bit build and Windows can).
set(CMAKE_C_FLAGS_INIT "-m32 -D_FILE_OFFSET_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "-m32 -D_FILE_OFFSET_BITS=64")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")

# Look for i386 libraries (liblcms2-dev:i386, when installed through
# multiarch) and never pick up the x86-64 ones.
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(FIND_LIBRARY_USE_LIB64_PATHS OFF)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig")
