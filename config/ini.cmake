# The INI storage back-end, its file accessor and the profile-file layer beneath it.
add_library(configurator_ini STATIC
  ${CMAKE_CURRENT_LIST_DIR}/uINIConfigurator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uIniFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uProfileFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uFileLock.cpp)
add_library(Configurator::ini ALIAS configurator_ini)
set_target_properties(configurator_ini PROPERTIES EXPORT_NAME ini)
target_include_directories(configurator_ini PUBLIC
  $<BUILD_INTERFACE:${CMAKE_CURRENT_LIST_DIR}>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/configurator>)
target_link_libraries(configurator_ini PUBLIC configurator_core PRIVATE $<BUILD_INTERFACE:configurator_warnings>)
# uProfileFile.h and uFileLock.h are internal: no public header includes them.
list(APPEND CONFIGURATOR_PUBLIC_HEADERS uINIConfigurator.h uIniFile.h)
