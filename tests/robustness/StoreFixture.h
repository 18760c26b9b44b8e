// Both back-ends as parameters of the robustness suites: a store whose "executable" lies in a
// fresh folder, and the texts that the suites check its errors against.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "TestSupport.h"
#include "uINIConfigurator.h"
#include "uXMLConfigurator.h"

struct TStoreKind {
  const char* Name;
  TConfiguratorPtr (*Create)(const std::string& AFileExtension, char ADelimiter, const std::string& AModuleFileName);
};

inline const TStoreKind StoreKinds[] = {{"xml", &TXMLConfigurator::CreateForModule},
                                        {"ini", &TINIConfigurator::CreateForModule}};

inline void PrintTo(const TStoreKind& AKind, std::ostream* AStream) {
  *AStream << AKind.Name;
}

inline TConfiguratorPtr OpenStore(const TStoreKind& AKind, const std::string& AModule) {
  return TConfiguratorPtr(AKind.Create("config", ',', AModule));
}

// What an operation raised: its message, or "" when it raised nothing.
inline std::string RaisedBy(const std::function<void()>& AOperation) {
  try {
    AOperation();
  } catch (const std::exception& E) {
    return E.what();
  }
  return {};
}
