// The fixture of the suites that both back-ends must pass: a fresh folder per test and a store of
// the back-end whose "executable" lies in it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "StoreBackEnds.h"
#include "TestSupport.h"

using TestSupport::BackEndName;
using TestSupport::BackEnds;
using TestSupport::TBackEnd;

class BackEndTest : public ::testing::TestWithParam<TBackEnd> {
protected:
  std::string Module() const { return FFolder.File("app"); }
  std::string FileName() const { return GetParam().FileOf(Module()); }
  TConfiguratorPtr Open() const { return GetParam().Open(Module()); }

  TestSupport::TTempFolder FFolder;
};
