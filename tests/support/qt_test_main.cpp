// gtest main for tests that need a Qt application object: QApplication for window
// tests (built with KV_TEST_GUI, run under a virtual X server), QCoreApplication else.
// The tests get a home folder of their own, so that the player's folders and settings
// files never land in the real one.
#include <gtest/gtest.h>

#ifdef KV_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/core/x11_display.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::string home = (std::filesystem::temp_directory_path() / "kv-home-XXXXXX").string();
  const bool ownHome = mkdtemp(home.data()) != nullptr;
  if (ownHome) {
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
  }
#ifdef KV_TEST_GUI
  kv::EnableXThreads();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
#endif
  int result;
  {
    TestApplication app(argc, argv);
    result = RUN_ALL_TESTS();
  }
  if (ownHome) {
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
  }
  return result;
}
