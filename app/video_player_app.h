#pragma once
#include <string>

namespace kv {

// CVideoPlayerApp: runs the whole program around the main window.
class CVideoPlayerApp {
 public:
  explicit CVideoPlayerApp(std::string initialFile, int statsAfter = 0, long long startAtMs = 0)
      : m_initialFile(std::move(initialFile)), m_statsAfter(statsAfter), m_startAtMs(startAtMs) {}

  // Creates the main window, shows it modally and returns when it closes. Returns
  // false: there is no message loop of the application's own after that.
  bool InitInstance();

 private:
  std::string m_initialFile;
  int m_statsAfter;
  long long m_startAtMs;
};

}  // namespace kv
