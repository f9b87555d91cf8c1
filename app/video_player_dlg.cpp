/*
 * Runs the main window. It builds the video area, caption bar, playback bar, floating panel and
 * language dialog, paints the skin behind them, and turns the numbered messages they send into
 * actions on the media engine, the capture control and the view. Engine events reach it through
 * EventRelay as posted messages, so stops, pauses, plays and positions are handled on the window's
 * own queue by OnPlayerEvent and the position case of OnMessage. Timers poll the position, hide
 * the bars in full screen, drive photo navigation and end a timed statistics run. Bar state
 * gathered in m_bars reaches the children through PublishBars, and m_position is read and written
 * under m_recordMutex. OnInitDialog must run after construction before any message is handled,
 * since the child pointers stay null until then.
 */
#include "app/video_player_dlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "app/capture_control.h"
#include "app/dlg_set_language.h"
#include "app/strings.h"
#include "app/user_folder.h"
#include "app/window_messages.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/pictures.h"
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

// Timer ids given to m_timers; OnTimer switches on them to decide what each expiry does.
constexpr unsigned kTimerPosition = 2;
constexpr unsigned kTimerHideBars = 3;
constexpr unsigned kTimerHidePanel = 4;
constexpr unsigned kTimerPhoto = 5;
constexpr unsigned kTimerStats = 100;

// Messages of the bars that the player handles beyond the view and playback ones.
constexpr unsigned kMsgPalette = 1244;
constexpr unsigned kMsgFlipper = 1246;
constexpr unsigned kMsgLoop = 1251;
constexpr unsigned kMsgRewind = 1254;

// The engine's events, relayed as posted messages to the main window; only while
// both the video area and the main window still exist.
void EventRelay(CMediaEngine* engine, int code, long long value, long long extra) {
  // An event that arrives after either window is gone is dropped rather than posted.
  if (!IsWindow(engine->m_videoWindow) || !IsWindow(engine->m_mainWindow)) return;
  switch (code) {
    case kPlayerStopped:
      // Every stop the engine reports is marked as reaching the end, which is what lets
      // OnPlayerEvent restart a looping player; stops this window starts itself carry
      // kStopFromUser instead.
      PostMessage(engine->m_mainWindow, WM_PLAYER_EVENT, kPlayerStopped, kStopAtEnd);
      break;
    case kPlayerPaused:
      PostMessage(engine->m_mainWindow, WM_PLAYER_EVENT, kPlayerPaused, 0);
      break;
    case kPlayerPlaying:
      // The extra value is passed on as is; OnPlayerEvent reads a positive one as the duration in
      // milliseconds.
      PostMessage(engine->m_mainWindow, WM_PLAYER_EVENT, kPlayerPlaying, static_cast<LPARAM>(extra));
      break;
    case kPlayerPosition:
      // Position reports carry only the value; the handler keeps it only when it is non-zero and
      // playback is running or paused and not frozen.
      PostMessage(engine->m_mainWindow, WM_PLAY_POSITION, 0, static_cast<LPARAM>(value));
      break;
    default:
      break;
  }
}

// The open dialog's filter; the part after ";;" is a second choice that shows every file.
const char kOpenFilter[] =
    "Files (*.jpg *.bmp *.rm *.rmvb *.flv *.f4v *.avi *.3gp *.mp4 *.wmv *.mpeg *.mpga *.asf *.dat *.mov "
    "*.JPG *.BMP *.MP4 *.MOV);;All Files (*)";

