#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>

// The window tests need the application object; they need no display (offscreen), unless
// QT_QPA_PLATFORM names a platform to run them on.
int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
