# Runs PROGRAM with ZIZAVAZ.dll replaced by DLL (a copy with a planted
# fault) and passes when the program fails with output matching EXPECT.
execute_process(COMMAND ${CMAKE_COMMAND} -E env ZZ_PE_ZIZAVAZ=${DLL} ${PROGRAM}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} passed against ${DLL}: the planted fault went unnoticed")
endif()
if(NOT "${out}${err}" MATCHES "${EXPECT}")
  message(FATAL_ERROR "${PROGRAM} failed against ${DLL}, but not with '${EXPECT}':\n${out}${err}")
endif()
string(REGEX MATCH "[0-9]+ FAILED TESTS?" failed "${out}")
message(STATUS "caught: ${failed} (exit ${result})")
