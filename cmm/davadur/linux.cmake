# The linux variant: davadur.so, built straight into the system directory,
# where the library's LoadLibraryA("davadur") finds it with no registry
# entry.
find_package(PkgConfig REQUIRED)
# GLOBAL: the tests use lcms2 as their reference engine.
pkg_check_modules(LCMS2 REQUIRED IMPORTED_TARGET GLOBAL lcms2)

# davadur_sources: everything but the entry points, compiled once (as
# position-independent code, for the module) and linked by davadur.so, the
# module's tests and the benchmarks.
add_library(davadur_sources STATIC ${DAVADUR_LIBRARY_SOURCES})
set_target_properties(davadur_sources PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(davadur_sources PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}
                           PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src/platform ${DAVADUR_XXHASH_DIR})
target_compile_options(davadur_sources PRIVATE ${ZIZAVAZ_LIBRARY_FLAGS} -fvisibility=hidden)
add_library(davadur MODULE ${DAVADUR_ENTRY_SOURCES})
set_target_properties(davadur PROPERTIES
  PREFIX "" SUFFIX ".so" OUTPUT_NAME davadur
  LIBRARY_OUTPUT_DIRECTORY ${ZIZAVAZ_SYSTEM32_DIR})
target_include_directories(davadur PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src/platform
                           ${DAVADUR_XXHASH_DIR})
target_compile_options(davadur PRIVATE ${ZIZAVAZ_LIBRARY_FLAGS} -fvisibility=hidden)
# The platform layer (last error, files, system directory) is the same
# libzwin32.so the library uses, so the caller sees the module's last error.
#
# With ZIZAVAZ_LCMS2_FROM_SOURCE (the fuzz preset) lcms2 is built from its
# release sources by this build, with its sanitizers and coverage, and
# linked in statically: fuzzing davadur then reaches into lcms2's parsers.
# The tests keep Debian's lcms2 as their reference engine either way.
option(ZIZAVAZ_LCMS2_FROM_SOURCE "Link davadur.so with Little CMS built from source with this build's flags" OFF)
if(ZIZAVAZ_LCMS2_FROM_SOURCE)
  include(lcms2_from_source)
  zizavaz_lcms2_from_source(davadur_lcms2)
  target_link_libraries(davadur_sources PUBLIC zwin32 davadur_lcms2)
else()
  target_link_libraries(davadur_sources PUBLIC zwin32 PkgConfig::LCMS2)
endif()
target_link_libraries(davadur PRIVATE davadur_sources)
zz_export_only(davadur DAVADUR_EXPORTS)

# Installed into the system directory's share/zizavaz/
# (cmake/system_dir.cmake), finding libzwin32.so in the library directory.
file(RELATIVE_PATH DAVADUR_RPATH /${ZIZAVAZ_SYSTEM_INSTALL_DIR} /${CMAKE_INSTALL_LIBDIR})
set_target_properties(davadur PROPERTIES INSTALL_RPATH "$ORIGIN/${DAVADUR_RPATH}")
install(TARGETS davadur LIBRARY DESTINATION ${ZIZAVAZ_SYSTEM_INSTALL_DIR})
