#pragma once
// CVideoPlayerDlg: the program's only top-level window, a borderless pop-up that
// holds the video area, the caption bar, the playback bar and the floating panel.
// Child windows never act on playback: they post numbered messages to this window,
// which owns playback control, capture and the view operations.
#include <QBrush>
#include <QDialog>
#include <QFont>
#include <QIcon>
#include <QImage>

#include <array>
#include <memory>
#include <mutex>
#include <string>

#include "platform/messages.h"
#include "platform/window_timers.h"
#include "playback/media_engine.h"

namespace kv {

class CVideoControl;
class CDlgSetLanguage;
class CCaptionDlg;
class CBOTTOMDLG;
class CFloatDlg;
class CaptureControl;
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
  void ReportStatsAfter(int seconds) { m_statsAfter = seconds; }

  CMediaEngine& Engine() { return m_engine; }
  const std::string& UserFolder() const { return m_userFolder; }
  void SetUserFolder(const std::string& folder) { m_userFolder = folder; }
  const std::string& ProgramFolderPath() const { return m_programFolder; }
  int ThemeId() const { return m_nThemeid; }
  const QImage& SkinImage(int index) const { return m_skinImages[static_cast<size_t>(index)]; }
  CVideoControl* VideoArea() const { return m_videoArea; }
  CDlgSetLanguage* LanguageDialog() const { return m_languageDlg; }
  CCaptionDlg* CaptionBar() const { return m_caption; }
  CBOTTOMDLG* PlaybackBar() const { return m_bottom; }
  CFloatDlg* FloatingPanel() const { return m_float; }
  bool Looping() const { return m_loop; }
  const std::string& CurrentFile() const { return m_currentFile; }
  bool PhotoFlag() const { return m_photo; }
  bool NotQualified() const { return m_notQualified; }
  bool FullScreen() const { return m_fullScreen; }
  bool UpsideDown() const { return m_upsideDown; }
  const BarState& Bars() const { return m_bars; }
  const std::string& ScreenshotPath() const;
  const std::string& RecordPath() const;
  bool TimerRunning(unsigned id) const { return m_timers.IsRunning(id); }
  int Position();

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
  bool HandleKey(int key);
  void OnPlayerEvent(int code, LPARAM value);
  void OnPlayToggle();
  void OnViewMode(int command);
  void AfterViewRequest();
  void OnOpenFileDialog();
  void OnOpenDropped(DropHandle* handle);
  void ToggleFullScreen();
  void ShowEmptyState();
  // Shows the bar state on the caption bar, playback bar and floating panel.
  void PublishBars();
  void PlaceFloatingPanel();
  void ShowFloatingPanel();
  void HideFloatingPanel();
  void OnPalette();
  void PrintStats();
  // The sizing edges under a point of the window (Qt::Edges), 0 inside.
  int EdgesAt(const QPoint& point) const;

  // The engine binding comes first: it loads the engine before anything else exists.
  CMediaEngine m_engine;
  CVideoControl* m_videoArea = nullptr;
  CDlgSetLanguage* m_languageDlg = nullptr;
  CCaptionDlg* m_caption = nullptr;
  CBOTTOMDLG* m_bottom = nullptr;
  CFloatDlg* m_float = nullptr;
  bool m_loop = false;
  std::unique_ptr<CaptureControl> m_capture;  // screenshots and screen recordings
  std::string m_userFolder;
  std::string m_programFolder;
  std::string m_currentFile;
  bool m_photo = false;
  bool m_notQualified = false;
  bool m_fullScreen = false;
  bool m_upsideDown = false;
  int m_position = 0;          // ten-thousandths of the duration, under m_recordMutex
  bool m_positionFrozen = false;
  int m_nThemeid = 2;
  std::array<QImage, 13> m_skinImages;
  QIcon m_icon;
  QFont m_uiFont;
  QBrush m_backgroundBrush;
  BarState m_bars;
  std::mutex m_recordMutex;
  WindowTimers m_timers;
  bool m_initialised = false;
  bool m_firstFrameReported = false;
  int m_statsAfter = 0;
  // Resizing by the border: the edges held and where the press started.
  int m_resizeEdges = 0;
  QPoint m_resizeStart;
  QRect m_resizeGeometry;
  QRect m_normalGeometry;  // the window's place before full screen
};

}  // namespace kv
