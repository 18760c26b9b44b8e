# Runs Doxygen on DOCS_DIR/Doxyfile; its warnings go to DOCS_DIR/warnings.txt (WARN_AS_ERROR fails
# the run after them all), which is shown as it is when there are any.
execute_process(COMMAND ${DOXYGEN} ${DOCS_DIR}/Doxyfile WORKING_DIRECTORY ${DOCS_DIR} RESULT_VARIABLE _status)
set(_warnings "")
if(EXISTS ${DOCS_DIR}/warnings.txt)
  file(READ ${DOCS_DIR}/warnings.txt _warnings)
endif()
if(NOT _status EQUAL 0 OR NOT _warnings STREQUAL "")
  execute_process(COMMAND ${CMAKE_COMMAND} -E cat ${DOCS_DIR}/warnings.txt)
  message(FATAL_ERROR "Doxygen (status ${_status}): the API reference is incomplete; see the warnings above")
endif()