// The part after the last '/', or the whole path when it has none: "/a/b.mp4" gives "b.mp4", and a
// path ending in '/' gives "".
std::string FileNameOf(const std::string& path) {
  const size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

std::string CVideoPlayerDlg::FormatDuration(long long ms) { return FormatHms(ms); }

std::string CVideoPlayerDlg::ScreenshotName(int year, int month, int day, int hour, int minute, int second) {
  return CaptureControl::ScreenshotName(year, month, day, hour, minute, second);
}

std::string CVideoPlayerDlg::RecordName(int year, int month, int day, int hour, int minute, int second) {
  return CaptureControl::RecordName(year, month, day, hour, minute, second);
}

const std::string& CVideoPlayerDlg::ScreenshotPath() const { return m_capture->ScreenshotPath(); }
const std::string& CVideoPlayerDlg::RecordPath() const { return m_capture->RecordPath(); }

CVideoPlayerDlg::CVideoPlayerDlg(const EngineLibraryNames& engineLibraries)
    : QDialog(nullptr), m_engine(engineLibraries), m_timers([this](unsigned id) { OnTimer(id); }) {
  m_icon = QIcon(QPixmap::fromImage(LoadPicture(kIconNumber)));
  // Each image is stored at the index of its number in kSkinImageNumbers, which is the index
  // paintEvent draws by.
  for (size_t i = 0; i < kSkinImageNumbers.size(); ++i)
    m_skinImages[i] = LoadPicture(kSkinImageNumbers[i]);  // a missing one stays empty
  m_uiFont = QFont(QStringLiteral("新宋体"));
  m_uiFont.setPixelSize(14);
  m_uiFont.setWeight(QFont::Normal);
  m_uiFont.setStyleHint(QFont::SansSerif, QFont::PreferAntialias);
  m_programFolder = ProgramFolder();
  CaptureControl::InstallRecordingPipeline();
  // The capture control reports recording changes through this callback, which stores the state in
  // m_bars and republishes the bars so the caption, playback bar and panel follow it.
  m_capture = std::make_unique<CaptureControl>(m_engine, Handle(), [this](bool recording) {
    m_bars.recording = recording;
    PublishBars();
  });
  m_nThemeid = 2;
  // The theme id is printed to standard output on every start.
  std::printf("m_nThemeid=%d\n", m_nThemeid);
  std::fflush(stdout);
}

CVideoPlayerDlg::~CVideoPlayerDlg() {
  CloseMessages();
  // The application-wide key filter installed by OnInitDialog is removed so it is never called on
  // this window once it is destroyed.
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

  // The engine gets the video area's and main window's handles before any file opens; EventRelay
  // checks both and posts to m_mainWindow.
  m_videoArea = new CVideoControl(this, Handle());
  m_engine.m_videoWindow = m_videoArea->Handle();
  m_engine.m_mainWindow = Handle();
  m_engine.m_videoXWindow = m_videoArea->NativeWindow();
  m_engine.m_eventSink = &EventRelay;
  // Hidden until a file opens; ShowEmptyState hides it again when playback stops.
  m_videoArea->hide();

  // The LayoutChildren call inside ApplyTheme does nothing yet, because m_initialised is still
  // false; the real layout runs once every child exists, below.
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
  // Moving by the difference of the two centres puts the 240 x 140 dialog's centre on the main
  // window's centre.
  m_languageDlg->move(geometry().center() - m_languageDlg->rect().center());
  m_languageDlg->hide();

  std::srand(static_cast<unsigned>(std::time(nullptr)));
  // Set only after every child exists, since LayoutChildren returns early until then.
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
  // At the minimum 1024 x 597 size the video area starts at y 30 and is 1024 x 512, the caption is
  // 1022 x 30 and inset one pixel, and the playback bar starts at y 541 and is 55 high, which
  // leaves the outer pixel row for the frame.
  if (m_videoArea) m_videoArea->setGeometry(0, 30, w, h - 85);
  if (m_caption) m_caption->setGeometry(1, 1, w - 2, 30);
  if (m_bottom) m_bottom->setGeometry(1, h - 56, w - 2, 55);
  // The panel is placed in screen coordinates, so it is moved along only while it is shown.
  if (m_float && m_float->isVisible()) PlaceFloatingPanel();
}

void CVideoPlayerDlg::PlaceFloatingPanel() {
  const QPoint topLeft = mapToGlobal(QPoint(0, 0));
  // The geometry comes from mapToGlobal, so it is in screen coordinates: 29 pixels below the
  // window's top-left corner, the full window width and 30 pixels high; the panel follows the
  // window only when moveEvent or LayoutChildren calls this again.
  m_float->setGeometry(topLeft.x(), topLeft.y() + 29, width(), 30);
  m_float->Layout();
  m_float->update();
}

void CVideoPlayerDlg::ShowFloatingPanel() {
  if (!m_float || !m_caption || !m_caption->isVisible() || m_float->isVisible()) return;
  PlaceFloatingPanel();
  // The panel is placed even when it then stays hidden: with nothing open, or after a refused
  // file, it is not shown.
  const bool somethingOpen = m_engine.m_player != nullptr || m_engine.m_photoMode;
  if (m_notQualified || !somethingOpen) return;
  m_float->show();
  // Showing the panel cancels a hide scheduled by WM_HIDE_PANEL_LATER.
  m_timers.Kill(kTimerHidePanel);
}

void CVideoPlayerDlg::HideFloatingPanel() {
  if (m_float && m_float->isVisible()) m_float->hide();
}

void CVideoPlayerDlg::PublishBars() {
  if (m_caption) {
    m_caption->SetRecording(m_bars.recording);
    m_caption->SetTitle(QString::fromStdString(m_bars.title));
    m_caption->SetMaximisedState(m_fullScreen ? 0 : 1);
    const int type = m_engine.m_calibrationType;
    // Calibration types other than 1 and 2 become layout 0.
    const int layout = type == 1 ? 1 : type == 2 ? 2 : 0;
    m_caption->SetSourceLayout(layout, m_engine.m_pictureWidth, m_engine.m_pictureHeight);
  }
  if (m_bottom) {
    m_bottom->SetPlayingLook(m_bars.playingLook);
    // The slider value is divided by kPositionScale to give a fraction of the duration, and the
    // engine's time is passed along with it.
    m_bottom->SetTime(static_cast<double>(m_bars.position) / kPositionScale, m_engine.GetTime());
    m_bottom->SetLength(QString::fromStdString(m_bars.durationText));
    // Seeking is disabled while a recording runs.
    m_bottom->EnableSeek(!m_bars.recording);
  }
  if (m_float) {
    // The record button stays enabled while a recording runs, even after ShowEmptyState has
    // cleared recordEnabled.
    m_float->EnableRecord(m_bars.recordEnabled || m_bars.recording);
    // The panel's recording look is changed only when it differs.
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
      // Every child widget repaints with the chosen colour, and the panel is repainted as well.
      for (QWidget* w : findChildren<QWidget*>()) w->update();
      if (m_float) m_float->update();
    });
  }
  // The menu opens at the pointer's screen position.
  menu.exec(QCursor::pos());
}

