# The profiles bundled in the system directory's color/, where every host
# opens them by bare name: one line each, "name|Debian file|its licence|
# package|shipped with". davadur's are copied into the build's system
# directory and ship in the Linux tree (share/zizavaz/color, their licences
# in the documentation as LICENSE-NAME.txt) and in the Windows zip (color/,
# licences as color/LICENSE-STEM.txt); the tool's ship in the Linux tree
# only (the Lab and XYZ profiles' licence is the sRGB profile's).

set(ZIZAVAZ_BUNDLED_PROFILES
  "sRGB.icc|/usr/share/color/icc/sRGB.icc|/usr/share/doc/icc-profiles-free/copyright|icc-profiles-free|davadur"
  "default_cmyk.icc|/usr/share/color/icc/ghostscript/default_cmyk.icc|/usr/share/doc/libgs-common/copyright|libgs-common|davadur"
  "LCMSLABI.ICM|/usr/share/color/icc/LCMSLABI.ICM|/usr/share/doc/icc-profiles-free/copyright|icc-profiles-free|tool"
  "LCMSXYZI.ICM|/usr/share/color/icc/LCMSXYZI.ICM|/usr/share/doc/icc-profiles-free/copyright|icc-profiles-free|tool")

# zz_bundled_profiles(SHIPPED_WITH PREFIX): the profiles shipped with
# SHIPPED_WITH, checked to exist and copied into the build's system
# directory's color/. Sets PREFIX_NAMES, PREFIX_SOURCES and PREFIX_LICENSES,
# one item per profile in the order of the list.
function(zz_bundled_profiles shipped_with prefix)
  set(names)
  set(sources)
  set(licenses)
  foreach(entry IN LISTS ZIZAVAZ_BUNDLED_PROFILES)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 name)
    list(GET entry 1 source)
    list(GET entry 2 license)
    list(GET entry 3 package)
    list(GET entry 4 who)
    if(NOT who STREQUAL shipped_with)
      continue()
    endif()
    foreach(file ${source} ${license})
      if(NOT EXISTS ${file})
        message(FATAL_ERROR "${file}, of the bundled profile ${name}, is missing (apt-get install ${package})")
      endif()
    endforeach()
    configure_file(${source} ${ZIZAVAZ_SYSTEM32_DIR}/color/${name} COPYONLY)
    list(APPEND names ${name})
    list(APPEND sources ${source})
    list(APPEND licenses ${license})
  endforeach()
  set(${prefix}_NAMES ${names} PARENT_SCOPE)
  set(${prefix}_SOURCES ${sources} PARENT_SCOPE)
  set(${prefix}_LICENSES ${licenses} PARENT_SCOPE)
endfunction()
