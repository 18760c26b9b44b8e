# Runs COMMAND (a list), which must fail, and requires the first error it reports to match the
# regular expression EXPECTED: what follows may be the consequences of the first.
execute_process(COMMAND ${COMMAND} OUTPUT_VARIABLE _output ERROR_VARIABLE _output RESULT_VARIABLE _status)
if(_status EQUAL 0)
  message(FATAL_ERROR "the command succeeded:\n${_output}")
endif()
string(REGEX MATCH "[^\n]*error[^\n]*" _first "${_output}")
if(NOT _first MATCHES "${EXPECTED}")
  message(FATAL_ERROR "the first error is\n  ${_first}\nnot one that matches\n  ${EXPECTED}\nin:\n${_output}")
endif()