int CVideoPlayerDlg::Position() {
  // Every writer of m_position takes this same lock: the position and seek messages and the stop
  // event.
  std::lock_guard<std::mutex> lock(m_recordMutex);
  return m_position;
}

// ---- Messages ----

LRESULT CVideoPlayerDlg::OnMessage(unsigned msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_TAKE_SCREENSHOT:
      m_capture->TakeScreenshot(m_userFolder);
      return 0;
    case WM_START_SCREEN_RECORD:
      // The recording is started with the current file's path.
      m_capture->StartScreenRecord(m_userFolder, m_currentFile);
      return 0;
    case WM_STOP_SCREEN_RECORD:
      m_capture->StopScreenRecord();
      return 0;
    case WM_SNAPSHOT_SAVED:
      m_capture->OnSnapshotSaved();
      return 0;
    case WM_RECORD_STOPPED:
      m_capture->OnRecordStopped(wParam);
      return 0;
    case WM_PLAY_TOGGLE:
      OnPlayToggle();
      return 0;
    case WM_PLAY_POSITION: {
      std::lock_guard<std::mutex> lock(m_recordMutex);
      const int state = m_engine.m_state;
      // Zero positions are ignored, as are reports while stopped or while a stop has frozen the
      // position until the next play event, so a relay message that arrives late cannot move the
      // position off the zero a stop set.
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
          // The stored position changes at once, so the next position timer tick shows the place
          // sought before the engine reports it.
          m_position = static_cast<int>(lParam);
        }
        // The engine is given a fraction of the duration: the slider value divided by
        // kPositionScale.
        m_engine.SetPosition(static_cast<double>(lParam) / kPositionScale);
      }
      return 0;
    case WM_NEXT_FRAME:
      m_engine.NextFrame();
      return 0;
    case WM_SET_MUTE:
      // Muting needs a loaded player as well as a state other than none.
      if (m_engine.m_state != kStateNone && m_engine.m_player) m_engine.SetMute(wParam != 0);
      return 0;
    case WM_PLAYER_EVENT:
      OnPlayerEvent(static_cast<int>(wParam), lParam);
      return 0;
    case WM_CLOSE_PLAYER:
      // A running recording is finished before the window goes, not left to a posted stop.
      if (m_capture->Recording()) m_capture->StopScreenRecord();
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
      // Below OpenGL 2, whatever plays is stopped as a user stop before the open dialog appears.
      if (m_engine.m_glMajorVersion < 2) SendMessage(Handle(), WM_PLAYER_EVENT, kPlayerStopped, kStopFromUser);
      OnOpenFileDialog();
      return 0;
    case WM_FULL_SCREEN:
      ToggleFullScreen();
      return 0;
    case WM_CAPTION_ENTER:
      // Entering the caption in full screen shows it and cancels the pending hide; leaving the
      // caption or the bar starts a new 3-second hide.
      if (m_fullScreen) {
        if (m_caption) m_caption->show();
        m_timers.Kill(kTimerHideBars);
      }
      return 0;
    case WM_CAPTION_LEAVE:
    case WM_BAR_LEAVE:
      if (m_fullScreen) m_timers.Set(kTimerHideBars, 3000);
      return 0;
    case WM_OPEN_CONVERTER:
      // The Converter window comes with its own dialog; here the panel closes.
      HideFloatingPanel();
      return 0;
    case WM_TOGGLE_PANEL:
      // Unlike WM_SHOW_PANEL, this shows the panel without checking that a file is open, that the
      // file was accepted or that the caption is visible.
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
      // A hide is scheduled only while the panel is up; ShowFloatingPanel cancels it.
      if (m_float && m_float->isVisible()) m_timers.Set(kTimerHidePanel, 3000);
      return 0;
    case kMsgPalette:
      OnPalette();
      return 0;
    case kMsgFlipper:
      // Sends the same flip command as the D key.
      OnViewMode(8);
      return 0;
    case kMsgLoop:
      // The flag is read only when a stop reaches the end of the media.
      m_loop = !m_loop;
      return 0;
    case kMsgRewind:
      if (m_engine.m_state != kStateNone) m_engine.SetPosition(0.0);
      return 0;
    case WM_RENDER_VIEW_UPDATED:
      if (!m_firstFrameReported) {
        m_firstFrameReported = true;
        std::printf("first picture drawn %llu ms after start\n",
                    static_cast<unsigned long long>(MillisecondsSinceStart()));
        std::fflush(stdout);
      }
      if (m_engine.m_state == kStatePlaying || m_engine.m_state == kStatePaused) {
        // Each drawn picture carries any pending view change; ApplyNavigation is given the video
        // area's size and answers whether the view changed.
        const bool changed = m_engine.ApplyNavigation(m_videoArea->width(), m_videoArea->height());
        // A paused video draws its last picture again while the view changes.
        if (changed && m_engine.m_state == kStatePaused) m_engine.RedrawVideo();
      }
      return 0;
    case WM_VIEW_DRAG: {
      // lParam points at two floats, the horizontal and the vertical amount; with a null pointer
      // nothing is requested, but a paused view is still brought up to date.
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
      // Whatever plays is stopped as a user stop before the dropped file is chosen.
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
  // Commands from kViewSphere to kView2D choose a view mode, 8 flips and 9 resets; any other value
  // only brings the view up to date.
  if (command >= kViewSphere && command <= kView2D) {
    m_engine.m_nav.viewMode = command;
    if (renderer) {
      renderer->SetViewMode(command);
      if (m_videoArea) m_videoArea->setFocus();
    }
  } else if (command == 8) {
    // Direction: every command turns the picture over, and the flag follows.
    m_upsideDown = !m_upsideDown;
    // Each flip command turns the picture over again, so two commands restore it.
    if (renderer) renderer->SetFlipped(m_upsideDown ? 1 : 0);
  } else if (command == 9) {
    m_engine.RequestViewReset();
  }
  AfterViewRequest();
  // A paused video redraws here even when AfterViewRequest has just done so, because a flip or
  // mode change need not make ApplyNavigation report a change.
  if (m_engine.m_state == kStatePaused) m_engine.RedrawVideo();
}

