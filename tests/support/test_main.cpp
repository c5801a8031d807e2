#include "core/base/assets.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  // Tests read the assets from the source tree, never from an installed copy.
  assets::setRoot(QStringLiteral(TARVELL_TEST_ASSETS));
  return RUN_ALL_TESTS();
}
