// configurator-ini keeps its configuration in the INI file.
#include "uINIConfigurator.h"

static const TConfiguratorSelection Selection(&TINIConfigurator::Create);
