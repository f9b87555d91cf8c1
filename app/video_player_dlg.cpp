#include "app/video_player_dlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include <sys/resource.h>

#include <cstdio>

#include "app/dlg_set_language.h"
#include "app/player_keys.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/pictures.h"
#include "platform/settings_folder.h"
#include "platform/strings.h"
#include "platform/user_folder.h"
#include "platform/window_messages.h"
#include "render/opengl_render.h"
#include "ui/bottom_dlg.h"
#include "ui/caption_dlg.h"
#include "ui/float_dlg.h"
#include "ui/skin_colour.h"
#include "ui/skinned_lists.h"
#include "ui/time_format.h"
#include "ui/track_bar.h"
#include "ui/video_control.h"

namespace kv {
namespace {

constexpr unsigned kTimerPosition = 2;
constexpr unsigned kTimerHideBars = 3;
constexpr unsigned kTimerHidePanel = 4;
constexpr unsigned kTimerPhoto = 5;
constexpr unsigned kTimerStats = 100;

// The engine's events, relayed as posted messages to the main window; only while
// both the video area and the main window still exist.
void EventRelay(CMediaEngine* engine, int code, long long value, long long extra) {
  const WindowHandle main = engine->MainWindow();
  if (!IsWindow(engine->VideoWindow()) || !IsWindow(main)) return;
  switch (code) {
    case kPlayerStopped:
      PostMessage(main, WM_PLAYER_EVENT, kPlayerStopped, kStopAtEnd);
      break;
    case kPlayerPaused:
      PostMessage(main, WM_PLAYER_EVENT, kPlayerPaused, 0);
      break;
    case kPlayerPlaying:
      PostMessage(main, WM_PLAYER_EVENT, kPlayerPlaying, static_cast<LPARAM>(extra));
      break;
    case kPlayerPosition:
      PostMessage(main, WM_PLAY_POSITION, 0, static_cast<LPARAM>(value));
      break;
    default:
      break;
  }
}

const char kOpenFilter[] =
    "Files (*.jpg *.jpeg *.bmp *.rm *.rmvb *.flv *.f4v *.avi *.3gp *.mp4 *.wmv *.mpeg *.mpga *.asf *.dat *.mov "
    "*.JPG *.JPEG *.BMP *.MP4 *.MOV);;All Files (*)";

const char kProgramName[] = "Kavoro 360 Player";

std::string FileNameOf(const std::string& path) {
  const size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

std::string CVideoPlayerDlg::FormatDuration(long long ms) { return FormatHms(ms); }

QString CVideoPlayerDlg::WindowTitleFor(const std::string& fileName) {
  if (fileName.empty()) return QString::fromLatin1(kProgramName);
  return QString::fromStdString(fileName) + QStringLiteral(" — ") + QString::fromLatin1(kProgramName);
}

std::string CVideoPlayerDlg::ScreenshotName(int year, int month, int day, int hour, int minute, int second) {
  char name[96];
  std::snprintf(name, sizeof name, "ScreenShot_%d-%02d-%02d-%02d-%02d-%02d.jpg", year, month, day, hour, minute, second);
  return name;
}

std::string CVideoPlayerDlg::RecordName(int year, int month, int day, int hour, int minute, int second) {
  char name[96];
  std::snprintf(name, sizeof name, "ScreenRecord_%d-%02d-%02d-%02d-%02d-%02d.mp4", year, month, day, hour, minute, second);
  return name;
}

CVideoPlayerDlg::CVideoPlayerDlg(const EngineLibraryNames& engineLibraries)
    : QDialog(nullptr),
      m_engine(engineLibraries),
      m_timers([this](unsigned id) { OnTimer(id); }),
      m_chrome(this, kBorder, QSize(kMinWidth, kMinHeight)) {
  m_icon = QIcon(QPixmap::fromImage(LoadPicture(kIconNumber)));
  for (size_t i = 0; i < kSkinImageNumbers.size(); ++i)
    m_skinImages[i] = LoadPicture(kSkinImageNumbers[i]);  // a missing one stays empty
  m_uiFont = QFont(QStringLiteral("新宋体"));
  m_uiFont.setPixelSize(14);
  m_uiFont.setWeight(QFont::Normal);
  m_uiFont.setStyleHint(QFont::SansSerif, QFont::PreferAntialias);
  m_programFolder = ProgramFolder();
  m_nThemeid = 2;
  KV_LOG_DEBUG("player", "m_nThemeid=%d", m_nThemeid);
}

CVideoPlayerDlg::~CVideoPlayerDlg() {
  CloseMessages();
  qApp->removeEventFilter(this);
  for (QImage& image : m_skinImages) image = QImage();
}

void CVideoPlayerDlg::OnInitDialog() {
  // A borderless top-level window: the caption bar draws the title and buttons.
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  setMinimumSize(kMinWidth, kMinHeight);
  setGeometry(0, 0, kMinWidth, kMinHeight);
  setWindowIcon(m_icon);
  setWindowTitle(WindowTitleFor(std::string()));
  setFont(m_uiFont);
  setMouseTracking(true);

  m_videoArea = new CVideoControl(this, Handle());
  m_engine.AttachWindows(m_videoArea->Handle(), Handle(), m_videoArea->NativeWindow());
  m_engine.SetEventSink(&EventRelay);
  m_videoArea->hide();

  ApplyTheme();

  m_caption = new CCaptionDlg(this, Handle());
  m_caption->show();
  m_bottom = new CBOTTOMDLG(this, Handle());
  m_bottom->show();
  m_float = new CFloatDlg(this, Handle());
  m_float->hide();

  m_languageDlg = new CDlgSetLanguage(this, Handle());
  m_languageDlg->resize(240, 140);
  m_languageDlg->Initialise();
  m_languageDlg->move(geometry().center() - m_languageDlg->rect().center());
  m_languageDlg->SetRestart([this] { RestartForLanguage(); });
  m_languageDlg->hide();

  m_initialised = true;
  LayoutChildren();
  m_userFolder = ResolveUserFolder();

  // Escape, Enter, Space and the arrows are the player's own keys: they never close
  // the window or press a focused button.
  qApp->installEventFilter(this);
}

void CVideoPlayerDlg::ApplyTheme() {
  // The background brush: a 60 x 20 tile with a dark vertical gradient.
  QPixmap tile(60, 20);
  QPainter painter(&tile);
  QLinearGradient gradient(0, 0, 0, 20);
  gradient.setColorAt(0, QColor::fromRgba(0xFF202020));
  gradient.setColorAt(1, QColor::fromRgba(0xFF090909));
  painter.fillRect(tile.rect(), gradient);
  painter.end();
  m_backgroundBrush = QBrush(tile);
  LayoutChildren();
}

void CVideoPlayerDlg::LayoutChildren() {
  if (!m_initialised) return;
  const int w = width();
  const int h = height();
  if (m_videoArea) m_videoArea->setGeometry(0, 30, w, h - 85);
  if (m_caption) m_caption->setGeometry(1, 1, w - 2, 30);
  if (m_bottom) m_bottom->setGeometry(1, h - 56, w - 2, 55);
  if (m_float && m_float->isVisible()) PlaceFloatingPanel();
}

void CVideoPlayerDlg::PlaceFloatingPanel() {
  const QPoint topLeft = mapToGlobal(QPoint(0, 0));
  m_float->setGeometry(topLeft.x(), topLeft.y() + 29, width(), 30);
  m_float->Layout();
  m_float->update();
}

void CVideoPlayerDlg::ShowFloatingPanel() {
  if (!m_float || !m_caption || !m_caption->isVisible() || m_float->isVisible()) return;
  PlaceFloatingPanel();
  if (m_notQualified || !m_engine.SomethingOpen()) return;
  m_float->show();
  m_timers.Kill(kTimerHidePanel);
}

void CVideoPlayerDlg::HideFloatingPanel() {
  if (m_float && m_float->isVisible()) m_float->hide();
}

void CVideoPlayerDlg::PublishBars() {
  // The view buttons offered are those of the open source; none while nothing is open.
  const ProbeResult& probe = m_engine.LastProbe();
  const bool open = m_engine.SomethingOpen();
  const int layout = open ? probe.layout : 0;
  const int width = open ? probe.width : 0, height = open ? probe.height : 0;
  const int shownMode = m_engine.Navigation().ShownMode();
  setWindowTitle(WindowTitleFor(m_bars.title));
  if (m_caption) {
    m_caption->SetTitle(QString::fromStdString(m_bars.title));
    m_caption->SetMaximisedState(m_chrome.FullScreen() ? 0 : 1);
    m_caption->SetSourceLayout(layout, width, height);
    m_caption->SetShownMode(shownMode);
    m_caption->SetUpsideDown(m_upsideDown);
  }
  if (m_bottom) {
    m_bottom->SetPlayingLook(m_bars.playingLook);
    m_bottom->SetTime(static_cast<double>(m_bars.position) / kPositionScale, m_engine.GetTime());
    m_bottom->SetLength(QString::fromStdString(m_bars.durationText));
    m_bottom->EnableSeek(!m_bars.recording);
    m_bottom->SetLooping(m_loop);
  }
  if (m_float) {
    m_float->SetSupportedModes(layout, width, height);
    m_float->SetShownMode(shownMode);
    m_float->SetUpsideDown(m_upsideDown);
    m_float->EnableRecord(m_bars.recordEnabled || m_bars.recording);
    if (m_float->Recording() != m_bars.recording) m_float->SetRecording(m_bars.recording);
  }
  update();
}

void CVideoPlayerDlg::OnPalette() {
  // A few skin colours to choose from; the plain skin is the first.
  CMyMenu menu(this);
  struct Preset {
    const char* name;
    SkinColour colour;
  };
  const Preset presets[] = {{"Classic", SkinColour{}},
                            {"Warm", SkinColour{1.0f, 0.0f, 0.12f, 0.04f, -0.06f}},
                            {"Cool", SkinColour{1.0f, 0.0f, -0.06f, 0.02f, 0.12f}},
                            {"Grey", SkinColour{0.0f, 0.0f, 0.0f, 0.0f, 0.0f}}};
  for (const Preset& preset : presets) {
    const SkinColour colour = preset.colour;
    menu.addAction(QString::fromLatin1(preset.name), [this, colour] {
      SetSkinColour(colour);
      for (QWidget* w : findChildren<QWidget*>()) w->update();
      if (m_float) m_float->update();
    });
  }
  menu.exec(QCursor::pos());
}

// ---- Messages ----

LRESULT CVideoPlayerDlg::OnMessage(unsigned msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_TAKE_SCREENSHOT:
      TakeScreenshot();
      return 0;
    case WM_START_SCREEN_RECORD:
      StartScreenRecord();
      return 0;
    case WM_STOP_SCREEN_RECORD:
      StopScreenRecord();
      return 0;
    case WM_SNAPSHOT_SAVED:
      ShowMessageBox(Handle(), LoadString(IDS_SCREENSHOT_SAVED) + ": " + m_screenshotPath, LoadString(IDS_FINISH), MB_OK);
      return 0;
    case WM_RECORD_STOPPED:
      ShowMessageBox(Handle(), LoadString(IDS_RECORD_SAVED) + ": " + m_recordPath, LoadString(IDS_FINISH), MB_OK);
      return 0;
    case WM_PLAY_TOGGLE:
      OnPlayToggle();
      return 0;
    case WM_PLAY_POSITION: {
      const int state = m_engine.State();
      if (lParam != 0 && (state == kStatePlaying || state == kStatePaused) && !m_positionFrozen)
        m_position = static_cast<int>(lParam);
      return 0;
    }
    case WM_SET_VOLUME:
      if (m_engine.State() != kStateNone) m_engine.SetVolume(static_cast<int>(lParam));
      return 0;
    case WM_SEEK:
      if (m_engine.State() != kStateNone) {
        m_position = static_cast<int>(lParam);
        m_engine.SetPosition(static_cast<double>(lParam) / kPositionScale);
      }
      return 0;
    case WM_NEXT_FRAME:
      OnNextFrame();
      return 0;
    case WM_SET_MUTE:
      if (m_engine.State() != kStateNone && m_engine.HasPlayer()) m_engine.SetMute(wParam != 0);
      return 0;
    case WM_PLAYER_EVENT:
      OnPlayerEvent(static_cast<int>(wParam), lParam);
      return 0;
    case WM_CLOSE_PLAYER:
      done(QDialog::Accepted);
      PostMessage(Handle(), WM_STOP_SCREEN_RECORD);
      return 0;
    case WM_MINIMIZE_PLAYER:
      showMinimized();
      return 0;
    case WM_SHOW_LANGUAGE:
      if (m_languageDlg) {
        m_languageDlg->Initialise();
        m_languageDlg->show();
        m_languageDlg->raise();
      }
      return 0;
    case WM_OPEN_FILE:
      if (m_engine.GLMajorVersion() < 2) SendMessage(Handle(), WM_PLAYER_EVENT, kPlayerStopped, kStopFromUser);
      OnOpenFileDialog();
      return 0;
    case WM_FULL_SCREEN:
      ToggleFullScreen();
      return 0;
    case WM_CAPTION_ENTER:
      if (m_chrome.FullScreen()) {
        if (m_caption) m_caption->show();
        m_timers.Kill(kTimerHideBars);
      }
      return 0;
    case WM_BAR_ENTER:
      if (m_chrome.FullScreen()) m_timers.Kill(kTimerHideBars);
      return 0;
    case WM_CAPTION_LEAVE:
    case WM_BAR_LEAVE:
      if (m_chrome.FullScreen()) m_timers.Set(kTimerHideBars, 3000);
      return 0;
    case WM_OPEN_CONVERTER:
      // The Converter window comes with its own dialog; here the panel closes.
      HideFloatingPanel();
      return 0;
    case WM_TOGGLE_PANEL:
      if (m_float && m_float->isVisible()) {
        HideFloatingPanel();
      } else if (m_float) {
        PlaceFloatingPanel();
        m_float->show();
      }
      return 0;
    case WM_SHOW_PANEL:
      ShowFloatingPanel();
      return 0;
    case WM_HIDE_PANEL:
      HideFloatingPanel();
      return 0;
    case WM_HIDE_PANEL_LATER:
      if (m_float && m_float->isVisible()) m_timers.Set(kTimerHidePanel, 3000);
      return 0;
    case WM_SHOW_SKIN_MENU:
      OnPalette();
      return 0;
    case WM_FLIP_VIEW:
      OnViewMode(kViewCommandDirection);
      return 0;
    case WM_TOGGLE_LOOP:
      m_loop = !m_loop;
      if (m_bottom) m_bottom->SetLooping(m_loop);
      return 0;
    case WM_REWIND:
      OnRewind();
      return 0;
    case WM_RENDER_VIEW_UPDATED:
      if (!m_firstFrameReported) {
        m_firstFrameReported = true;
        const auto ms = static_cast<unsigned long long>(MillisecondsSinceStart());
        // The playback figures are a deliberate report on standard output.
        if (m_statsAfter > 0) std::printf("first picture drawn %llu ms after start\n", ms);
        KV_LOG_INFO("player", "first picture drawn %llu ms after start", ms);
      }
      if (m_engine.State() == kStatePlaying || m_engine.State() == kStatePaused) {
        const bool changed = m_engine.ApplyNavigation(m_videoArea->width(), m_videoArea->height());
        // A paused video draws its last picture again while the view changes.
        if (changed && m_engine.State() == kStatePaused) m_engine.RedrawVideo();
      }
      return 0;
    case WM_VIEW_DRAG: {
      const auto* pair = reinterpret_cast<const float*>(lParam);
      if (pair) m_engine.Navigation().RequestDrag(pair[0], pair[1]);
      AfterViewRequest();
      return 0;
    }
    case WM_VIEW_FLING: {
      const auto* pair = reinterpret_cast<const float*>(lParam);
      if (pair) m_engine.Navigation().RequestFling(pair[0], pair[1]);
      AfterViewRequest();
      return 0;
    }
    case WM_VIEW_ZOOM:
      m_engine.Navigation().RequestZoom(m_engine.Renderer(), static_cast<int>(lParam));
      AfterViewRequest();
      return 0;
    case WM_VIEW_MODE:
      OnViewMode(static_cast<int>(lParam));
      return 0;
    case WM_OPEN_DROPPED:
      SendMessage(Handle(), WM_PLAYER_EVENT, kPlayerStopped, kStopFromUser);
      OnOpenDropped(reinterpret_cast<DropHandle*>(lParam));
      return 0;
    default:
      return 0;
  }
}

void CVideoPlayerDlg::AfterViewRequest() {
  // While paused no picture arrives to carry the change: draw the last one again.
  if (m_engine.State() == kStatePaused && m_videoArea) {
    if (m_engine.ApplyNavigation(m_videoArea->width(), m_videoArea->height())) m_engine.RedrawVideo();
  }
}

void CVideoPlayerDlg::OnViewMode(int command) {
  COpenglRender* renderer = m_engine.Renderer();
  if (command >= kViewSphere && command <= kView2D) {
    // A mode the open source cannot show is not offered, and ignored when asked for.
    if (!m_engine.SelectViewMode(command)) return;
    if (renderer && m_videoArea) m_videoArea->setFocus();
  } else if (command == kViewCommandDirection) {
    // Direction: every command turns the picture over, and the flag follows.
    m_upsideDown = !m_upsideDown;
    if (renderer) renderer->SetFlipped(m_upsideDown ? 1 : 0);
  } else if (command == kViewCommandReset) {
    m_engine.Navigation().RequestReset(renderer);
  } else {
    return;
  }
  PublishBars();
  AfterViewRequest();
  if (m_engine.State() == kStatePaused) m_engine.RedrawVideo();
}

// ---- Playback ----

void CVideoPlayerDlg::ChooseFile(const std::string& path) {
  m_currentFile = path;
  if (m_photo) {
    m_photo = false;
    m_timers.Kill(kTimerPhoto);
  }
  m_photo = IsPhotoFileName(path);
}

void CVideoPlayerDlg::ShowRefusal(int message) {
  // The refused file's name does not stay in the title: nothing is open.
  m_bars.title.clear();
  m_notQualified = true;
  if (m_engine.State() != kStateNone) SendMessage(Handle(), WM_PLAYER_EVENT, kPlayerStopped, kStopFromUser);
  PublishBars();
  ShowMessageBoxById(Handle(), message, 0, MB_OK);
}

void CVideoPlayerDlg::OpenCurrentFile() {
  if (m_currentFile.empty()) return;
  m_notQualified = false;
  if (IsPhotoFileName(m_currentFile)) m_photo = true;
  const int probe = m_engine.Probe(m_currentFile, m_photo);
  if (probe != kProbeShowable) {
    const int refusal = m_engine.LastProbe().refusal;
    ShowRefusal(probe == kProbeNoMemory             ? IDS_OUT_OF_MEMORY
                : refusal == kRefusalUnreadable    ? IDS_FILE_UNREADABLE
                                                   : IDS_NOT_QUALIFIED_CAMERA);
    return;
  }
  const int opened = m_engine.Open(m_currentFile, m_photo);
  if (opened == kOpenEngineMissing) return;  // the engine said why
  if (opened == kOpenUnreadablePhoto) {
    ShowRefusal(IDS_FILE_UNREADABLE);
    return;
  }
  if (opened != kOpenOk) {
    ShowMessageBoxById(Handle(), IDS_OPENGL2_REQUIRED, 0, MB_OK);
    return;
  }
  if (m_photo) {
    m_timers.Set(kTimerPhoto, 25);
  } else {
    m_engine.Play();
    m_engine.SetEventSink(&EventRelay);
    m_timers.Set(kTimerPosition, 500);
    if (m_statsAfter > 0) m_timers.Set(kTimerStats, static_cast<unsigned>(m_statsAfter) * 1000);
  }
  if (m_videoArea) {
    m_videoArea->show();
    m_videoArea->setFocus();
  }
  m_bars.title = FileNameOf(m_currentFile);
  m_bars.playingLook = true;
  m_bars.recordEnabled = true;

  PublishBars();
}

void CVideoPlayerDlg::OnPlayToggle() {
  if (m_currentFile.empty()) return;
  switch (m_engine.State()) {
    case kStatePlaying:
      m_engine.Pause();
      m_bars.playingLook = false;
      PublishBars();
      break;
    case kStatePaused:
      m_engine.Play();
      m_bars.playingLook = true;
      PublishBars();
      break;
    case kStateNone:
    case kStateStopped:
      OpenCurrentFile();
      break;
    default:
      break;
  }
}

void CVideoPlayerDlg::OnNextFrame() {
  // Steps one picture: a playing video pauses first, so that the step can be seen; a
  // stopped one opens again from its start.
  switch (m_engine.State()) {
    case kStatePlaying:
      m_engine.Pause();
      m_bars.playingLook = false;
      PublishBars();
      m_engine.NextFrame();
      break;
    case kStatePaused:
      m_engine.NextFrame();
      break;
    case kStateNone:
    case kStateStopped:
      if (!m_photo) OpenCurrentFile();
      break;
    default:
      break;
  }
}

void CVideoPlayerDlg::OnRewind() {
  // Back to the start of the file: a stopped one opens again.
  switch (m_engine.State()) {
    case kStatePlaying:
    case kStatePaused:
      m_position = 0;
      m_engine.SetPosition(0.0);
      if (m_bottom) m_bottom->SetTime(0.0, 0);
      break;
    case kStateNone:
    case kStateStopped:
      if (!m_photo) OpenCurrentFile();
      break;
    default:
      break;
  }
}

QStringList CVideoPlayerDlg::RestartArguments(const std::string& file, bool shown, bool video, long long timeMs) {
  QStringList args;
  if (file.empty() || !shown) return args;
  if (video) args << QStringLiteral("--start-at") << QString::number(std::max(0LL, timeMs));
  // "--" keeps a file whose name starts with dashes from being read as an option.
  args << QStringLiteral("--") << QString::fromStdString(file);
  return args;
}

void CVideoPlayerDlg::RestartForLanguage() {
  // The new process opens the same file at the same place.
  QProcess::startDetached(QCoreApplication::applicationFilePath(),
                          RestartArguments(m_currentFile, m_engine.SomethingOpen(), m_engine.HasPlayer(),
                                           m_engine.GetTime()));
}

void CVideoPlayerDlg::OnPlayerEvent(int code, LPARAM value) {
  if (code == kPlayerStopped) {
    // At the end of the media a looping player starts the file again.
    const bool restart = m_loop && value == kStopAtEnd;
    m_positionFrozen = true;
    m_position = 0;
    m_bars.playingLook = false;
    m_engine.Stop();
    PostMessage(Handle(), WM_STOP_SCREEN_RECORD);
    m_timers.Kill(kTimerPosition);
    if (m_photo) m_timers.Kill(kTimerPhoto);
    m_bars.position = 0;
    m_bars.timeText = "00:00:00";
    if (m_bottom) m_bottom->ResetSlider();
    ShowEmptyState();

    if (restart) PostMessage(Handle(), WM_PLAY_TOGGLE);
  } else if (code == kPlayerPaused) {
    m_bars.playingLook = false;
    PublishBars();
  } else if (code == kPlayerPlaying) {
    m_positionFrozen = false;
    m_bars.playingLook = true;
    if (value > 0) m_bars.durationText = FormatDuration(value);
    if (m_startAtMs > 0 && value > 0) {
      // A restart continues where the previous process was.
      m_engine.SetPosition(std::min(0.999, static_cast<double>(m_startAtMs) / static_cast<double>(value)));
      m_startAtMs = 0;
    }
    PublishBars();
  }
}

void CVideoPlayerDlg::ShowEmptyState() {
  if (m_videoArea) m_videoArea->hide();
  m_bars.title.clear();
  m_bars.durationText = "00:00:00";
  m_bars.recordEnabled = false;
  PublishBars();
}

void CVideoPlayerDlg::OnOpenFileDialog() {
  // The dialog starts where the user last chose a file.
  const QStringList files = QFileDialog::getOpenFileNames(
      this, QString(), QString::fromStdString(LastOpenFolder()), QString::fromLatin1(kOpenFilter));
  if (files.isEmpty()) return;
  const QString first = files.first();  // only the first chosen file is used
  SetLastOpenFolder(QFileInfo(first).absolutePath().toStdString());
  ChooseFile(first.toStdString());
  OpenCurrentFile();
}

void CVideoPlayerDlg::OnOpenDropped(DropHandle* handle) {
  if (!handle) return;
  if (!handle->paths.empty()) {
    std::string first = handle->paths.front();
    if (first.size() > 1024) first.resize(1024);
    ChooseFile(first);
    PostMessage(Handle(), WM_PLAY_TOGGLE);
  }
  delete handle;
}

void CVideoPlayerDlg::OnTimer(unsigned id) {
  switch (id) {
    case kTimerPosition: {
      m_bars.position = Position();
      m_bars.timeText = FormatDuration(m_engine.GetTime());
      if (m_bottom) m_bottom->SetTime(static_cast<double>(m_bars.position) / kPositionScale, m_engine.GetTime());
      break;
    }
    case kTimerHideBars:
      if (!(m_float && m_float->isVisible())) {
        if (m_caption) m_caption->hide();
        if (m_bottom) m_bottom->hide();
        m_timers.Kill(kTimerHideBars);
      }
      break;
    case kTimerHidePanel:
      if (m_chrome.FullScreen()) {
        if (m_caption && !m_caption->Hovering()) m_caption->hide();
        if (m_bottom) m_bottom->hide();
      }
      HideFloatingPanel();
      m_timers.Kill(kTimerHidePanel);
      break;
    case kTimerPhoto:
      if (m_videoArea) m_engine.ApplyNavigation(m_videoArea->width(), m_videoArea->height());
      break;
    case kTimerStats:
      m_timers.Kill(kTimerStats);
      PrintStats();
      PostMessage(Handle(), WM_CLOSE_PLAYER);
      break;
    default:
      break;
  }
}

void CVideoPlayerDlg::PrintStats() {
  int decoded = -1, lost = -1;
  m_engine.PlaybackStats(&decoded, &lost);
  const long long drawn = m_engine.Renderer() ? m_engine.Renderer()->FramesDrawn() : 0;
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  const double cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                     (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  std::printf("playback: %d s, pictures decoded %d, drawn %lld, lost %d, process CPU %.2f s\n", m_statsAfter,
              decoded, drawn, lost, cpu);
  std::fflush(stdout);
}

void CVideoPlayerDlg::ToggleFullScreen() {
  if (!m_chrome.FullScreen()) {
    m_chrome.EnterFullScreen();
    m_bars.fullScreenLook = true;
    m_timers.Set(kTimerHideBars, 3000);
  } else {
    m_chrome.LeaveFullScreen();
    m_bars.fullScreenLook = false;
    m_timers.Kill(kTimerHideBars);
    if (m_caption) m_caption->show();
    if (m_bottom) m_bottom->show();
  }
  PublishBars();
  if (m_videoArea) m_videoArea->setFocus();
}

// ---- Capture ----

void CVideoPlayerDlg::TakeScreenshot() {
  const int state = m_engine.State();
  if (state != kStatePlaying && state != kStatePaused && !m_engine.PhotoShown()) return;
  const QDateTime now = QDateTime::currentDateTime();
  const QDate d = now.date();
  const QTime t = now.time();
  m_screenshotPath = m_userFolder + ScreenshotName(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
  if (m_engine.Renderer() && m_engine.GLMajorVersion() >= 2) {
    m_engine.Renderer()->RequestSnapshot(m_screenshotPath);
    // A paused video takes its picture at once rather than at the next view change.
    if (state == kStatePaused) m_engine.RedrawVideo();
  }
}

void CVideoPlayerDlg::StartScreenRecord() {
  const int state = m_engine.State();
  if (state != kStatePlaying && state != kStatePaused && !m_engine.PhotoShown()) return;
  const QDateTime now = QDateTime::currentDateTime();
  const QDate d = now.date();
  const QTime t = now.time();
  m_recordPath = m_userFolder + RecordName(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
  const long long time = m_engine.GetTime();
  bool recording = false;
  if (m_engine.Renderer() && m_engine.GLMajorVersion() >= 2)
    recording = m_engine.Renderer()->StartRecording(m_currentFile, m_recordPath, time) == 0;
  m_bars.recording = recording;
  PublishBars();
}

void CVideoPlayerDlg::StopScreenRecord() {
  if (m_engine.Renderer() && m_engine.GLMajorVersion() >= 2) m_engine.Renderer()->StopRecording();
  m_bars.recording = false;
  PublishBars();
}

// ---- Window ----

void CVideoPlayerDlg::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect client = rect();
  painter.fillRect(client, m_backgroundBrush);
  const int w = client.width();
  const int h = client.height();
  // Caption strip and playback strip, then the frame pieces and separators.
  auto draw = [&](int index, const QRect& target) {
    const QImage& image = m_skinImages[static_cast<size_t>(index)];
    if (!image.isNull()) painter.drawImage(target, image);
  };
  draw(0, QRect(0, 0, w, 30));              // 158: caption background
  draw(12, QRect(0, h - 55, w, 55));        // 314: playback bar background
  draw(9, QRect(0, 30, w, 1));              // 189: line under the caption
  draw(10, QRect(0, h - 56, w, 1));         // 188: line above the playback bar
  draw(8, QRect(0, 30, 1, h - 86));         // 184: left edge
  draw(7, QRect(w - 1, 30, 1, h - 86));     // 185: right edge
  draw(2, QRect(0, 0, 4, 4));               // 135: corners
  draw(3, QRect(w - 4, 0, 4, 4));           // 153
  draw(4, QRect(0, h - 4, 4, 4));           // 178
  draw(5, QRect(w - 4, h - 4, 4, 4));       // 179
  // Without OpenGL 2.0 a photo is shown flat, stretched over the video area.
  if (m_engine.PhotoShown() && m_engine.GLMajorVersion() < 2 && !m_engine.FlatPhoto().isNull()) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(0, 30, w, h - 85), m_engine.FlatPhoto());
  }
}

void CVideoPlayerDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  LayoutChildren();
}

void CVideoPlayerDlg::moveEvent(QMoveEvent* event) {
  QDialog::moveEvent(event);
  // The floating panel stays docked under the caption bar.
  if (m_float && m_float->isVisible()) PlaceFloatingPanel();
}

void CVideoPlayerDlg::closeEvent(QCloseEvent* event) {
  // A close from the window manager ends the window like the caption's close button.
  event->accept();
  OnMessage(WM_CLOSE_PLAYER, 0, 0);
}

void CVideoPlayerDlg::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton)
    m_chrome.Press(event->position().toPoint(), event->globalPosition().toPoint());
  SendMessage(Handle(), WM_HIDE_PANEL);
}

