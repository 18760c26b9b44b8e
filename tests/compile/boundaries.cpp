// A part of the library sees its own folder and the installed headers, never another part's
// private headers: each case, chosen by the macro of its name, includes one across a boundary
// and must fail to compile. CONTROL includes every installed header in both spellings and must
// compile, so that a failure of the others comes from the include itself.
#if defined(CONTROL)
#include <configurator/uBaseConfigurator.h>
#include <configurator/uConfiguratorVersion.h>
#include <configurator/uINIConfigurator.h>
#include <configurator/uIniErrors.h>
#include <configurator/uIniFile.h>
#include <configurator/uNumberTextForms.h>
#include <configurator/uXMLConfigurator.h>
#include <configurator/uXMLErrors.h>
#include <uBaseConfigurator.h>
#include <uConfiguratorVersion.h>
#include <uINIConfigurator.h>
#include <uIniErrors.h>
#include <uIniFile.h>
#include <uNumberTextForms.h>
#include <uXMLConfigurator.h>
#include <uXMLErrors.h>
#elif defined(INI_INCLUDES_XML_DOCUMENT)
#include "uXMLDocument.h"
#elif defined(CORE_INCLUDES_PROFILE_FILE)
#include "uProfileFile.h"
#elif defined(INI_USER_INCLUDES_PLATFORM)
#include "uPlatform.h"
#elif defined(INI_USER_INCLUDES_INI_ACCESSOR)
#include "uIniFileAccessor.h"
#else
#error "no case chosen"
#endif

int BoundaryCase() {
  return 0;
}
