# The build's system directory: where bare profile names are looked for
# (its color/ subdirectory), where the modules are built and where the
# registry file is read while the libraries run from the build tree. Every
# piece of it is assembled here: the bundled profiles
# (cmake/bundled_profiles.cmake), an empty registry, so that nothing needs
# configuring, and, on Linux, their install as share/zizavaz/. The modules
# are built into it by their own directories (cmm/), and installed into
# ZIZAVAZ_SYSTEM_INSTALL_DIR. The Linux platform layer and the tests look
# here: one directory, one setting; ZIZAVAZ_SYSTEM_DIR in the environment
# overrides it at run time. The Windows zip lays out its own color/
# (dist/windows).
include_guard(GLOBAL)
include(GNUInstallDirs)
include(bundled_profiles)

set(ZIZAVAZ_SYSTEM32_DIR "${CMAKE_BINARY_DIR}/system32" CACHE PATH
    "System directory of the build tree (davadur.so, color/, registry.reg)")
file(MAKE_DIRECTORY "${ZIZAVAZ_SYSTEM32_DIR}/color")
# The installed system directory, relative to the install prefix and in full.
set(ZIZAVAZ_SYSTEM_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/zizavaz)
set(ZIZAVAZ_SYSTEM_INSTALL_FULL_DIR ${CMAKE_INSTALL_FULL_DATADIR}/zizavaz)

zz_bundled_profiles(davadur ZIZAVAZ_DAVADUR_PROFILES)
if(ZIZAVAZ_VARIANT STREQUAL "windows")
  return()
endif()
if(NOT EXISTS ${ZIZAVAZ_SYSTEM32_DIR}/registry.reg)
  file(WRITE ${ZIZAVAZ_SYSTEM32_DIR}/registry.reg "Windows Registry Editor Version 5.00\r\n")
endif()
if(NOT ZIZAVAZ_VARIANT STREQUAL "linux")
  return()
endif()

# share/zizavaz/: registry.reg and color/ beside the modules; each profile's
# licence in the documentation as LICENSE-NAME.txt. With the tool come the
# Lab identity profile that `translate --to lab` converts into and the XYZ one
# that `gamut` measures in (16-bit XYZ holds wide RGB gamuts that 16-bit Lab
# clips at a*, b* = +-128).
install(FILES ${ZIZAVAZ_SYSTEM32_DIR}/registry.reg DESTINATION ${ZIZAVAZ_SYSTEM_INSTALL_DIR})
foreach(name license IN ZIP_LISTS ZIZAVAZ_DAVADUR_PROFILES_NAMES ZIZAVAZ_DAVADUR_PROFILES_LICENSES)
  install(FILES ${ZIZAVAZ_SYSTEM32_DIR}/color/${name} DESTINATION ${ZIZAVAZ_SYSTEM_INSTALL_DIR}/color)
  install(FILES ${license} DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME LICENSE-${name}.txt)
endforeach()
if(ZIZAVAZ_BUILD_TOOLS)
  zz_bundled_profiles(tool ZIZAVAZ_TOOL_PROFILES)
  foreach(name IN LISTS ZIZAVAZ_TOOL_PROFILES_NAMES)
    install(FILES ${ZIZAVAZ_SYSTEM32_DIR}/color/${name} DESTINATION ${ZIZAVAZ_SYSTEM_INSTALL_DIR}/color)
  endforeach()
endif()
