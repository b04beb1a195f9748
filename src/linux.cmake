# The linux variant: the platform libraries (platform/posix), the core and
# libzizavaz.so.
add_subdirectory(platform/posix)

# The core as a static library: linked whole into libzizavaz.so, and into
# tests that exercise internal routines directly.
add_library(zizavaz_core STATIC ${ZIZAVAZ_CORE_SOURCES})
target_include_directories(zizavaz_core PUBLIC ${ZIZAVAZ_CORE_INCLUDES})
target_compile_options(zizavaz_core PRIVATE ${ZIZAVAZ_LIBRARY_FLAGS} -fvisibility=hidden)
target_link_libraries(zizavaz_core PUBLIC zwin32 kelmspool)

# libzizavaz.so exports the 27 interface functions and nothing else. The
# Linux loader tells DllMain of process attach and detach through
# platform/posix/dllmain_hooks.cpp.
add_library(zizavaz SHARED platform/posix/dllmain_hooks.cpp)
target_compile_options(zizavaz PRIVATE ${ZIZAVAZ_LIBRARY_FLAGS} -fvisibility=hidden)
target_link_libraries(zizavaz PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,zizavaz_core>")
# Callers call GetLastError (libzwin32) themselves; the registry library is
# the library's own business.
target_link_libraries(zizavaz PUBLIC zwin32 PRIVATE kelmspool)
include(GNUInstallDirs)
target_include_directories(zizavaz PUBLIC "$<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>"
                           "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>")
zz_export_only(zizavaz ZIZAVAZ_EXPORTS)

# Installed: the libraries side by side (each finds the others through
# $ORIGIN, by their SONAMEs libNAME.so.1), the public headers, the
# pkg-config file and the CMake package; the system tree under
# share/zizavaz/ is cmake/system_dir.cmake's.
set_target_properties(zwin32 kelmspool zizavaz PROPERTIES
  INSTALL_RPATH "$ORIGIN" VERSION ${PROJECT_VERSION} SOVERSION ${ZIZAVAZ_SOVERSION})
install(TARGETS zwin32 kelmspool zizavaz EXPORT zizavazTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/zizavaz.h ${PROJECT_SOURCE_DIR}/include/zizavaz_types.h
              ${PROJECT_SOURCE_DIR}/include/zizavaz_cmm.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
include(${PROJECT_SOURCE_DIR}/cmake/package.cmake)
