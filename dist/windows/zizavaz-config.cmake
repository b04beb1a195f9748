# The CMake package of the Windows release tree (lib/cmake/zizavaz/):
#   find_package(zizavaz CONFIG REQUIRED)   # with the unpacked zip on CMAKE_PREFIX_PATH
#   target_link_libraries(prog PRIVATE zizavaz::zizavaz)
# zizavaz::zizavaz is bin/ZIZAVAZ.dll with its headers and the import library
# the toolchain links with: lib/ZIZAVAZ.dll.a for MinGW, lib/ZIZAVAZ.lib for
# MSVC, clang-cl and lld-link ($<TARGET_RUNTIME_DLLS:prog> names the DLL, to
# copy beside the program). The default module, which the library loads from
# the system directory and the program never links, is ZIZAVAZ_DAVADUR_DLL
# (where it goes: README-windows.md).
get_filename_component(_zizavaz_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(MINGW)
  set(_zizavaz_implib "${_zizavaz_prefix}/lib/ZIZAVAZ.dll.a")
else()
  set(_zizavaz_implib "${_zizavaz_prefix}/lib/ZIZAVAZ.lib")
endif()
foreach(_zizavaz_file "${_zizavaz_prefix}/bin/ZIZAVAZ.dll" "${_zizavaz_implib}" "${_zizavaz_prefix}/include/zizavaz.h")
  if(NOT EXISTS "${_zizavaz_file}")
    set(zizavaz_FOUND FALSE)
    set(zizavaz_NOT_FOUND_MESSAGE "the ZIZAVAZ tree in ${_zizavaz_prefix} has no ${_zizavaz_file}")
    return()
  endif()
endforeach()
if(NOT TARGET zizavaz::zizavaz)
  add_library(zizavaz::zizavaz SHARED IMPORTED)
  set_target_properties(zizavaz::zizavaz PROPERTIES
    IMPORTED_LOCATION "${_zizavaz_prefix}/bin/ZIZAVAZ.dll"
    IMPORTED_IMPLIB "${_zizavaz_implib}"
    INTERFACE_INCLUDE_DIRECTORIES "${_zizavaz_prefix}/include")
endif()
set(ZIZAVAZ_DAVADUR_DLL "${_zizavaz_prefix}/bin/davadur.dll")
unset(_zizavaz_implib)
unset(_zizavaz_file)
unset(_zizavaz_prefix)
