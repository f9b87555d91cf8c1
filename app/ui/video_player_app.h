#pragma once
#include <string>

namespace kv {

// CVideoPlayerApp: runs the whole program around the main window.
class CVideoPlayerApp {
 public:
  // drawWhole: the view is drawn at the window's full size even while playback falls
  // behind, whatever the stored setting says (for this run).
  explicit CVideoPlayerApp(std::string initialFile, int statsAfter = 0, long long startAtMs = 0,
                           bool drawWhole = false)
      : initialFile_(std::move(initialFile)), statsAfter_(statsAfter), startAtMs_(startAtMs), drawWhole_(drawWhole) {}

  // Creates the main window, shows it modally and returns when it closes. Returns
  // false: there is no message loop of the application's own after that.
  bool InitInstance();

 private:
  std::string initialFile_;
  int statsAfter_;
  long long startAtMs_;
  bool drawWhole_;
};

}  // namespace kv
