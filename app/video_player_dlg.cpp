#include "app/video_player_dlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QWindow>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "app/dlg_set_language.h"
#include "app/strings.h"
#include "app/user_folder.h"
#include "app/window_messages.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/pictures.h"
#include "render/opengl_render.h"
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
  if (!IsWindow(engine->m_videoWindow) || !IsWindow(engine->m_mainWindow)) return;
  switch (code) {
    case kPlayerStopped:
      PostMessage(engine->m_mainWindow, WM_PLAYER_EVENT, kPlayerStopped, kStopAtEnd);
      break;
    case kPlayerPaused:
      PostMessage(engine->m_mainWindow, WM_PLAYER_EVENT, kPlayerPaused, 0);
      break;
    case kPlayerPlaying:
      PostMessage(engine->m_mainWindow, WM_PLAYER_EVENT, kPlayerPlaying, static_cast<LPARAM>(extra));
      break;
    case kPlayerPosition:
      PostMessage(engine->m_mainWindow, WM_PLAY_POSITION, 0, static_cast<LPARAM>(value));
      break;
    default:
      break;
  }
}

const char kOpenFilter[] =
    "Files (*.jpg *.bmp *.rm *.rmvb *.flv *.f4v *.avi *.3gp *.mp4 *.wmv *.mpeg *.mpga *.asf *.dat *.mov "
    "*.JPG *.BMP *.MP4 *.MOV);;All Files (*)";