// ---- Playback ----

void CVideoPlayerDlg::ChooseFile(const std::string& path) {
  m_currentFile = path;
  // A photo's timer is killed before the flag is set from the new name, so it never carries over
  // to the next file.
  if (m_photo) {
    m_photo = false;
    m_timers.Kill(kTimerPhoto);
  }
  // Choosing a file does not open it; OpenCurrentFile or a play toggle does that.
  m_photo = IsPhotoFileName(path);
}

void CVideoPlayerDlg::OpenCurrentFile() {
  if (m_currentFile.empty()) return;
  m_notQualified = false;
  // The flag is only ever raised here; ChooseFile is where it is cleared.
  if (IsPhotoFileName(m_currentFile)) m_photo = true;
  const int probe = m_engine.ProbeCalibration(m_photo, m_currentFile);
  // A non-zero probe refuses the file: a negative one reports lack of memory, a positive one an
  // unsupported camera, and the caption still shows the file's name.
  if (probe != 0) {
    m_bars.title = FileNameOf(m_currentFile);
    PublishBars();
    // m_notQualified keeps ShowFloatingPanel from showing the panel.
    m_notQualified = true;
    if (m_engine.m_state != kStateNone) SendMessage(Handle(), WM_PLAYER_EVENT, kPlayerStopped, kStopFromUser);
    ShowMessageBoxById(Handle(), probe < 0 ? IDS_OUT_OF_MEMORY : IDS_NOT_QUALIFIED_CAMERA, 0, MB_OK);
    return;
  }
  const int opened = m_engine.Open(m_currentFile, m_photo);
  if (opened == CMediaEngine::kOpenEngineMissing) return;  // the engine said why
  // Any result other than 1 is reported as needing OpenGL 2.
  if (opened != 1) {
    ShowMessageBoxById(Handle(), IDS_OPENGL2_REQUIRED, 0, MB_OK);
    return;
  }
  if (m_photo) {
    // A photo has no playback: a 25 ms timer applies navigation instead of polling a position.
    m_timers.Set(kTimerPhoto, 25);
  } else {
    m_engine.Play();
    m_engine.m_eventSink = &EventRelay;
    m_timers.Set(kTimerPosition, 500);
    // With --stats-after 5 the stats timer fires after 5000 ms, prints the figures and closes the
    // window.
    if (m_statsAfter > 0) m_timers.Set(kTimerStats, static_cast<unsigned>(m_statsAfter) * 1000);
  }
  if (m_videoArea) {
    m_videoArea->show();
    m_videoArea->setFocus();
  }
  m_bars.title = FileNameOf(m_currentFile);
  m_bars.playingLook = true;
  m_bars.recordEnabled = true;
  // The panel starts afresh for each file opened.
  if (m_float) m_float->Reset();
  PublishBars();
}

