# A Windows host as MSVC's toolchain builds one, without MSVC: clang for
# the MSVC target (COFF objects, MSVC's decorations and calling
# conventions) linked by lld-link. mingw-w64's headers stand in for the
# Windows SDK's windows.h; they expect a GNU compiler and _X86_ or _AMD64_,
# which their own compiler defines. No C runtime: /nodefaultlib and an entry
# point of the program's own, so nothing but the import library is linked.
set(CMAKE_SYSTEM_NAME Windows)
set(ZZ_MSVC_TARGET i686-pc-windows-msvc CACHE STRING "clang target: i686-pc-windows-msvc or x86_64-pc-windows-msvc")
if(ZZ_MSVC_TARGET MATCHES "^x86_64")
  set(zz_arch _AMD64_)
else()
  set(zz_arch _X86_)
endif()
set(CMAKE_C_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET ${ZZ_MSVC_TARGET})
set(CMAKE_C_COMPILER_WORKS ON)  # its test program would need the C runtime
set(CMAKE_C_FLAGS_INIT "-fgnuc-version=12 -D${zz_arch} -isystem /usr/share/mingw-w64/include")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld-link -nostdlib -Wl,/nodefaultlib,/entry:zz_entry")
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "" FORCE)