void CVideoPlayerDlg::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if ((event->buttons() & Qt::LeftButton) && m_chrome.Drag(event->globalPosition().toPoint())) return;
  m_chrome.UpdateCursor(p);
  const int y = p.y();
  if (m_chrome.FullScreen()) {
    if (y < 31 && m_caption) m_caption->show();
    if (y >= height() - 55 && m_bottom) m_bottom->show();
  }
  if (y >= 30 && y <= 60) PostMessage(Handle(), WM_SHOW_PANEL);
  else PostMessage(Handle(), WM_HIDE_PANEL_LATER);
}

void CVideoPlayerDlg::mouseReleaseEvent(QMouseEvent*) { m_chrome.Release(); }

void CVideoPlayerDlg::OnKey(const KeyAction& action) {
  switch (action.command) {
    case KeyCommand::kTogglePlay:
      if (m_engine.State() == kStatePlaying || m_engine.State() == kStatePaused) OnPlayToggle();
      break;
    case KeyCommand::kLeaveFullScreen:
      if (m_chrome.FullScreen()) ToggleFullScreen();
      break;
    case KeyCommand::kTurn:
      m_engine.Navigation().RequestDrag(action.dx, action.dy);
      AfterViewRequest();
      break;
    case KeyCommand::kZoom:
      m_engine.Navigation().RequestZoom(m_engine.Renderer(), action.value);
      AfterViewRequest();
      break;
    case KeyCommand::kViewMode:
      OnViewMode(action.value);
      break;
    case KeyCommand::kDirection:
      OnViewMode(kViewCommandDirection);
      break;
    case KeyCommand::kReset:
      OnViewMode(kViewCommandReset);
      break;
    default:
      break;
  }
}

bool CVideoPlayerDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
    auto* widget = qobject_cast<QWidget*>(watched);
    auto* key = static_cast<QKeyEvent*>(event);
    const bool arrow = key->key() == Qt::Key_Left || key->key() == Qt::Key_Right || key->key() == Qt::Key_Up ||
                       key->key() == Qt::Key_Down;
    // In the playback bar the arrows belong to the bar (frame steps).
    const bool inBar = m_bottom && widget && (widget == m_bottom || m_bottom->isAncestorOf(widget));
    if (widget && widget->window() == this && !(arrow && inBar)) {
      // Handled once, on the press; the shortcut check only needs to be denied.
      if (event->type() == QEvent::ShortcutOverride) {
        if (IsReservedKey(key->key())) return true;
      } else {
        const KeyAction action = KeyActionFor(key->key());
        if (action.command != KeyCommand::kNone) {
          OnKey(action);
          return true;
        }
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace kv
