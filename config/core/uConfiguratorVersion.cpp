// The core library's own version: the macros as they were when the library was built.
#include "uConfiguratorVersion.h"

namespace Configurator {

TVersion Version() noexcept {
  return {CONFIGURATOR_VERSION_MAJOR, CONFIGURATOR_VERSION_MINOR, CONFIGURATOR_VERSION_PATCH};
}

}  // namespace Configurator
