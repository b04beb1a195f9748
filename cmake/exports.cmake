# Export lists: one line per export, "name ordinal arguments [forward]",
# '#' starts a comment (src/exports.txt is the library's). On x86 every
# argument is 32 bits wide, so the __stdcall name is name@<4 x arguments>;
# on x64 (ZIZAVAZ_STDCALL_DECORATION off) symbols are not decorated.

# zz_read_exports(FILE PREFIX) sets PREFIX_NAMES, PREFIX_ORDINALS,
# PREFIX_ARGS and PREFIX_FORWARDS ("-" where the export is not forwarded),
# one item per export in the order of the file, and reconfigures when the
# file changes.
function(zz_read_exports file prefix)
  file(STRINGS ${file} lines)
  set(names)
  set(ordinals)
  set(args)
  set(forwards)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(STRIP "${line}" line)
    if(line STREQUAL "")
      continue()
    endif()
    if(NOT line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)[ \t]+([0-9]+)[ \t]+([0-9]+)([ \t]+([^ \t]+))?$")
      message(FATAL_ERROR "${file}: not \"name ordinal arguments [forward]\": ${line}")
    endif()
    list(APPEND names ${CMAKE_MATCH_1})
    list(APPEND ordinals ${CMAKE_MATCH_2})
    list(APPEND args ${CMAKE_MATCH_3})
    if(CMAKE_MATCH_5)
      list(APPEND forwards ${CMAKE_MATCH_5})
    else()
      list(APPEND forwards "-")
    endif()
  endforeach()
  if(NOT CMAKE_SCRIPT_MODE_FILE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  endif()
  set(${prefix}_NAMES ${names} PARENT_SCOPE)
  set(${prefix}_ORDINALS ${ordinals} PARENT_SCOPE)
  set(${prefix}_ARGS ${args} PARENT_SCOPE)
  set(${prefix}_FORWARDS ${forwards} PARENT_SCOPE)
endfunction()

# zz_write_def(PREFIX MODULE OUTPUT [DECORATED|IMPORTS]) writes a
# module-definition file for MODULE from the list read into PREFIX. The
# DLL's own .def maps each bare name to the decorated symbol
# ("Name = Name@N @n", the link runs with --kill-at); with DECORATED it
# lists "Name@N @n", the form dlltool needs to make an import library that
# hosts compiled with __stdcall declarations link against. A forwarded
# export is "Name = Target @n". IMPORTS lists "Name@N" only, forwards and
# ordinals left out: an import library, made with dlltool --kill-at, for a
# DLL that imports the list by name from a MODULE this tree does not build.
# On x64 (ZIZAVAZ_STDCALL_DECORATION off) no name is decorated: "Name @n",
# and "Name" for IMPORTS.
function(zz_write_def prefix module output)
  set(text "; Made from the export list by cmake/exports.cmake.\nLIBRARY ${module}\nEXPORTS\n")
  foreach(name ordinal args forward IN ZIP_LISTS ${prefix}_NAMES ${prefix}_ORDINALS ${prefix}_ARGS
                                                  ${prefix}_FORWARDS)
    math(EXPR bytes "4 * ${args}")
    set(bytes "@${bytes}")
    if(DEFINED ZIZAVAZ_STDCALL_DECORATION AND NOT ZIZAVAZ_STDCALL_DECORATION)
      set(bytes "")
    endif()
    if(ARGC GREATER 3 AND ARGV3 STREQUAL "IMPORTS")
      string(APPEND text "    ${name}${bytes}\n")
    elseif(NOT forward STREQUAL "-")
      string(APPEND text "    ${name} = ${forward} @${ordinal}\n")
    elseif(bytes STREQUAL "")
      string(APPEND text "    ${name} @${ordinal}\n")
    elseif(ARGC GREATER 3 AND ARGV3 STREQUAL "DECORATED")
      string(APPEND text "    ${name}${bytes} @${ordinal}\n")
    else()
      string(APPEND text "    ${name} = ${name}${bytes} @${ordinal}\n")
    endif()
  endforeach()
  zz_write_if_changed(${output} "${text}")
endfunction()

# zz_write_version_script(PREFIX OUTPUT): a GNU ld version script that keeps
# the listed names global and every other symbol local.
function(zz_write_version_script prefix output)
  set(text "/* Made from the export list by cmake/exports.cmake. */\n{\n  global:\n")
  foreach(name IN LISTS ${prefix}_NAMES)
    string(APPEND text "    ${name};\n")
  endforeach()
  string(APPEND text "  local:\n    *;\n};\n")
  zz_write_if_changed(${output} "${text}")
endfunction()

# zz_export_only(TARGET PREFIX): links the shared library TARGET so that it
# exports the names of the PREFIX list and nothing else (a version script,
# <generated>/TARGET.map, that a change of the list relinks), with every
# symbol resolved at link time. clang links its sanitizer runtimes (and
# libFuzzer's coverage callbacks) into the executable only, so a library of
# a sanitized clang build has them undefined until it is loaded.
function(zz_export_only target prefix)
  set(script ${ZIZAVAZ_GENERATED_DIR}/${target}.map)
  zz_write_version_script(${prefix} ${script})
  target_link_options(${target} PRIVATE -Wl,--version-script=${script})
  if(NOT (ZIZAVAZ_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
  set_target_properties(${target} PROPERTIES LINK_DEPENDS ${script})
endfunction()

# zz_write_export_macros(PREFIX OUTPUT): "ZZ_EXPORT(name, ordinal,
# arguments)" per export, for C++ code that defines ZZ_EXPORT and includes
# the file (src/export_check.h, the export tests).
function(zz_write_export_macros prefix output)
  set(text "// Made from the export list by cmake/exports.cmake.\n")
  foreach(name ordinal args IN ZIP_LISTS ${prefix}_NAMES ${prefix}_ORDINALS ${prefix}_ARGS)
    string(APPEND text "ZZ_EXPORT(${name}, ${ordinal}, ${args})\n")
  endforeach()
  zz_write_if_changed(${output} "${text}")
endfunction()

# Rewrites OUTPUT only when TEXT differs, so that reconfiguring relinks nothing.
function(zz_write_if_changed output text)
  file(WRITE ${output}.new "${text}")
  file(COPY_FILE ${output}.new ${output} ONLY_IF_DIFFERENT)
  file(REMOVE ${output}.new)
endfunction()
