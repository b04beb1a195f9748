# Little CMS 2.19.1 built from its sources inside this build, as a static
# library compiled by this build's compiler and flags, for targets whose
# platform has no packaged lcms2 (the 32-bit Windows cross build; builds
# whose lcms2 must carry the build's own instrumentation).
#
#   include(lcms2_from_source)
#   zizavaz_lcms2_from_source(TARGET)
#
# defines the static library TARGET (with lcms2.h and lcms2_plugin.h as its
# public include directory) and sets ZIZAVAZ_LCMS2_LICENSE (a variable in
# the caller's scope and a global property) to the path of lcms2's LICENSE. TARGET takes the compile options of the directory that
# calls it, -Werror excepted: the sanitizer or fuzzer flags of that build
# reach lcms2 too. Call it once per build; the sources are fetched once.
#
# The sources come from the upstream repository at tag lcms2.19.1, or, when
# ZIZAVAZ_LCMS2_ARCHIVE names a local release archive, from that archive,
# whose SHA-256 must match ZIZAVAZ_LCMS2_ARCHIVE_SHA256. Nothing is copied
# into the source tree: FetchContent unpacks under the build directory.
include_guard(GLOBAL)
include(FetchContent)

set(ZIZAVAZ_LCMS2_ARCHIVE "" CACHE FILEPATH
    "Local lcms2-2.19.1.tar.gz to build Little CMS from instead of fetching the upstream repository")
set(ZIZAVAZ_LCMS2_ARCHIVE_SHA256 "758e4859f654217c12028bce29b99e135081d328059856e563371f55b3b97c31" CACHE STRING
    "SHA-256 that ZIZAVAZ_LCMS2_ARCHIVE must have")

function(zizavaz_lcms2_from_source target)
  if(ZIZAVAZ_LCMS2_ARCHIVE)
    if(NOT EXISTS "${ZIZAVAZ_LCMS2_ARCHIVE}")
      message(FATAL_ERROR "ZIZAVAZ_LCMS2_ARCHIVE: no file ${ZIZAVAZ_LCMS2_ARCHIVE}")
    endif()
    # FetchContent checks the hash too, but only when it unpacks; checking
    # here refuses a changed archive on every configure.
    file(SHA256 "${ZIZAVAZ_LCMS2_ARCHIVE}" actual)
    if(NOT actual STREQUAL ZIZAVAZ_LCMS2_ARCHIVE_SHA256)
      message(FATAL_ERROR "ZIZAVAZ_LCMS2_ARCHIVE: ${ZIZAVAZ_LCMS2_ARCHIVE} has SHA-256 ${actual}, "
                          "expected ${ZIZAVAZ_LCMS2_ARCHIVE_SHA256}")
    endif()
    FetchContent_Declare(zz_lcms2
      URL "${ZIZAVAZ_LCMS2_ARCHIVE}"
      URL_HASH SHA256=${ZIZAVAZ_LCMS2_ARCHIVE_SHA256}
      DOWNLOAD_EXTRACT_TIMESTAMP FALSE)
  else()
    # Without the sources yet, a clone that cannot reach the repository
    # (no network) would fail inside FetchContent in git's words alone:
    # ask first, and name the option that builds without a network.
    set(repository https://github.com/mm2/Little-CMS.git)
    if(NOT FETCHCONTENT_SOURCE_DIR_ZZ_LCMS2 AND NOT FETCHCONTENT_FULLY_DISCONNECTED
       AND NOT EXISTS "${FETCHCONTENT_BASE_DIR}/zz_lcms2-src/include/lcms2.h")
      find_package(Git QUIET)
      set(reached 1)
      if(GIT_EXECUTABLE)
        execute_process(COMMAND "${GIT_EXECUTABLE}" ls-remote --tags "${repository}" lcms2.19.1
                        RESULT_VARIABLE reached OUTPUT_QUIET ERROR_VARIABLE why TIMEOUT 120)
      else()
        set(why "git is not installed")
      endif()
      if(NOT reached EQUAL 0)
        string(STRIP "${why}" why)
        message(FATAL_ERROR "cannot fetch Little CMS 2.19.1 from ${repository} (${why}). Without a network, "
                            "configure with -DZIZAVAZ_LCMS2_ARCHIVE=/path/to/lcms2-2.19.1.tar.gz, the release "
                            "archive (SHA-256 ${ZIZAVAZ_LCMS2_ARCHIVE_SHA256}).")
      endif()
    endif()
    FetchContent_Declare(zz_lcms2
      GIT_REPOSITORY ${repository}
      GIT_TAG 21c582a594fe5279f90c0b93437c398f93bf62b0  # lcms2.19.1
      GIT_SHALLOW FALSE)
  endif()
  # The upstream tree has no CMakeLists.txt: populate only, and describe the
  # library here.
  FetchContent_GetProperties(zz_lcms2)
  if(NOT zz_lcms2_POPULATED)
    FetchContent_Populate(zz_lcms2)
  endif()
  set(dir "${zz_lcms2_SOURCE_DIR}")
  if(NOT EXISTS "${dir}/include/lcms2.h" OR NOT EXISTS "${dir}/src/cmsxform.c")
    message(FATAL_ERROR "lcms2 sources in ${dir} lack include/lcms2.h or src/cmsxform.c")
  endif()
  file(STRINGS "${dir}/include/lcms2.h" version_line REGEX "^#define LCMS_VERSION +[0-9]+")
  if(NOT version_line MATCHES "LCMS_VERSION +2190")
    message(FATAL_ERROR "lcms2 sources in ${dir} are not 2.19 (${version_line})")
  endif()

  file(GLOB sources "${dir}/src/*.c")
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} SYSTEM PUBLIC "${dir}/include")
  target_include_directories(${target} PRIVATE "${dir}/src")
  # Third-party code is not held to this project's -Werror; everything else
  # the directory asks for (sanitizers, instrumentation) applies.
  get_target_property(options ${target} COMPILE_OPTIONS)
  if(options)
    list(REMOVE_ITEM options -Werror)
    set_target_properties(${target} PROPERTIES COMPILE_OPTIONS "${options}")
  endif()
  set_target_properties(${target} PROPERTIES C_VISIBILITY_PRESET hidden POSITION_INDEPENDENT_CODE ON)
  if(NOT WIN32)
    # lcms2 locks with pthreads and calls libm there; on Windows it uses
    # critical sections from KERNEL32.dll and msvcrt's math.
    find_package(Threads REQUIRED)
    target_link_libraries(${target} PUBLIC Threads::Threads m)
  endif()
  set(ZIZAVAZ_LCMS2_LICENSE "${dir}/LICENSE" PARENT_SCOPE)
  set_property(GLOBAL PROPERTY ZIZAVAZ_LCMS2_LICENSE "${dir}/LICENSE")
endfunction()
