#pragma once
// CTranscodePreviewDlg: the preview panel inside the Converter. It plays the chosen
// input on an engine binding of its own in a small video area, with play/pause, a
// position bar, the total duration, and a two-thumb range slider that selects the
// part of the video to convert, with the start, end and length of that part under it;
// the start and end can be typed as well. The selection is kept in milliseconds, so a
// typed time is exact; the slider shows it in ten-thousandths of the duration (the
// player's seek unit). At the end of the file the preview starts again from the range
// start. A photo is only shown: none of the controls of a video appear.
#include <QWidget>

#include <functional>
#include <string>

#include "platform/core/messages.h"
#include "platform/core/window_timers.h"
#include "playback/engine/media_engine.h"
#include "playback/engine/view_commands.h"
#include "render/models/view_state.h"

class QLabel;
class QLineEdit;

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
  // Keeps the selection as it is (the slider and the time fields off) while a job runs.
  void LockSelection(bool locked);

  // The selected part in milliseconds (0 and the duration once the duration is known).
  long long RangeStartMs() const { return rangeStartMs_; }
  long long RangeEndMs() const { return rangeEndMs_; }
  // The same in ten-thousandths of the duration (kPositionScale), as the slider shows it.
  int RangeStart() const { return rangeStart_; }
  int RangeEnd() const { return rangeEnd_; }
  // The duration in milliseconds; 0 until the engine has told it.
  long long Duration() const { return duration_; }

  // A typed start or end, as the time fields take it: a time past the video's end is
  // set to the end, a start after the end or an end before the start is refused; both
  // say so next to the field. False when refused (the field shows the time kept).
  bool SetStartTime(long long ms);
  bool SetEndTime(long long ms);

  // Called when the user moved a thumb (the Converter resets its progress and name).
  void OnSelectionChanged(std::function<void()> handler) { selectionChanged_ = std::move(handler); }
  // Called with the first file dropped on the video area.
  void OnFileDropped(std::function<void(const std::string&)> handler) { dropped_ = std::move(handler); }

  // "hh:mm:ss" of the time at a position (ten-thousandths) of a duration.
  static std::string TimeAtPosition(long long durationMs, int position);
  // A typed time: "H:MM:SS" with any number of hour digits, optionally ".m", ".mm" or
  // ".mmm"; spaces around it are allowed. False for anything else.
  static bool ParseTime(const std::string& text, long long* ms);

  CMediaEngine& Engine() { return engine_; }
  CRangeSlider* RangeSlider() const { return range_; }
  QLineEdit* StartField() const { return startField_; }
  QLineEdit* EndField() const { return endField_; }
  QString LengthText() const;
  QString DurationText() const;
  // The last note shown next to a time field (a clamped or refused time).
  const QString& TimeNote() const { return timeNote_; }
  // Whether the controls of a video (play, position, range, times) are shown.
  bool VideoControlsShown() const;
  // The view the preview shows of the sphere, which the user turns (its yaw counted
  // from the east, as the player's models count it); false while nothing is shown
  // in that view.
  bool CurrentView(ViewState* view);
  // Turns the preview's view there (degrees, as CurrentView gives them).
  void AimView(double yaw, double pitch, double roll);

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
  void OnTimeTyped(bool start);
  // Takes a new selection in milliseconds: the slider, the fields, a seek to the moved
  // end and the Converter's handler.
  void Select(long long startMs, long long endMs, bool seekToStart);
  void ShowTimes(long long startMs, long long endMs);
  void ShowTimeNote(QLineEdit* field, const QString& note);
  int PositionOf(long long ms) const;
  void SeekTo(int position);
  void ShowPlayingLook(bool playing);
  void EnableControls(bool enabled);
  void VideoAreaSize(int* width, int* height) const;

  CMediaEngine engine_;
  ViewCommands view_{engine_, [this](int* width, int* height) { VideoAreaSize(width, height); }};
  CVideoControl* video_ = nullptr;
  CButtonEx* play_ = nullptr;
  CSliderCtrlEx* position_ = nullptr;
  CRangeSlider* range_ = nullptr;
  QLabel* durationLabel_ = nullptr;
  QLabel* startLabel_ = nullptr;
  QLineEdit* startField_ = nullptr;
  QLabel* endLabel_ = nullptr;
  QLineEdit* endField_ = nullptr;
  QLabel* lengthLabel_ = nullptr;
  QString timeNote_;
  WindowTimers timers_;
  std::string path_;
  bool photo_ = false;
  int rangeStart_ = 0;
  int rangeEnd_ = 0;
  long long rangeStartMs_ = 0;
  long long rangeEndMs_ = 0;
  long long duration_ = 0;
  bool firstLength_ = false;
  bool locked_ = false;
  int seekWhenPlaying_ = -1;  // where a reopened video goes once it plays
  std::function<void()> selectionChanged_;
  std::function<void(const std::string&)> dropped_;
};

}  // namespace kv
