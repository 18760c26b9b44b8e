// Runs the demonstration's GUI tests inside one application object on Qt's offscreen platform.
#include <gtest/gtest.h>

#include <QByteArray>

#include "uApplication.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
  TApplication::ProvideRuntimeFolder();
  TApplication LApplication(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
