#pragma once
#include <string>

namespace kv {

// CVideoPlayerApp: runs the whole program around the main window.
class CVideoPlayerApp {
 public:
  explicit CVideoPlayerApp(std::string initialFile, int statsAfter = 0, long long startAtMs = 0)
      : initialFile_(std::move(initialFile)), statsAfter_(statsAfter), startAtMs_(startAtMs) {}

  // Creates the main window, shows it modally and returns when it closes. Returns
  // false: there is no message loop of the application's own after that.
  bool InitInstance();

 private:
  std::string initialFile_;
  int statsAfter_;
  long long startAtMs_;
};

}  // namespace kv
