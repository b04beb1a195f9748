# The windows variant: davadur.dll, with lcms2 built from source by the same
# compiler and linked in statically, as are libgcc and libstdc++, so that the
# DLL imports from KERNEL32.dll and msvcrt.dll only. The platform calls (files, system
# directory, last error) are the system's own, through win32.h.
include(lcms2_from_source)
zizavaz_lcms2_from_source(davadur_lcms2)
# The objects once, for davadur.dll and for the copies with planted faults
# that the PE check must refuse (tests/pe_checks).
add_library(davadur_objects OBJECT ${DAVADUR_ENTRY_SOURCES} ${DAVADUR_LIBRARY_SOURCES})
target_include_directories(davadur_objects PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src/platform
                           ${DAVADUR_XXHASH_DIR})
target_compile_options(davadur_objects PRIVATE ${ZIZAVAZ_LIBRARY_FLAGS})
target_link_libraries(davadur_objects PUBLIC davadur_lcms2)
zizavaz_windows_reproducible(davadur_objects)
set(DAVADUR_DEF ${ZIZAVAZ_GENERATED_DIR}/davadur.def)
zz_write_def(DAVADUR_EXPORTS davadur.dll ${DAVADUR_DEF})
add_library(davadur SHARED $<TARGET_OBJECTS:davadur_objects> ${DAVADUR_DEF})
target_link_libraries(davadur PRIVATE davadur_lcms2 kernel32)
target_link_options(davadur PRIVATE -static-libgcc -static-libstdc++ -Wl,--kill-at)
set_target_properties(davadur PROPERTIES OUTPUT_NAME davadur PREFIX "" LINK_DEPENDS ${DAVADUR_DEF})
zizavaz_windows_reproducible(davadur)
zizavaz_windows_version_info(davadur davadur.dll "ZIZAVAZ color management module on Little CMS 2")
zizavaz_windows_split_debug(davadur)
install(FILES $<TARGET_FILE:davadur> DESTINATION bin)
