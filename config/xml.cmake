# The XML storage back-end, over pugixml. pugixml stays private: no public header names it, and
# the installed package finds it for the link of a consumer.
find_package(pugixml REQUIRED)

configurator_add_library(configurator_xml xml uXMLConfigurator.cpp uXMLDocument.cpp uFileIdentity.cpp)
target_link_libraries(configurator_xml PUBLIC configurator_core PRIVATE pugixml::pugixml)
list(APPEND CONFIGURATOR_PUBLIC_HEADERS uXMLConfigurator.h)
