// The common pattern of the public operations, written once for all of them: the working copies of
// the names and the list, the events fired from a copy of their slot, and the wrapping of failures
// in an EConfiguratorException under the operation's head text. Internal to the core: not
// installed.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "uBaseConfigurator.h"
#include "uNameRules.h"

namespace Configurator::Detail {

// Runs the guarded steps of a public operation: any member of the std::exception family that
// leaves them becomes an EConfiguratorException whose message is AHead and a tail quoting the
// class and message of what it replaced. Other thrown objects pass through untouched.
// The replaced error stays reachable as the new one's nested exception, and the file that it
// was about is the new one's too. AHead makes the head text, only when it is needed.
template <class THead, class TBody>
auto Guarded(const THead& AHead, TBody&& ABody) -> decltype(ABody()) {
  try {
    return ABody();
  } catch (const std::exception& E) {
    const auto* LError = dynamic_cast<const EBaseError*>(&E);
    std::throw_with_nested(EConfiguratorException(
        std::string(AHead()) + "\n\r\tException: [" + ExceptionClassName(E) + "]\n\r\tMessage: [" + E.what() + "]",
        LError != nullptr ? LError->FileName() : std::string()));
  }
}

// Calls an event slot unless it is empty. The handler runs from a copy, so that a handler which
// reassigns its own slot does not destroy the callable that is running.
template <class TEvent, class... TArgs>
void Fire(const TEvent& AEvent, TArgs&&... AArgs) {
  if (!AEvent) return;
  TEvent LHandler = AEvent;
  LHandler(std::forward<TArgs>(AArgs)...);
}

// The working copies of a guarded operation, made in its order: the names, the caller's list
// rewritten in place, the spaces of the names replaced, and the copy of the list that the events
// and the storage slot work on.
struct TWorking {
  TWorking(TSectionList& AParentSections, std::string_view ASectionName, std::string_view AValueName = {})
      : SectionName(ASectionName), ValueName(AValueName) {
    NormalizeParents(AParentSections);
    ReplaceSpaces(SectionName);
    ReplaceSpaces(ValueName);
    Parents = AParentSections;
  }
  std::string SectionName;
  std::string ValueName;
  TSectionList Parents;
};

// The head text of an operation on a named section, in the shape of the classic ones.
inline std::string SectionHead(const char* AWhat, std::string_view ASectionName) {
  return std::string("While trying to ") + AWhat + " [" + std::string(ASectionName) + "] this happened:";
}

}  // namespace Configurator::Detail
