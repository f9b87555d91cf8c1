#pragma once
// CVideoPlayerDlg: the program's only top-level window, a borderless pop-up that
// holds the video area, the caption bar, the playback bar and the floating panel.
// Child windows never act on playback: they post numbered messages to this window,
// which owns playback control, capture and the view operations.
#include <QBrush>
#include <QDialog>
#include <QFont>
#include <QIcon>
#include <QStringList>
#include <QImage>
#include <QPointer>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ui/window_chrome.h"
#include "platform/core/messages.h"
#include "platform/core/window_timers.h"
#include "playback/engine/media_engine.h"
#include "playback/engine/view_commands.h"

namespace kv {

class CVideoControl;
class CDlgSetLanguage;
class CCaptionDlg;
class CBOTTOMDLG;
class CFloatDlg;
struct KeyAction;
class CaptureControl;
class CCompositeDlg;
class CReframeDlg;
struct DropHandle;

// What the playback bar, caption bar and floating panel are told to show.
struct BarState {
  std::string title;                   // the caption's file name
  std::string durationText = "00:00:00";
  std::string timeText = "00:00:00";
  int position = 0;                    // slider, in ten-thousandths of the duration
  bool playingLook = false;
  bool recordEnabled = false;
  bool recording = false;
  bool fullScreenLook = false;
};

class CVideoPlayerDlg : public QDialog, public MessageWindow {
 public:
  // The skin images of a theme, in the order they are loaded.
  static constexpr std::array<int, 13> kSkinImageNumbers = {158, 161, 135, 153, 178, 179, 174,
                                                            185, 184, 189, 188, 132, 314};
  static constexpr int kIconNumber = 476;
  static constexpr int kMinWidth = 1024;
  static constexpr int kMinHeight = 597;
  static constexpr int kBorder = 5;  // the band along the edges that resizes the window

  explicit CVideoPlayerDlg(const EngineLibraryNames& engineLibraries = EngineLibraryNames());
  ~CVideoPlayerDlg() override;

  // The window's initialisation: style, place, children, theme, user folder.
  void OnInitDialog();

  LRESULT OnMessage(unsigned msg, WPARAM wParam, LPARAM lParam) override;

  // Makes path the current file (as the open dialog or a drop does).
  void ChooseFile(const std::string& path);
  // Opens the current file: probe, open on the engine, play or show.
  void OpenCurrentFile();

  // After the given seconds of playback, print the playback figures and close
  // (the --stats-after option).
  void ReportStatsAfter(int seconds) { statsAfter_ = seconds; }
  // The next video opened starts at this time (a restart after a language change).
  void StartAt(long long milliseconds) { startAtMs_ = milliseconds; }
  // The view is drawn at the window's full size even while playback falls behind, for
  // this run (the --full-resolution option); the stored setting stays as it is.
  void DrawWholeWhenBehind();
  // How a language change starts the program again (tests replace it); by default the
  // program's own executable with the arguments.
  void SetProgramStarter(std::function<void(const QStringList&)> start) { startProgram_ = std::move(start); }

  // The window's title for a file name ("" when nothing is open).
  static QString WindowTitleFor(const std::string& fileName);
  // The arguments a restart gets to reopen the file where it was: the file (when one
  // is shown) and, for a video, --start-at with its time.
  static QStringList RestartArguments(const std::string& file, bool shown, bool video, long long timeMs);

  CMediaEngine& Engine() { return engine_; }
  // The Reframe window once opened (null before).
  CReframeDlg* ReframeWindow() const;
  const std::string& UserFolder() const { return userFolder_; }
  void SetUserFolder(const std::string& folder) { userFolder_ = folder; }
  int ThemeId() const { return m_nThemeid; }
  const QImage& SkinImage(int index) const { return skinImages_[static_cast<size_t>(index)]; }
  CVideoControl* VideoArea() const { return videoArea_; }
  CDlgSetLanguage* LanguageDialog() const { return languageDlg_; }
  CCaptionDlg* CaptionBar() const { return caption_; }
  CBOTTOMDLG* PlaybackBar() const { return bottom_; }
  CFloatDlg* FloatingPanel() const { return float_; }
  // The Converter while it is open (null otherwise).
  CCompositeDlg* Converter() const;
  const std::string& CurrentFile() const { return currentFile_; }
  bool PhotoFlag() const { return photo_; }
  bool NotQualified() const { return notQualified_; }
  bool FullScreen() const { return chrome_.FullScreen(); }
  const BarState& Bars() const { return bars_; }
  const std::string& ScreenshotPath() const;
  const std::string& RecordPath() const;
  bool TimerRunning(unsigned id) const { return timers_.IsRunning(id); }
  int Position() const { return position_; }

