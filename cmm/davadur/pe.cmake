# The pe variant: the default module is the Windows build's
# davadur.dll, in the system directory under both names a test may use
# (davadur.dll, and davadur.so where the suites copy or install it), and
# the tests' reference engine is the Little CMS the DLL links, 2.19.1,
# built here from source.
include(lcms2_from_source)
zizavaz_lcms2_from_source(zz_lcms2_reference)
add_library(PkgConfig::LCMS2 ALIAS zz_lcms2_reference)
add_custom_target(davadur ALL
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${ZIZAVAZ_PE_DLL_DIR}/davadur.dll ${ZIZAVAZ_SYSTEM32_DIR}/davadur.dll
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${ZIZAVAZ_PE_DLL_DIR}/davadur.dll ${ZIZAVAZ_SYSTEM32_DIR}/davadur.so
  COMMENT "davadur.dll into the system directory" VERBATIM)
