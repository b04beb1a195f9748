# Fails unless the dynamic symbol table of LIBRARY defines exactly the names
# of the export list EXPORTS. Absolute symbols (version nodes) are not
# functions and are left out.
#   cmake -DNM=nm -DLIBRARY=libzizavaz.so -DEXPORTS=src/exports.txt -P check_exports.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/exports.cmake)
zz_read_exports(${EXPORTS} LIST)
set(expected ${LIST_NAMES})

execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "${NM} failed (${code}): ${err}")
endif()

set(defined)
string(REPLACE "\n" ";" lines "${out}")
foreach(line IN LISTS lines)
  # "<address> <type> <name>[@version]"
  if(line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) ([^ @]+)")
    if(NOT CMAKE_MATCH_1 STREQUAL "A")
      list(APPEND defined ${CMAKE_MATCH_2})
    endif()
  endif()
endforeach()

list(SORT defined)
list(SORT expected)
if(NOT defined STREQUAL expected)
  set(extra ${defined})
  list(REMOVE_ITEM extra ${expected})
  set(missing ${expected})
  list(REMOVE_ITEM missing ${defined})
  message(FATAL_ERROR "exported names differ\n  not expected: ${extra}\n  missing: ${missing}")
endif()
list(LENGTH defined n)
message(STATUS "${n} names exported, as expected")
