# The XML storage back-end, over libxml2. libxml2 stays private: only the back-end's sources
# include it, no installed header names it, and the installed package finds it for the link of a
# consumer.
find_package(LibXml2 REQUIRED)

configurator_add_library(configurator_xml xml uXMLConfigurator.cpp uXMLDocument.cpp uXMLCodec.cpp uXMLCodePage.cpp
  uXMLNames.cpp uXMLParse.cpp uXMLLayout.cpp uXMLFile.cpp uFileIdentity.cpp)
target_link_libraries(configurator_xml PUBLIC configurator_core PRIVATE LibXml2::LibXml2)
list(APPEND CONFIGURATOR_PUBLIC_HEADERS uXMLConfigurator.h)
