#include "app/ui/capture_control.h"

#include <QDateTime>

#include <cstdio>
#include <iterator>
#include <memory>

#include "platform/strings/strings.h"
#include "convert/core/output_naming.h"
#include "convert/core/recording_pipeline.h"
#include "platform/core/clock.h"
#include "platform/log/log.h"
#include "platform/core/message_box.h"
#include "playback/engine/media_engine.h"
#include "render/gl/opengl_render.h"

namespace kv {
namespace {

// The recording pipeline behind the renderer's sink interface: the second setup step
// positions the sound at the playback time the recording begins.
class PipelineSink : public RecordingSink {
 public:
  int Open(const std::string& source, const std::string& output) override {
    return pipeline_.Open(source, output).Code();
  }
  bool NeedsSecondStep() const override { return pipeline_.HasAudio(); }
  int SecondStep(long long timeMs) override {
    return pipeline_.SeekAudio(static_cast<std::int32_t>(timeMs)).Code();
  }
  int WriteFrame(const std::uint8_t* bgra, int width, int height) override {
    return ToCode(pipeline_.PushFrame(bgra, width, height));
  }
  int Close() override { return pipeline_.Close().Code(); }

 private:
  RecordingPipeline pipeline_;
};

std::unique_ptr<RecordingSink> MakePipelineSink() { return std::make_unique<PipelineSink>(); }

}  // namespace

CaptureControl::CaptureControl(CMediaEngine& engine, WindowHandle window, std::function<void(bool)> publish)
    : engine_(engine), window_(window), publish_(std::move(publish)) {}

void CaptureControl::InstallRecordingPipeline() { SetRecordingSinkFactory(&MakePipelineSink); }

std::string CaptureControl::ScreenshotName(int year, int month, int day, int hour, int minute, int second) {
  char name[96];
  std::snprintf(name, sizeof name, "ScreenShot_%d-%02d-%02d-%02d-%02d-%02d.jpg", year, month, day, hour, minute, second);
  return name;
}

std::string CaptureControl::RecordName(int year, int month, int day, int hour, int minute, int second) {
  char name[96];
  std::snprintf(name, sizeof name, "ScreenRecord_%d-%02d-%02d-%02d-%02d-%02d.mp4", year, month, day, hour, minute,
                second);
  return name;
}

std::string CaptureControl::FreePath(const std::string& folder, const std::string& name,
                                     const std::set<std::string>& handedOut) {
  // A second capture in the same second is the name's "_2".
  return convert::FreePath(
      folder, name, [&](const std::string& path) { return convert::PathIsTaken(path) || handedOut.count(path) > 0; },
      2);
}

bool CaptureControl::SomethingShown() const {
  const int state = engine_.State();
  return state == kStatePlaying || state == kStatePaused || engine_.PhotoShown();
}

void CaptureControl::TakeScreenshot(const std::string& userFolder) {
  if (!SomethingShown()) return;
  const QDateTime now = QDateTime::currentDateTime();
  const QDate d = now.date();
  const QTime t = now.time();
  // Two screenshots in one second get different names: the first may not be on disk
  // yet when the second is asked for, so the names handed out count as taken.
  screenshotPath_ = FreePath(
      userFolder, ScreenshotName(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()), handedOut_);
  handedOut_.insert(screenshotPath_);
  if (engine_.Renderer() && engine_.GLMajorVersion() >= 2) {
    engine_.Renderer()->RequestSnapshot(screenshotPath_);
    // A paused video takes its picture at once rather than at the next view change.
    if (engine_.State() == kStatePaused) engine_.RedrawVideo();
  }
}

void CaptureControl::StartScreenRecord(const std::string& userFolder, const std::string& currentFile) {
  if (!SomethingShown()) return;
  if (recording_) return;  // the running recording goes on
  const QDateTime now = QDateTime::currentDateTime();
  const QDate d = now.date();
  const QTime t = now.time();
  recordPath_ =
      FreePath(userFolder, RecordName(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()), {});
  const long long time = engine_.GetTime();
  bool started = false;
  if (engine_.Renderer() && engine_.GLMajorVersion() >= 2) {
    const StartRecordingResult result = engine_.Renderer()->StartRecording(currentFile, recordPath_, time);
    started = result == StartRecordingResult::kStarted;
    if (!started)
      KV_LOG_WARNING("capture", "the recording into %s did not start (%d)", recordPath_.c_str(), ToCode(result));
  }
  recording_ = started;
  recordingSince_ = TickCountMs();
  publish_(recording_);
}

void CaptureControl::StopScreenRecord() {
  if (engine_.Renderer() && engine_.GLMajorVersion() >= 2 && engine_.Renderer()->Recording()) {
    finishing_.push_back(recordPath_);
    engine_.Renderer()->StopRecording();
  }
  recording_ = false;
  publish_(recording_);
}

void CaptureControl::OnSnapshotSaved(WPARAM result) {
  // Names on disk need no more remembering.
  for (auto it = handedOut_.begin(); it != handedOut_.end();) it = convert::PathIsTaken(*it) ? handedOut_.erase(it) : std::next(it);
  if (result != kSnapshotWritten) {
    // A full disk or a folder that cannot be written: the user is told where.
    ShowMessageBox(window_, LoadString(IDS_SCREENSHOT_FAILED) + ": " + screenshotPath_, std::string(), MB_OK);
    return;
  }
  ShowMessageBox(window_, LoadString(IDS_SCREENSHOT_SAVED) + ": " + screenshotPath_, LoadString(IDS_FINISH), MB_OK);
}

void CaptureControl::OnRecordStopped(WPARAM result) {
  std::string path = recordPath_;
  if (!finishing_.empty()) {
    path = finishing_.front();
    finishing_.pop_front();
  }
  publish_(recording_);  // the "saving" mark goes with the last file finished
  if (result != 0) {
    // Nothing is claimed for a file that could not be finished.
    KV_LOG_ERROR("capture", "the screen record %s could not be written (%ld)", path.c_str(),
                 static_cast<long>(static_cast<std::intptr_t>(result)));
    return;
  }
  ShowMessageBox(window_, LoadString(IDS_RECORD_SAVED) + ": " + path, LoadString(IDS_FINISH), MB_OK);
}

}  // namespace kv
