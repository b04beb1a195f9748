# What every DLL of the Windows builds gets: the same bytes from the same
# sources wherever the tree is built, a VERSIONINFO resource, its debug
# information split off into NAME.dll.debug beside it, and the oldest
# Windows its imports need in its headers.
include_guard(GLOBAL)

# The architecture: x86 (win32) or x64 (win64). On x86 every export is
# __stdcall, its symbol decorated Name@N and exported undecorated; x64 has
# one calling convention and no decoration.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(ZIZAVAZ_WINDOWS_ARCH win64)
  set(ZIZAVAZ_DLLTOOL_MACHINE i386:x86-64)
  set(ZIZAVAZ_STDCALL_DECORATION OFF)
else()
  set(ZIZAVAZ_WINDOWS_ARCH win32)
  set(ZIZAVAZ_DLLTOOL_MACHINE i386)
  set(ZIZAVAZ_STDCALL_DECORATION ON)
endif()

# Condition variables and slim locks (KERNEL32.dll since Windows Vista,
# 6.0) are imported: the headers say 6.0, so that an older Windows refuses
# the DLL by its version instead of by a missing import.
add_link_options(-Wl,--major-os-version,6,--minor-os-version,0
                 -Wl,--major-subsystem-version,6,--minor-subsystem-version,0)

set(ZIZAVAZ_VERSIONINFO_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/versioninfo.rc.in)
set(ZIZAVAZ_COPYRIGHT "Copyright (c) 2026 the ZIZAVAZ authors (MIT licence)")

# Debug information (split off after the link), no link time stamp in the
# headers, and no absolute source or build paths in the debug information
# (and so in the debug link's checksum).
function(zizavaz_windows_reproducible target)
  target_compile_options(${target} PRIVATE -g
    -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
    -ffile-prefix-map=${PROJECT_BINARY_DIR}/=build/)
  target_link_options(${target} PRIVATE -Wl,--no-insert-timestamp)
endfunction()

# VERSIONINFO: file and product version from the project version, the
# description, the copyright and the original file name.
function(zizavaz_windows_version_info target file_name description)
  set(ZZ_FILE_NAME "${file_name}")
  set(ZZ_DESCRIPTION "${description}")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_versioninfo.rc)
  configure_file(${ZIZAVAZ_VERSIONINFO_TEMPLATE} ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

# After each link: NAME.dll.debug keeps the debug information, NAME.dll
# loses it and its symbol table and names NAME.dll.debug in its
# .gnu_debuglink section (a debugger finds the file beside the DLL).
# objcopy and strip write the current time into the PE header they rewrite
# unless SOURCE_DATE_EPOCH says otherwise: 0, as the linker leaves it.
function(zizavaz_windows_split_debug target)
  set(dll $<TARGET_FILE:${target}>)
  set(env ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${env} ${CMAKE_OBJCOPY} --only-keep-debug ${dll} ${dll}.debug
    COMMAND ${env} ${CMAKE_STRIP} --strip-all ${dll}
    COMMAND ${CMAKE_COMMAND} -E chdir $<TARGET_FILE_DIR:${target}>
            ${env} ${CMAKE_OBJCOPY} --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug $<TARGET_FILE_NAME:${target}>
    VERBATIM)
endfunction()
