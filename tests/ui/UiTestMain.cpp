#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>

// The window tests need the application object; they need no display.
int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
