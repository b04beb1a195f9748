# Runs the tool and checks its exit code and output.
#   cmake -DTOOL=... -DARGS="a|b" -DEXIT=n -DSTDOUT=regex -DSTDERR=regex -P run_tool.cmake
# ARGS separates the tool's arguments with '|'.
# STDOUT and STDERR are optional; each is a regular expression that must
# match somewhere in that stream.
string(REPLACE "|" ";" ARGS "${ARGS}")
execute_process(COMMAND ${TOOL} ${ARGS} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code STREQUAL EXIT)
  message(FATAL_ERROR "exit code ${code}, expected ${EXIT}\nstdout:\n${out}\nstderr:\n${err}")
endif()
if(DEFINED STDOUT AND NOT out MATCHES "${STDOUT}")
  message(FATAL_ERROR "stdout does not match '${STDOUT}':\n${out}")
endif()
if(DEFINED STDERR AND NOT err MATCHES "${STDERR}")
  message(FATAL_ERROR "stderr does not match '${STDERR}':\n${err}")
endif()