void CVideoPlayerDlg::OnPlayToggle() {
  // With no file chosen the toggle does nothing; when the engine is stopped or has nothing, it
  // reopens the file, which is how a loop restart and a dropped file start playing.
  if (m_currentFile.empty()) return;
  switch (m_engine.m_state) {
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

void CVideoPlayerDlg::OnPlayerEvent(int code, LPARAM value) {
  if (code == kPlayerStopped) {
    // At the end of the media a looping player starts the file again.
    const bool restart = m_loop && value == kStopAtEnd;
    {
      std::lock_guard<std::mutex> lock(m_recordMutex);
      // The position stays frozen until the next play event, so late position messages cannot move
      // it off zero.
      m_positionFrozen = true;
      m_position = 0;
    }
    m_bars.playingLook = false;
    // The engine is stopped here also when it was the engine that reported the stop.
    m_engine.Stop();
    // Any running screen recording is stopped through a posted message.
    PostMessage(Handle(), WM_STOP_SCREEN_RECORD);
    m_timers.Kill(kTimerPosition);
    if (m_photo) m_timers.Kill(kTimerPhoto);
    m_bars.position = 0;
    m_bars.timeText = "00:00:00";
    if (m_bottom) m_bottom->ResetSlider();
    ShowEmptyState();
    if (m_float) m_float->Reset();
    // The restart is posted, so it runs after this stop has finished; OnPlayToggle then reopens
    // the file because the engine is no longer playing or paused.
    if (restart) PostMessage(Handle(), WM_PLAY_TOGGLE);
  } else if (code == kPlayerPaused) {
    m_bars.playingLook = false;
    PublishBars();
  } else if (code == kPlayerPlaying) {
    {
      std::lock_guard<std::mutex> lock(m_recordMutex);
      m_positionFrozen = false;
    }
    m_bars.playingLook = true;
    // A positive value is the duration in milliseconds: 3723000 would be shown as 01:02:03.
    if (value > 0) m_bars.durationText = FormatDuration(value);
    PublishBars();
  }
}

void CVideoPlayerDlg::ShowEmptyState() {
  if (m_videoArea) m_videoArea->hide();
  m_bars.durationText = "00:00:00";
  // The record button is disabled until a file opens, unless a recording still runs.
  m_bars.recordEnabled = false;
  PublishBars();
}

void CVideoPlayerDlg::OnOpenFileDialog() {
  const QStringList files =
      QFileDialog::getOpenFileNames(this, QString(), QString(), QString::fromLatin1(kOpenFilter));
  // A cancelled dialog leaves the current file and playback as they were.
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
    // Posted, so playback starts after this handler returns; the stop was already sent by
    // WM_OPEN_DROPPED.
    PostMessage(Handle(), WM_PLAY_TOGGLE);
  }
  // This function takes ownership of the handle: it is deleted even when it held no path.
  delete handle;
}

void CVideoPlayerDlg::OnTimer(unsigned id) {
  switch (id) {
    case kTimerPosition: {
      // Position() takes the mutex; the slider gets the stored fraction and the engine's own time.
      m_bars.position = Position();
      m_bars.timeText = FormatDuration(m_engine.GetTime());
      if (m_bottom) m_bottom->SetTime(static_cast<double>(m_bars.position) / kPositionScale, m_engine.GetTime());
      break;
    }
    case kTimerHideBars:
      // While the panel is visible the bars stay and the timer keeps firing, so they are hidden on
      // a later tick once the panel has gone.
      if (!(m_float && m_float->isVisible())) {
        if (m_caption) m_caption->hide();
        if (m_bottom) m_bottom->hide();
        m_timers.Kill(kTimerHideBars);
      }
      break;
    case kTimerHidePanel:
      if (m_fullScreen) {
        // A caption still under the pointer stays shown.
        if (m_caption && !m_caption->Hovering()) m_caption->hide();
        if (m_bottom) m_bottom->hide();
      }
      HideFloatingPanel();
      m_timers.Kill(kTimerHidePanel);
      break;
    case kTimerPhoto:
      // Brings a shown photo's view up to date every 25 ms, since no playback draws new pictures
      // for it.
      if (m_videoArea) m_engine.ApplyNavigation(m_videoArea->width(), m_videoArea->height());
      break;
    case kTimerStats:
      // Killed first so the statistics print only once; the close is posted after printing.
      m_timers.Kill(kTimerStats);
      PrintStats();
      PostMessage(Handle(), WM_CLOSE_PLAYER);
      break;
    default:
      break;
  }
}

void CVideoPlayerDlg::PrintStats() {
  // The counts start at -1 and are printed as they are if PlaybackStats leaves them unset; the
  // drawn count is 0 without a renderer.
  int decoded = -1, lost = -1;
  m_engine.PlaybackStats(&decoded, &lost);
  const long long drawn = m_engine.m_renderer ? m_engine.m_renderer->FramesDrawn() : 0;
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  // The process's user and system CPU time: 1 s and 500000 µs of user time with 0 s and 250000 µs
  // of system time give 1.75 s.
  const double cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                     (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  // The playback length printed is the requested --stats-after value, not a measured time.
  std::printf("playback: %d s, pictures decoded %d, drawn %lld, lost %d, process CPU %.2f s\n", m_statsAfter,
              decoded, drawn, lost, cpu);
  std::fflush(stdout);
}

void CVideoPlayerDlg::ToggleFullScreen() {
  if (!m_fullScreen) {
    // The normal geometry is saved before showFullScreen changes it, so leaving full screen can
    // restore it.
    m_normalGeometry = geometry();
    showFullScreen();
    // Without a window manager to honour the request, the window covers the screen itself.
    if (QScreen* s = screen()) setGeometry(s->geometry());
    m_fullScreen = true;
    m_bars.fullScreenLook = true;
    // In full screen the bars hide 3 seconds after entering unless the pointer brings them back.
    m_timers.Set(kTimerHideBars, 3000);
  } else {
    showNormal();
    if (m_normalGeometry.isValid()) setGeometry(m_normalGeometry);
    m_fullScreen = false;
    m_bars.fullScreenLook = false;
    m_timers.Kill(kTimerHideBars);
    if (m_caption) m_caption->show();
    if (m_bottom) m_bottom->show();
  }
  PublishBars();
  // Focus returns to the video area after each switch.
  if (m_videoArea) m_videoArea->setFocus();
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
    // Indices follow kSkinImageNumbers; an image that failed to load is skipped and leaves the
    // gradient showing.
    const QImage& image = m_skinImages[static_cast<size_t>(index)];
    if (!image.isNull()) painter.drawImage(target, image);
  };
  draw(0, QRect(0, 0, w, 30));              // 158: caption background
  draw(12, QRect(0, h - 55, w, 55));        // 314: playback bar background
  draw(9, QRect(0, 30, w, 1));              // 189: line under the caption
  draw(10, QRect(0, h - 56, w, 1));         // 188: line above the playback bar
  // The side edges span h - 86 rows from y 30, ending at the line above the playback bar at h -
  // 56.
  draw(8, QRect(0, 30, 1, h - 86));         // 184: left edge
  draw(7, QRect(w - 1, 30, 1, h - 86));     // 185: right edge
  draw(2, QRect(0, 0, 4, 4));               // 135: corners
  draw(3, QRect(w - 4, 0, 4, 4));           // 153
  draw(4, QRect(0, h - 4, 4, 4));           // 178
  draw(5, QRect(w - 4, h - 4, 4, 4));       // 179
  // Without OpenGL 2.0 a photo is shown flat, stretched over the video area.
  if (m_engine.m_photoMode && m_engine.m_glMajorVersion < 2 && !m_engine.m_photoBitmap.isNull()) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The photo fills the video area's rectangle: from y 30, the full width and h - 85 high.
    painter.drawImage(QRect(0, 30, w, h - 85), m_engine.m_photoBitmap);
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
  // Handled like the caption's close button, so a running recording is stopped before the dialog
  // ends.
  OnMessage(WM_CLOSE_PLAYER, 0, 0);
}

int CVideoPlayerDlg::EdgesAt(const QPoint& p) const {
  if (m_fullScreen) return 0;
  int edges = 0;
  // A point within kBorder pixels of a side counts for that side: at (2, 2) in a normal window
  // both left and top match, which makes a corner.
  if (p.x() < kBorder) edges |= Qt::LeftEdge;
  if (p.x() >= width() - kBorder) edges |= Qt::RightEdge;
  if (p.y() < kBorder) edges |= Qt::TopEdge;
  if (p.y() >= height() - kBorder) edges |= Qt::BottomEdge;
  return edges;
}

void CVideoPlayerDlg::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // The edges are saved at the press; a press away from the border gives 0, which mouseMoveEvent
    // treats as no resize.
    m_resizeEdges = EdgesAt(event->position().toPoint());
    m_resizeStart = event->globalPosition().toPoint();
    m_resizeGeometry = geometry();
  }
  // Every press on the main window itself hides the floating panel.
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
    // The top edge stops where the height would fall below kMinHeight: with bottom at 596 and a
    // minimum of 597, top can go no further than 0.
    if (m_resizeEdges & Qt::TopEdge) g.setTop(std::min(g.top() + delta.y(), g.bottom() - kMinHeight + 1));
    if (m_resizeEdges & Qt::BottomEdge) g.setBottom(std::max(g.bottom() + delta.y(), g.top() + kMinHeight - 1));
    setGeometry(g);
    // No cursor or bar updates happen while a resize runs.
    return;
  }
  const int edges = EdgesAt(p);
  const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge), vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
  if (horizontal && vertical) {
    // Top-left and bottom-right share the falling diagonal shape; the other corners get the rising
    // one.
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
  if (m_fullScreen) {
    // In full screen the bars return when the pointer nears them: the top 31 rows bring the
    // caption and the bottom 55 rows bring the playback bar.
    if (y < 31 && m_caption) m_caption->show();
    if (y >= height() - 55 && m_bottom) m_bottom->show();
  }
  // The band just under the caption, from y 30 to 60, asks for the panel; any other move schedules
  // its hide, because mouse tracking reports moves with no button held.
  if (y >= 30 && y <= 60) PostMessage(Handle(), WM_SHOW_PANEL);
  else PostMessage(Handle(), WM_HIDE_PANEL_LATER);
}

