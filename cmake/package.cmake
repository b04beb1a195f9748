# What a C or C++ program needs to build against the installed tree:
#   lib/pkgconfig/zizavaz.pc          pkg-config zizavaz
#   lib/cmake/zizavaz/                find_package(zizavaz CONFIG) -> zizavaz::zizavaz
# Both are relocatable: they find the tree from where they are installed.
include(CMakePackageConfigHelpers)
include(GNUInstallDirs)

set(ZIZAVAZ_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zizavaz)
install(EXPORT zizavazTargets NAMESPACE zizavaz:: DESTINATION ${ZIZAVAZ_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/zizavazConfig.cmake.in
                              ${ZIZAVAZ_GENERATED_DIR}/zizavazConfig.cmake INSTALL_DESTINATION ${ZIZAVAZ_CMAKE_DIR})
# 1.x is compatible with 1.y: the same SONAME.
write_basic_package_version_file(${ZIZAVAZ_GENERATED_DIR}/zizavazConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${ZIZAVAZ_GENERATED_DIR}/zizavazConfig.cmake ${ZIZAVAZ_GENERATED_DIR}/zizavazConfigVersion.cmake
        DESTINATION ${ZIZAVAZ_CMAKE_DIR})

# The .pc file names its tree relative to its own directory (${pcfiledir}).
file(RELATIVE_PATH ZIZAVAZ_PC_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
file(RELATIVE_PATH ZIZAVAZ_PC_LIBDIR ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_LIBDIR})
file(RELATIVE_PATH ZIZAVAZ_PC_INCLUDEDIR ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_INCLUDEDIR})
configure_file(${PROJECT_SOURCE_DIR}/cmake/zizavaz.pc.in ${ZIZAVAZ_GENERATED_DIR}/zizavaz.pc @ONLY)
install(FILES ${ZIZAVAZ_GENERATED_DIR}/zizavaz.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The licence, the README and the bundled profiles' licences.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/api.md
              ${PROJECT_SOURCE_DIR}/docs/modules.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The examples with their CMake project, which builds where it is installed:
#   cmake -S share/doc/zizavaz/examples -B build -DCMAKE_PREFIX_PATH=PREFIX
install(FILES ${PROJECT_SOURCE_DIR}/examples/CMakeLists.txt ${PROJECT_SOURCE_DIR}/examples/example_profiles.h
              ${PROJECT_SOURCE_DIR}/examples/inspect.c ${PROJECT_SOURCE_DIR}/examples/convert.c
              ${PROJECT_SOURCE_DIR}/examples/lab2cmyk.c
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
