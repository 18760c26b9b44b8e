# Runs an example (PROGRAM, a list: an emulator may come first) in FOLDER, made fresh for the run
# and removed after it, and compares what it prints with the file EXPECTED, line ends aside.
file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY "${FOLDER}")
list(FILTER PROGRAM EXCLUDE REGEX "^$")
execute_process(COMMAND ${PROGRAM} WORKING_DIRECTORY "${FOLDER}"
  OUTPUT_VARIABLE _output ERROR_VARIABLE _errors RESULT_VARIABLE _status)
string(REPLACE "\r" "" _output "${_output}")
file(READ "${EXPECTED}" _expected)
if(NOT _status EQUAL 0)
  message(FATAL_ERROR "the example ended with ${_status}:\n${_errors}\nafter printing:\n${_output}")
endif()
if(NOT _output STREQUAL _expected)
  message(FATAL_ERROR "the example printed:\n${_output}\ninstead of:\n${_expected}\n(its errors: ${_errors})")
endif()
file(REMOVE_RECURSE "${FOLDER}")
