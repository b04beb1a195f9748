# GoogleTest built inside this build from Debian's source package
# (googletest, /usr/src/googletest), for builds whose target has no
# installed libgtest (the 32-bit host build). Provides the same targets as
# find_package(GTest): GTest::gtest, GTest::gtest_main, GTest::gmock.
set(ZIZAVAZ_GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest sources")
if(NOT EXISTS ${ZIZAVAZ_GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "ZIZAVAZ_GTEST_FROM_SOURCE: no GoogleTest sources in ${ZIZAVAZ_GTEST_SOURCE_DIR} (apt-get install googletest)")
endif()
if(NOT TARGET GTest::gtest)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  # GoogleTest's own sources are not held to this project's -Werror.
  get_directory_property(zz_saved_options COMPILE_OPTIONS)
  set(zz_gtest_options ${zz_saved_options})
  list(REMOVE_ITEM zz_gtest_options -Werror)
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "${zz_gtest_options}")
  add_subdirectory(${ZIZAVAZ_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "${zz_saved_options}")
  set(GTest_FOUND TRUE)
endif()
