// Runs the demonstration's GUI tests inside one application object on Qt's offscreen platform.
#include <gtest/gtest.h>

#include <QByteArray>

#include "uApplication.h"

int main(int argc, char** argv) {
  // The offscreen platform's own screen (800 x 800) is smaller than the viewer's design reaches,
  // and a window is kept wholly on its screen: the tests get a desktop's, as the X server of the
  // end-to-end tests has.
  qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen:configfile=" DEMO_TEST_SCREEN));
  TApplication::ProvideRuntimeFolder();
  TApplication LApplication(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