void CVideoPlayerDlg::mouseReleaseEvent(QMouseEvent*) { m_resizeEdges = 0; }

bool CVideoPlayerDlg::HandleKey(int key) {
  switch (key) {
    case Qt::Key_Space:
      // Space only pauses or resumes: it never opens a stopped file, though it is still consumed.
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
      // Left gives (-40, 0) and Down gives (0, 40).
      const float dx = key == Qt::Key_Left ? -step : key == Qt::Key_Right ? step : 0;
      const float dy = key == Qt::Key_Up ? -step : key == Qt::Key_Down ? step : 0;
      m_engine.RequestDrag(dx, dy);
      AfterViewRequest();
      return true;
    }
    case Qt::Key_Plus:
    case Qt::Key_Equal:
    case Qt::Key_Minus:
      // Minus asks for a zoom of 1, while plus and equal ask for -1.
      m_engine.RequestZoom(key == Qt::Key_Minus ? 1 : -1);
      AfterViewRequest();
      return true;
    // Key_1 gives command 0 and Key_7 gives 6; OnViewMode acts only on those within kViewSphere to
    // kView2D.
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
      // Other keys go on to normal handling.
      return false;
  }
}

bool CVideoPlayerDlg::eventFilter(QObject* watched, QEvent* event) {
  // The filter is application-wide, so it also sees keys meant for other windows; only widgets
  // inside this window are handled.
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
    auto* widget = qobject_cast<QWidget*>(watched);
    auto* key = static_cast<QKeyEvent*>(event);
    const bool arrow = key->key() == Qt::Key_Left || key->key() == Qt::Key_Right || key->key() == Qt::Key_Up ||
                       key->key() == Qt::Key_Down;
    // In the playback bar the arrows belong to the bar (frame steps).
    const bool inBar = m_bottom && widget && (widget == m_bottom || m_bottom->isAncestorOf(widget));
    // The arrows pass through untouched when the focus is in the playback bar, so the bar keeps
    // them for frame steps.
    if (widget && widget->window() == this && !(arrow && inBar)) {
      // Handled once, on the press; the shortcut check only needs to be denied.
      if (event->type() == QEvent::ShortcutOverride) {
        switch (key->key()) {
          case Qt::Key_Escape: case Qt::Key_Return: case Qt::Key_Enter: case Qt::Key_Space:
          case Qt::Key_Left: case Qt::Key_Right: case Qt::Key_Up: case Qt::Key_Down:
          case Qt::Key_Plus: case Qt::Key_Equal: case Qt::Key_Minus:
            // These keys are denied to shortcuts; digits, D and R are still handled on the press
            // even though they are not in this list.
            return true;
          default:
            break;
        }
      } else if (HandleKey(key->key())) {
        // Keys HandleKey does not know fall through to the dialog's own filtering.
        return true;
      }
    }
  }
  // Every event not handled above, including keys meant for other windows, goes on to QDialog.
  return QDialog::eventFilter(watched, event);
}

}  // namespace kv
