// The errors of the store: the readable class name of an exception, and the refusal of a null text.
#include <stdexcept>
#include <typeinfo>

#include "uBaseConfigurator.h"
#include "uPlatform.h"

using namespace Configurator::Detail;

std::string Configurator::ExceptionClassName(const std::exception& AException) {
  if (const auto* LOwn = dynamic_cast<const EBaseError*>(&AException)) return LOwn->ClassName();
  return Platform::ReadableTypeName(typeid(AException).name());
}

const char* Configurator::TTextArgument::RefuseNull() {
  throw std::invalid_argument("A null pointer is no text.");
}
