# The API reference: Doxygen over the headers that this build installs, written to
# <build>/api/html by the target configurator_docs (part of the default build when
# CONFIGURATOR_BUILD_DOCS is on) and installed beside the licence, in share/doc/configurator/html.
# An undocumented public name, or a comment that refers to nothing, fails the target.
find_package(Doxygen 1.9 REQUIRED)

set(CONFIGURATOR_DOCS_DIR ${PROJECT_BINARY_DIR}/api)
set(_configurator_docs_headers ${CONFIGURATOR_PUBLIC_HEADERS})
list(TRANSFORM _configurator_docs_headers PREPEND ${CONFIGURATOR_INCLUDE_DIR}/configurator/)
list(APPEND _configurator_docs_headers ${CONFIGURATOR_GENERATED_INCLUDE_DIR}/configurator/uConfiguratorVersion.h)
set(_configurator_docs_sources ${_configurator_docs_headers} ${PROJECT_SOURCE_DIR}/docs/api/mainpage.md)
list(JOIN _configurator_docs_sources " " CONFIGURATOR_DOCS_INPUT)
set(CONFIGURATOR_DOCS_STRIP "${CONFIGURATOR_INCLUDE_DIR} ${CONFIGURATOR_GENERATED_INCLUDE_DIR}")
set(CONFIGURATOR_DOCS_INCLUDE_PATH "${CONFIGURATOR_INCLUDE_DIR}/configurator ${CONFIGURATOR_GENERATED_INCLUDE_DIR}/configurator")
configure_file(${PROJECT_SOURCE_DIR}/cmake/Doxyfile.in ${CONFIGURATOR_DOCS_DIR}/Doxyfile @ONLY)

# The stamp stands for the whole html folder: the reference is made anew whenever a header, the
# main page or the settings change. Doxygen's own exit status fails the target on a warning; its
# warnings are shown first.
add_custom_command(OUTPUT ${CONFIGURATOR_DOCS_DIR}/html.stamp
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${CONFIGURATOR_DOCS_DIR}/html ${CONFIGURATOR_DOCS_DIR}/html.stamp
  COMMAND ${CMAKE_COMMAND} -DDOXYGEN=${DOXYGEN_EXECUTABLE} -DDOCS_DIR=${CONFIGURATOR_DOCS_DIR}
    -P ${PROJECT_SOURCE_DIR}/cmake/RunDoxygen.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${CONFIGURATOR_DOCS_DIR}/html.stamp
  DEPENDS ${_configurator_docs_sources} ${CONFIGURATOR_DOCS_DIR}/Doxyfile ${PROJECT_SOURCE_DIR}/cmake/RunDoxygen.cmake
  COMMENT "The API reference (Doxygen)"
  VERBATIM)
add_custom_target(configurator_docs ALL DEPENDS ${CONFIGURATOR_DOCS_DIR}/html.stamp)

if(CONFIGURATOR_INSTALL)
  install(DIRECTORY ${CONFIGURATOR_DOCS_DIR}/html DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/configurator)
endif()
