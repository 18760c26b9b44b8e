# The XML storage back-end, over pugixml. pugixml stays private: no public header names it, and
# the installed package finds it for the link of a consumer.
find_package(pugixml REQUIRED)

add_library(configurator_xml STATIC
  ${CMAKE_CURRENT_LIST_DIR}/uXMLConfigurator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uXMLDocument.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uFileIdentity.cpp)
add_library(Configurator::xml ALIAS configurator_xml)
set_target_properties(configurator_xml PROPERTIES EXPORT_NAME xml)
target_include_directories(configurator_xml PUBLIC
  $<BUILD_INTERFACE:${CMAKE_CURRENT_LIST_DIR}>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/configurator>)
target_link_libraries(configurator_xml
  PUBLIC configurator_core
  PRIVATE pugixml::pugixml $<BUILD_INTERFACE:configurator_warnings>)
list(APPEND CONFIGURATOR_PUBLIC_HEADERS uXMLConfigurator.h)
