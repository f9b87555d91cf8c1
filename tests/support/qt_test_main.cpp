// gtest main for tests that need a Qt application object: QApplication for window
// tests (built with KV_TEST_GUI, run under a virtual X server), QCoreApplication else.
#include <gtest/gtest.h>

#ifdef KV_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#include "platform/x11_display.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
#ifdef KV_TEST_GUI
  kv::EnableXThreads();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
#endif
  TestApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
