#pragma once
// Screenshots and screen recordings of the main window: the file names from the local
// time, the requests handed to the renderer, the recording flag that the bars show,
// and the "saved" boxes. Installs the recording pipeline as the renderer's sink.
#include <deque>
#include <functional>
#include <set>
#include <string>

#include "platform/core/messages.h"

namespace kv {

class CMediaEngine;

class CaptureControl {
 public:
  // publish(recording) shows the flag on the caption bar, floating panel and playback bar.
  CaptureControl(CMediaEngine& engine, WindowHandle window, std::function<void(bool)> publish);

  // The renderer's recording sink: the recording pipeline. Done once per process.
  static void InstallRecordingPipeline();

  // The screenshot and screen-record file names for a local time.
  static std::string ScreenshotName(int year, int month, int day, int hour, int minute, int second);
  static std::string RecordName(int year, int month, int day, int hour, int minute, int second);
  // folder + name, or, when a file of that name exists or was handed out already,
  // the first free name with "_2", "_3", ... before the extension.
  static std::string FreePath(const std::string& folder, const std::string& name,
                              const std::set<std::string>& handedOut);

  // WM_TAKE_SCREENSHOT, WM_START_SCREEN_RECORD, WM_STOP_SCREEN_RECORD.
  void TakeScreenshot(const std::string& userFolder);
  void StartScreenRecord(const std::string& userFolder, const std::string& currentFile);
  void StopScreenRecord();
  // WM_SNAPSHOT_SAVED, WM_RECORD_STOPPED (result 0: the file was written). A stopped
  // recording's file is finished in the background; its box comes when it is done.
  void OnSnapshotSaved(WPARAM result);
  void OnRecordStopped(WPARAM result);

  bool Recording() const { return recording_; }
  // Milliseconds of the monotonic clock when the running recording started.
  unsigned long long RecordingSince() const { return recordingSince_; }
  // Stopped recordings whose file is still being finished.
  int Saving() const { return static_cast<int>(finishing_.size()); }
  const std::string& ScreenshotPath() const { return screenshotPath_; }
  const std::string& RecordPath() const { return recordPath_; }

 private:
  bool SomethingShown() const;

  CMediaEngine& engine_;
  WindowHandle window_;
  std::function<void(bool)> publish_;
  std::string screenshotPath_;
  std::string recordPath_;
  std::set<std::string> handedOut_;  // screenshot paths whose picture may not be written yet
  std::deque<std::string> finishing_;  // stopped recordings whose file is being finished, oldest first
  bool recording_ = false;
  unsigned long long recordingSince_ = 0;
};

}  // namespace kv
