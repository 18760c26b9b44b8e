// Runs the demonstration's GUI tests inside one application object on Qt's offscreen platform.
#include <gtest/gtest.h>

#include <cstdlib>

#include "uApplication.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  TApplication::ProvideRuntimeFolder();
  TApplication LApplication(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