  // "hh:mm:ss" of a duration in milliseconds; hours are not limited to two digits.
  static std::string FormatDuration(long long milliseconds);
  // The screenshot and screen-record file names for a local time.
  static std::string ScreenshotName(int year, int month, int day, int hour, int minute, int second);
  static std::string RecordName(int year, int month, int day, int hour, int minute, int second);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void ApplyTheme();
  void LayoutChildren();
  void OnTimer(unsigned id);
  void OnPlayerEvent(int code, LPARAM value);
  void OnPlayToggle();
  void OnNextFrame();
  void OnRewind();
  // Opens the current file again when nothing plays; true when nothing played.
  bool ReopenWhenStopped();
  // The groups of OnMessage; each answers whether the message was one of its own.
  bool OnCaptureMessage(unsigned msg, WPARAM wParam);
  bool OnPlaybackMessage(unsigned msg, WPARAM wParam, LPARAM lParam);
  bool OnWindowMessage(unsigned msg);
  bool OnViewMessage(unsigned msg, WPARAM wParam, LPARAM lParam);
  void OnViewMode(int command);
  void OnKey(const KeyAction& action);
  // A language change: asks when running work would be stopped by the restart, then
  // stops that work and restarts once it has ended.
  bool MayRestartForLanguage();
  void RestartForLanguage();
  void RestartWhenIdle();
  // The string ids of the work running now (converting, merging, recording, saving).
  std::vector<int> RunningWork() const;
  void OnOpenFileDialog();
  void OnOpenDropped(DropHandle* handle);
  void ToggleFullScreen();
  void ShowBarsNear(const QPoint& point);
  // The caption's recording length or "saving" note; the timer that counts it stops
  // when neither applies.
  void ShowCaptureState();
  void ShowEmptyState();
  // Shows the bar state on the caption bar, playback bar and floating panel.
  void PublishBars();
  void PlaceFloatingPanel();
  void ShowFloatingPanel();
  void HideFloatingPanel();
  void OnPalette();
  void PrintStats();
  // Closes what was open and tells why the chosen file is not shown.
  void ShowRefusal(int message);
  void ShowRefusal(const std::string& text);
  void OpenConverter();
  bool ConverterVisible() const;
  // The Reframe window on the file being played, at its time and in its view.
  void OpenReframe();
  void VideoAreaSize(int* width, int* height) const;

  // The engine binding comes first: it loads the engine before anything else exists.
  CMediaEngine engine_;
  ViewCommands view_{engine_, [this](int* width, int* height) { VideoAreaSize(width, height); }};
  EngineLibraryNames engineLibraries_;  // the Converter's preview loads the same ones
  QPointer<QWidget> converter_;         // the Converter while it is open
  QPointer<CReframeDlg> reframe_;       // the Reframe window once opened (kept while hidden: an export goes on)
  CVideoControl* videoArea_ = nullptr;
  CDlgSetLanguage* languageDlg_ = nullptr;
  CCaptionDlg* caption_ = nullptr;
  CBOTTOMDLG* bottom_ = nullptr;
  CFloatDlg* float_ = nullptr;
  bool loop_ = false;
  std::unique_ptr<CaptureControl> capture_;  // screenshots and screen recordings
  std::string userFolder_;
  std::string programFolder_;
  std::string currentFile_;
  bool photo_ = false;
  bool notQualified_ = false;
  bool upsideDown_ = false;
  int position_ = 0;          // ten-thousandths of the duration
  bool positionFrozen_ = false;
  long long startAtMs_ = 0;   // where the next video starts (0: the beginning)
  int m_nThemeid = 2;
  std::array<QImage, 13> skinImages_;
  QIcon icon_;
  QFont uiFont_;
  QBrush backgroundBrush_;
  BarState bars_;
  WindowTimers timers_;
  WindowChrome chrome_;
  bool initialised_ = false;
  bool restartPending_ = false;  // a language change waits for stopped work to end
  std::function<void(const QStringList&)> startProgram_;
  bool firstFrameReported_ = false;
  int statsAfter_ = 0;
  bool drawWholeForRun_ = false;  // --full-resolution
};

}  // namespace kv
