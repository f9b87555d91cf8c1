#pragma once
// CTranscodePreviewDlg: the preview panel inside the Converter. It plays the chosen
// input on an engine binding of its own in a small video area, with play/pause, a
// position bar, the total duration, and a two-thumb range slider that selects the
// part of the video to convert (positions in ten-thousandths of the duration, the
// player's seek unit). At the end of the file the preview starts again from the
// range start.
#include <QWidget>

#include <functional>
#include <string>

#include "platform/messages.h"
#include "platform/window_timers.h"
#include "playback/media_engine.h"

class QLabel;

namespace kv {

class CButtonEx;
class CRangeSlider;
class CSliderCtrlEx;
class CVideoControl;

class CTranscodePreviewDlg : public QWidget, public MessageWindow {
 public:
  static constexpr int kRangeSliderId = 1150;

  CTranscodePreviewDlg(QWidget* parent, const EngineLibraryNames& engineLibraries);
  ~CTranscodePreviewDlg() override;

  // Shows a new file: stops what plays, resets the range and labels and posts itself
  // the play command.
  void Load(const std::string& path, bool photo);
  // Stops the preview (the video area goes blank).
  void StopPreview();
  // Pauses a playing preview.
  void PausePreview();

  // The selected part, in ten-thousandths of the duration (kPositionScale).
  int RangeStart() const { return rangeStart_; }
  int RangeEnd() const { return rangeEnd_; }
  // The duration in milliseconds; 0 until the engine has told it.
  long long Duration() const { return duration_; }

  // Called when the user moved a thumb (the Converter resets its progress and name).
  void OnSelectionChanged(std::function<void()> handler) { selectionChanged_ = std::move(handler); }
  // Called with the first file dropped on the video area.
  void OnFileDropped(std::function<void(const std::string&)> handler) { dropped_ = std::move(handler); }

  // "hh:mm:ss" of the time at a position (ten-thousandths) of a duration: what the
  // thumb-time label shows.
  static std::string TimeAtPosition(long long durationMs, int position);

  CMediaEngine& Engine() { return engine_; }
  CRangeSlider* RangeSlider() const { return range_; }
  QString ThumbTimeText() const;
  QString DurationText() const;

  LRESULT OnMessage(unsigned msg, WPARAM wParam, LPARAM lParam) override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void Layout();
  void OnPlayToggle();
  bool OpenFile();
  void OnPlayerEvent(int code, LPARAM value);
  void OnTimer(unsigned id);
  void OnFirstLength(long long length);
  void OnRangeChanged(int grab);
  void SeekTo(int position);
  void ShowPlayingLook(bool playing);
  void EnableControls(bool enabled);
  void AfterViewRequest();

  CMediaEngine engine_;
  CVideoControl* video_ = nullptr;
  CButtonEx* play_ = nullptr;
  CSliderCtrlEx* position_ = nullptr;
  CRangeSlider* range_ = nullptr;
  QLabel* thumbTime_ = nullptr;
  QLabel* durationLabel_ = nullptr;
  WindowTimers timers_;
  std::string path_;
  bool photo_ = false;
  int rangeStart_ = 0;
  int rangeEnd_ = 0;
  long long duration_ = 0;
  bool firstLength_ = false;
  int seekWhenPlaying_ = -1;  // where a reopened video goes once it plays
  std::function<void()> selectionChanged_;
  std::function<void(const std::string&)> dropped_;
};

}  // namespace kv
