// The two back-ends as parameters of the suites that both must pass.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "uINIConfigurator.h"
#include "uXMLConfigurator.h"

struct TBackEnd {
  const char* Name;
  TConfiguratorPtr (*Create)(const std::string& AFileExtension, char ADelimiter, const std::string& AModuleFileName);
  bool Xml;
};

inline const TBackEnd BackEnds[] = {{"xml", &TXMLConfigurator::CreateForModule, true},
                                    {"ini", &TINIConfigurator::CreateForModule, false}};

// Test listings show the back-end's name, not the bytes of its description.
inline void PrintTo(const TBackEnd& ABackEnd, std::ostream* AStream) {
  *AStream << ABackEnd.Name;
}

inline std::string BackEndName(const ::testing::TestParamInfo<TBackEnd>& AInfo) {
  return AInfo.param.Name;
}

// A fresh folder per test and a store of the back-end whose "executable" lies in it.
class BackEndTest : public ::testing::TestWithParam<TBackEnd> {
protected:
  std::string Module() const { return FFolder.File("app"); }
  std::string FileName() const { return FFolder.File("app.config"); }
  TConfiguratorPtr Open() const { return TConfiguratorPtr(GetParam().Create("config", ',', Module())); }

  TestSupport::TTempFolder FFolder;
};