std::string FileNameOf(const std::string& path) {
  const size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

std::string CVideoPlayerDlg::FormatDuration(long long ms) {
  const long long total = ms / 1000;
  const long long h = total / 3600, m = (total / 60) % 60, s = total % 60;
  char text[64];
  std::snprintf(text, sizeof text, h < 10 ? "0%lld" : "%lld", h);
  std::string out = text;
  std::snprintf(text, sizeof text, m < 10 ? ":0%lld" : ":%lld", m);
  out += text;
  std::snprintf(text, sizeof text, s < 10 ? ":0%lld" : ":%lld", s);
  return out + text;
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
    : QDialog(nullptr), m_engine(engineLibraries), m_timers([this](unsigned id) { OnTimer(id); }) {
  m_icon = QIcon(QPixmap::fromImage(LoadPicture(kIconNumber)));
  for (size_t i = 0; i < kSkinImageNumbers.size(); ++i)
    m_skinImages[i] = LoadPicture(kSkinImageNumbers[i]);  // a missing one stays empty
  m_uiFont = QFont(QStringLiteral("新宋体"));
  m_uiFont.setPixelSize(14);
  m_uiFont.setWeight(QFont::Normal);
  m_uiFont.setStyleHint(QFont::SansSerif, QFont::PreferAntialias);
  m_programFolder = ProgramFolder();
  m_nThemeid = 2;
  std::printf("m_nThemeid=%d\n", m_nThemeid);
  std::fflush(stdout);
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
  setWindowTitle(QStringLiteral("VideoPlayer"));
  setFont(m_uiFont);
  setMouseTracking(true);

  m_videoArea = new CVideoControl(this, Handle());
  m_engine.m_videoWindow = m_videoArea->Handle();
  m_engine.m_mainWindow = Handle();
  m_engine.m_videoXWindow = m_videoArea->NativeWindow();
  m_engine.m_eventSink = &EventRelay;
  m_videoArea->hide();

  ApplyTheme();

  m_languageDlg = new CDlgSetLanguage(this, Handle());
  m_languageDlg->resize(240, 140);
  m_languageDlg->Initialise();
  m_languageDlg->move(geometry().center() - m_languageDlg->rect().center());
  m_languageDlg->hide();

  std::srand(static_cast<unsigned>(std::time(nullptr)));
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
}

int CVideoPlayerDlg::Position() {
  std::lock_guard<std::mutex> lock(m_recordMutex);
  return m_position;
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
      std::lock_guard<std::mutex> lock(m_recordMutex);
      const int state = m_engine.m_state;
      if (lParam != 0 && (state == kStatePlaying || state == kStatePaused) && !m_positionFrozen)
        m_position = static_cast<int>(lParam);
      return 0;
    }
    case WM_SET_VOLUME:
      if (m_engine.m_state != kStateNone) m_engine.SetVolume(static_cast<int>(lParam));
      return 0;
    case WM_SEEK:
      if (m_engine.m_state != kStateNone) {
        {
          std::lock_guard<std::mutex> lock(m_recordMutex);
          m_position = static_cast<int>(lParam);
        }
        m_engine.SetPosition(static_cast<double>(lParam) / kPositionScale);
      }
      return 0;
    case WM_NEXT_FRAME:
      m_engine.NextFrame();
      return 0;
    case WM_SET_MUTE:
      if (m_engine.m_state != kStateNone && m_engine.m_player) m_engine.SetMute(wParam != 0);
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
      if (m_engine.m_glMajorVersion < 2) SendMessage(Handle(), WM_PLAYER_EVENT, kPlayerStopped, kStopFromUser);
      OnOpenFileDialog();
      return 0;
    case WM_FULL_SCREEN:
      ToggleFullScreen();
      return 0;
    case WM_CAPTION_ENTER:
      if (m_fullScreen) m_timers.Kill(kTimerHideBars);
      return 0;
    case WM_CAPTION_LEAVE:
    case WM_BAR_LEAVE:
      if (m_fullScreen) m_timers.Set(kTimerHideBars, 3000);
      return 0;
    case WM_OPEN_CONVERTER:
      // The Converter window comes with its own dialog; here the panel closes.
      return 0;
    case WM_TOGGLE_PANEL:
    case WM_SHOW_PANEL:
    case WM_HIDE_PANEL:
      return 0;
    case WM_HIDE_PANEL_LATER:
      m_timers.Set(kTimerHidePanel, 3000);
      return 0;
    case WM_RENDER_VIEW_UPDATED:
      if (!m_firstFrameReported) {
        m_firstFrameReported = true;
        std::printf("first picture drawn %llu ms after start\n",
                    static_cast<unsigned long long>(MillisecondsSinceStart()));
        std::fflush(stdout);
      }
      if (m_engine.m_state == kStatePlaying || m_engine.m_state == kStatePaused) {
        const bool changed = m_engine.ApplyNavigation(m_videoArea->width(), m_videoArea->height());
        // A paused video draws its last picture again while the view changes.
        if (changed && m_engine.m_state == kStatePaused) m_engine.RedrawVideo();
      }
      return 0;
    case WM_VIEW_DRAG: {
      const auto* pair = reinterpret_cast<const float*>(lParam);
      if (pair) m_engine.RequestDrag(pair[0], pair[1]);
      AfterViewRequest();
      return 0;
    }
    case WM_VIEW_FLING: {
      const auto* pair = reinterpret_cast<const float*>(lParam);
      if (pair) m_engine.RequestFling(pair[0], pair[1]);
      AfterViewRequest();
      return 0;
    }
    case WM_VIEW_ZOOM:
      m_engine.RequestZoom(static_cast<int>(lParam));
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
  if (m_engine.m_state == kStatePaused && m_videoArea) {
    if (m_engine.ApplyNavigation(m_videoArea->width(), m_videoArea->height())) m_engine.RedrawVideo();
  }
}

void CVideoPlayerDlg::OnViewMode(int command) {
  COpenglRender* renderer = m_engine.m_renderer;
  if (command >= kViewSphere && command <= kView2D) {
    m_engine.m_nav.viewMode = command;
    if (renderer) {
      renderer->SetViewMode(command);
      if (m_videoArea) m_videoArea->setFocus();
    }
  } else if (command == 8) {
    // Direction: every command turns the picture over, and the flag follows.
    m_upsideDown = !m_upsideDown;
    if (renderer) renderer->SetFlipped(m_upsideDown ? 1 : 0);
  } else if (command == 9) {
    m_engine.RequestViewReset();
  }
  AfterViewRequest();
  if (m_engine.m_state == kStatePaused) m_engine.RedrawVideo();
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

void CVideoPlayerDlg::OpenCurrentFile() {
  if (m_currentFile.empty()) return;
  m_notQualified = false;
  if (IsPhotoFileName(m_currentFile)) m_photo = true;
  const int probe = m_engine.ProbeCalibration(m_photo, m_currentFile);
  if (probe != 0) {
    m_bars.title = FileNameOf(m_currentFile);
    m_notQualified = true;
    if (m_engine.m_state != kStateNone) SendMessage(Handle(), WM_PLAYER_EVENT, kPlayerStopped, kStopFromUser);
    ShowMessageBoxById(Handle(), probe < 0 ? IDS_OUT_OF_MEMORY : IDS_NOT_QUALIFIED_CAMERA, 0, MB_OK);
    return;
  }
  const int opened = m_engine.Open(m_currentFile, m_photo);
  if (opened == CMediaEngine::kOpenEngineMissing) return;  // the engine said why
  if (opened != 1) {
    ShowMessageBoxById(Handle(), IDS_OPENGL2_REQUIRED, 0, MB_OK);
    return;
  }
  if (m_photo) {
    m_timers.Set(kTimerPhoto, 25);
  } else {
    m_engine.Play();
    m_engine.m_eventSink = &EventRelay;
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
  update();
}

void CVideoPlayerDlg::OnPlayToggle() {
  if (m_currentFile.empty()) return;
  switch (m_engine.m_state) {
    case kStatePlaying:
      m_engine.Pause();
      m_bars.playingLook = false;
      break;
    case kStatePaused:
      m_engine.Play();
      m_bars.playingLook = true;
      break;
    case kStateNone:
    case kStateStopped:
      OpenCurrentFile();
      break;
    default:
      break;
  }
}

void CVideoPlayerDlg::OnPlayerEvent(int code, LPARAM value) {
  if (code == kPlayerStopped) {
    {
      std::lock_guard<std::mutex> lock(m_recordMutex);
      m_positionFrozen = true;
      m_position = 0;
    }
    m_bars.playingLook = false;
    m_engine.Stop();
    PostMessage(Handle(), WM_STOP_SCREEN_RECORD);
    m_timers.Kill(kTimerPosition);
    if (m_photo) m_timers.Kill(kTimerPhoto);
    m_bars.position = 0;
    m_bars.timeText = "00:00:00";
    ShowEmptyState();
  } else if (code == kPlayerPaused) {
    m_bars.playingLook = false;
  } else if (code == kPlayerPlaying) {
    {
      std::lock_guard<std::mutex> lock(m_recordMutex);
      m_positionFrozen = false;
    }
    m_bars.playingLook = true;
    if (value > 0) m_bars.durationText = FormatDuration(value);
    update();
  }
}

void CVideoPlayerDlg::ShowEmptyState() {
  if (m_videoArea) m_videoArea->hide();
  m_bars.durationText = "00:00:00";
  m_bars.recordEnabled = false;
  update();
}

void CVideoPlayerDlg::OnOpenFileDialog() {
  const QStringList files =
      QFileDialog::getOpenFileNames(this, QString(), QString(), QString::fromLatin1(kOpenFilter));
  if (files.isEmpty()) return;
  ChooseFile(files.first().toStdString());  // only the first chosen file is used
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
      update(0, height() - 55, width(), 55);
      break;
    }
    case kTimerHideBars:
      m_timers.Kill(kTimerHideBars);
      break;
    case kTimerHidePanel:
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
  const long long drawn = m_engine.m_renderer ? m_engine.m_renderer->FramesDrawn() : 0;
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  const double cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                     (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  std::printf("playback: %d s, pictures decoded %d, drawn %lld, lost %d, process CPU %.2f s\n", m_statsAfter,
              decoded, drawn, lost, cpu);
  std::fflush(stdout);
}

void CVideoPlayerDlg::ToggleFullScreen() {
  if (!m_fullScreen) {
    showFullScreen();
    m_fullScreen = true;
    m_bars.fullScreenLook = true;
    m_timers.Set(kTimerHideBars, 3000);
  } else {
    showNormal();
    m_fullScreen = false;
    m_bars.fullScreenLook = false;
    m_timers.Kill(kTimerHideBars);
  }
  if (m_videoArea) m_videoArea->setFocus();
}

// ---- Capture ----

void CVideoPlayerDlg::TakeScreenshot() {
  const int state = m_engine.m_state;
  if (state != kStatePlaying && state != kStatePaused && !m_engine.m_photoMode) return;
  const QDateTime now = QDateTime::currentDateTime();
  const QDate d = now.date();
  const QTime t = now.time();
  m_screenshotPath = m_userFolder + ScreenshotName(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
  if (m_engine.m_renderer && m_engine.m_glMajorVersion >= 2) {
    m_engine.m_renderer->RequestSnapshot(m_screenshotPath);
    // A paused video takes its picture at once rather than at the next view change.
    if (state == kStatePaused) m_engine.RedrawVideo();
  }
}

void CVideoPlayerDlg::StartScreenRecord() {
  const int state = m_engine.m_state;
  if (state != kStatePlaying && state != kStatePaused && !m_engine.m_photoMode) return;
  const QDateTime now = QDateTime::currentDateTime();
  const QDate d = now.date();
  const QTime t = now.time();
  m_recordPath = m_userFolder + RecordName(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
  const long long time = m_engine.GetTime();
  bool recording = false;
  if (m_engine.m_renderer && m_engine.m_glMajorVersion >= 2)
    recording = m_engine.m_renderer->StartRecording(m_currentFile, m_recordPath, time) == 0;
  m_bars.recording = recording;
}

void CVideoPlayerDlg::StopScreenRecord() {
  if (m_engine.m_renderer && m_engine.m_glMajorVersion >= 2) m_engine.m_renderer->StopRecording();
  m_bars.recording = false;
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
  if (m_engine.m_photoMode && m_engine.m_glMajorVersion < 2 && !m_engine.m_photoBitmap.isNull()) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(0, 30, w, h - 85), m_engine.m_photoBitmap);
  }
  painter.setPen(QColor(0xC8, 0xC8, 0xC8));
  painter.setFont(m_uiFont);
  const QString title = m_bars.title.empty() ? QStringLiteral("Kavoro 360 Player") : QString::fromStdString(m_bars.title);
  painter.drawText(QRect(12, 0, w - 24, 30), Qt::AlignVCenter | Qt::AlignLeft, title);
  painter.drawText(QRect(12, h - 55, w - 24, 55), Qt::AlignVCenter | Qt::AlignRight,
                   QString::fromStdString(m_bars.timeText + " / " + m_bars.durationText));
}

void CVideoPlayerDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  LayoutChildren();
}

void CVideoPlayerDlg::moveEvent(QMoveEvent* event) { QDialog::moveEvent(event); }

void CVideoPlayerDlg::closeEvent(QCloseEvent* event) {
  // A close from the window manager ends the window like the caption's close button.
  event->accept();
  OnMessage(WM_CLOSE_PLAYER, 0, 0);
}

int CVideoPlayerDlg::EdgesAt(const QPoint& p) const {
  if (m_fullScreen) return 0;
  int edges = 0;
  if (p.x() < kBorder) edges |= Qt::LeftEdge;
  if (p.x() >= width() - kBorder) edges |= Qt::RightEdge;
  if (p.y() < kBorder) edges |= Qt::TopEdge;
  if (p.y() >= height() - kBorder) edges |= Qt::BottomEdge;
  return edges;
}

void CVideoPlayerDlg::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    m_resizeEdges = EdgesAt(event->position().toPoint());
    m_resizeStart = event->globalPosition().toPoint();
    m_resizeGeometry = geometry();
  }
  SendMessage(Handle(), WM_HIDE_PANEL);
}

