# The windows variant: ZIZAVAZ.dll, and from platform/windows the import
# library of the print spooler's KELMSPOOL.dll and the forwarding DLL.
add_subdirectory(platform/windows)

# ZIZAVAZ.dll for Windows (x86 and x64): the core sources linked into one DLL
# whose export table is made from src/exports.txt (27 names: ordinals 1-26
# in the order of their names, then CreateMultiProfileTransform). The DLL imports from KERNEL32.dll, msvcrt.dll and, for its three
# registry readers, the print spooler's KELMSPOOL.dll (through
# platform/windows' import library): never from advapi32.dll, and from no
# libgcc, libstdc++ or winpthread DLL.
set(ZIZAVAZ_DEF ${ZIZAVAZ_GENERATED_DIR}/zizavaz.def)
zz_write_def(ZIZAVAZ_EXPORTS ZIZAVAZ.dll ${ZIZAVAZ_DEF})
add_library(zizavaz SHARED ${ZIZAVAZ_CORE_SOURCES} ${ZIZAVAZ_DEF})
add_dependencies(zizavaz kelmspool_implib)
target_include_directories(zizavaz PRIVATE ${ZIZAVAZ_CORE_INCLUDES})
target_compile_options(zizavaz PRIVATE ${ZIZAVAZ_LIBRARY_FLAGS})
target_link_libraries(zizavaz PRIVATE ${KELMSPOOL_IMPLIB} kernel32)
# libgcc and libstdc++ are linked in; DllMain (frame/dllmain.cpp) is
# called by the runtime's DllMainCRTStartup. The map file shows which
# object each symbol was taken from.
target_link_options(zizavaz PRIVATE -static-libgcc -static-libstdc++ -Wl,--kill-at
                    -Wl,-Map=${CMAKE_CURRENT_BINARY_DIR}/ZIZAVAZ.map)
set_target_properties(zizavaz PROPERTIES
  OUTPUT_NAME ZIZAVAZ
  PREFIX ""
  IMPORT_PREFIX ""
  LINK_DEPENDS "${ZIZAVAZ_DEF};${KELMSPOOL_IMPLIB}")
zizavaz_windows_reproducible(zizavaz)
zizavaz_windows_version_info(zizavaz ZIZAVAZ.dll "ZIZAVAZ color management library")

# The import library for hosts (lib/ZIZAVAZ.dll.a). The linker's own
# loses the @N decoration under --kill-at, so a host compiled against
# zizavaz.h, whose calls name CheckColors@20, would not link with it.
# dlltool makes one from the same list with the decorated names.
zz_write_def(ZIZAVAZ_EXPORTS ZIZAVAZ.dll ${ZIZAVAZ_GENERATED_DIR}/zizavaz-implib.def DECORATED)
add_custom_command(TARGET zizavaz POST_BUILD
  COMMAND ${CMAKE_DLLTOOL} --machine ${ZIZAVAZ_DLLTOOL_MACHINE} --kill-at --dllname ZIZAVAZ.dll
          --input-def ${ZIZAVAZ_GENERATED_DIR}/zizavaz-implib.def
          --output-lib $<TARGET_LINKER_FILE_NAME:zizavaz>
  WORKING_DIRECTORY $<TARGET_LINKER_FILE_DIR:zizavaz>
  VERBATIM)
# The import library for MSVC and lld-link (lib/ZIZAVAZ.lib), in their
# COFF short-import format, from the same list: its symbols are the names
# an MSVC-compiled call uses (Name@N on x86), each marked to import the
# undecorated Name (-k; without it the import would ask for Name@N).
find_program(ZIZAVAZ_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
set(ZIZAVAZ_MSVC_IMPLIB $<TARGET_LINKER_FILE_DIR:zizavaz>/ZIZAVAZ.lib)
add_custom_command(TARGET zizavaz POST_BUILD
  COMMAND ${ZIZAVAZ_LLVM_DLLTOOL} -m ${ZIZAVAZ_DLLTOOL_MACHINE} -k -D ZIZAVAZ.dll
          -d ${ZIZAVAZ_GENERATED_DIR}/zizavaz-implib.def -l ${ZIZAVAZ_MSVC_IMPLIB}
  VERBATIM)
# After the import library, which dlltool makes from the .def alone.
zizavaz_windows_split_debug(zizavaz)

# The release tree (dist/windows): the library, and for hosts the two
# import libraries and the export table with the decorated names.
install(FILES $<TARGET_FILE:zizavaz> DESTINATION bin)
install(FILES $<TARGET_LINKER_FILE:zizavaz> ${ZIZAVAZ_MSVC_IMPLIB} DESTINATION lib)
install(FILES ${ZIZAVAZ_GENERATED_DIR}/zizavaz-implib.def DESTINATION lib RENAME ZIZAVAZ.def)
