#include <gtest/gtest.h>

#include <QApplication>

// One QApplication for the whole run, on the offscreen platform, so widget
// tests and plain tests share one binary.
int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