void CVideoPlayerDlg::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (m_resizeEdges && (event->buttons() & Qt::LeftButton)) {
    // Resizing by the border: the window follows the pointer, never below its minimum.
    const QPoint delta = event->globalPosition().toPoint() - m_resizeStart;
    QRect g = m_resizeGeometry;
    if (m_resizeEdges & Qt::LeftEdge) g.setLeft(std::min(g.left() + delta.x(), g.right() - kMinWidth + 1));
    if (m_resizeEdges & Qt::RightEdge) g.setRight(std::max(g.right() + delta.x(), g.left() + kMinWidth - 1));
    if (m_resizeEdges & Qt::TopEdge) g.setTop(std::min(g.top() + delta.y(), g.bottom() - kMinHeight + 1));
    if (m_resizeEdges & Qt::BottomEdge) g.setBottom(std::max(g.bottom() + delta.y(), g.top() + kMinHeight - 1));
    setGeometry(g);
    return;
  }
  const int edges = EdgesAt(p);
  const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge), vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
  if (horizontal && vertical) {
    const bool main = (edges == (Qt::LeftEdge | Qt::TopEdge)) || (edges == (Qt::RightEdge | Qt::BottomEdge));
    setCursor(main ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
  } else if (horizontal) {
    setCursor(Qt::SizeHorCursor);
  } else if (vertical) {
    setCursor(Qt::SizeVerCursor);
  } else {
    unsetCursor();
  }
  const int y = p.y();
  if (y >= 30 && y <= 60) PostMessage(Handle(), WM_SHOW_PANEL);
  else PostMessage(Handle(), WM_HIDE_PANEL_LATER);
}

