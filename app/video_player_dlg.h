#pragma once
// CVideoPlayerDlg: the program's only top-level window, a borderless pop-up that
// holds the video area and (later) the caption bar, playback bar and floating panel.
// Child windows never act on playback: they post numbered messages to this window.
#include <QBrush>
#include <QDialog>
#include <QFont>
#include <QIcon>
#include <QImage>

#include <array>
#include <mutex>
#include <string>

#include "platform/messages.h"
#include "playback/media_engine.h"

namespace kv {

class CVideoControl;

class CVideoPlayerDlg : public QDialog, public MessageWindow {
 public:
  // The skin images of a theme, in the order they are loaded.
  static constexpr std::array<int, 13> kSkinImageNumbers = {158, 161, 135, 153, 178, 179, 174,
                                                            185, 184, 189, 188, 132, 314};
  static constexpr int kIconNumber = 476;
  static constexpr int kMinWidth = 1024;
  static constexpr int kMinHeight = 597;

  explicit CVideoPlayerDlg(const EngineLibraryNames& engineLibraries = EngineLibraryNames());
  ~CVideoPlayerDlg() override;

  // First half of the window's initialisation: style, place, children, user folder.
  void OnInitDialog();

  LRESULT OnMessage(unsigned msg, WPARAM wParam, LPARAM lParam) override;

  CMediaEngine& Engine() { return m_engine; }
  const std::string& UserFolder() const { return m_userFolder; }
  const std::string& ProgramFolderPath() const { return m_programFolder; }
  int ThemeId() const { return m_nThemeid; }
  const QImage& SkinImage(int index) const { return m_skinImages[static_cast<size_t>(index)]; }
  CVideoControl* VideoArea() const { return m_videoArea; }

  // The file the player was started with or last chose.
  void SetCurrentFile(const std::string& path) { m_currentFile = path; }
  const std::string& CurrentFile() const { return m_currentFile; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ApplyTheme();
  void LayoutChildren();

  // The engine binding comes first: it loads the engine before anything else exists.
  CMediaEngine m_engine;
  CVideoControl* m_videoArea = nullptr;
  std::string m_screenshotPath;
  std::string m_recordPath;
  std::string m_userFolder;
  std::string m_programFolder;
  std::string m_currentFile;
  int m_nThemeid = 2;
  std::array<QImage, 13> m_skinImages;
  QIcon m_icon;
  QFont m_uiFont;
  QBrush m_backgroundBrush;
  std::mutex m_recordMutex;
  bool m_initialised = false;
};

}  // namespace kv
