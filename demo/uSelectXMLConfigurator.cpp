// configurator-xml keeps its configuration in the XML file.
#include "uXMLConfigurator.h"

static const TConfiguratorSelection Selection(&TXMLConfigurator::Create);