void CVideoPlayerDlg::mouseReleaseEvent(QMouseEvent*) { m_resizeEdges = 0; }

bool CVideoPlayerDlg::HandleKey(int key) {
  switch (key) {
    case Qt::Key_Space:
      if (m_engine.m_state == kStatePlaying || m_engine.m_state == kStatePaused) OnPlayToggle();
      return true;
    case Qt::Key_Escape:
      if (m_fullScreen) ToggleFullScreen();
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down: {
      // One press turns the view as a short drag would.
      const float step = 40;
      const float dx = key == Qt::Key_Left ? -step : key == Qt::Key_Right ? step : 0;
      const float dy = key == Qt::Key_Up ? -step : key == Qt::Key_Down ? step : 0;
      m_engine.RequestDrag(dx, dy);
      AfterViewRequest();
      return true;
    }
    case Qt::Key_Plus:
    case Qt::Key_Equal:
    case Qt::Key_Minus:
      m_engine.RequestZoom(key == Qt::Key_Minus ? 1 : -1);
      AfterViewRequest();
      return true;
    case Qt::Key_1: case Qt::Key_2: case Qt::Key_3: case Qt::Key_4:
    case Qt::Key_5: case Qt::Key_6: case Qt::Key_7:
      // The number keys pick the view modes in the order of their buttons.
      OnViewMode(key - Qt::Key_1);
      return true;
    case Qt::Key_D:
      OnViewMode(8);
      return true;
    case Qt::Key_R:
      OnViewMode(9);
      return true;
    default:
      return false;
  }
}

bool CVideoPlayerDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && widget->window() == this) {
      auto* key = static_cast<QKeyEvent*>(event);
      // Handled once, on the press; the shortcut check only needs to be denied.
      if (event->type() == QEvent::ShortcutOverride) {
        switch (key->key()) {
          case Qt::Key_Escape: case Qt::Key_Return: case Qt::Key_Enter: case Qt::Key_Space:
          case Qt::Key_Left: case Qt::Key_Right: case Qt::Key_Up: case Qt::Key_Down:
          case Qt::Key_Plus: case Qt::Key_Equal: case Qt::Key_Minus:
            return true;
          default:
            break;
        }
      } else if (HandleKey(key->key())) {
        return true;
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace kv
