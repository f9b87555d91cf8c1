#include "app/ui/video_player_dlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include <sys/resource.h>

#include <cstdio>

#include "app/ui/capture_control.h"
#include "app/ui/dlg_set_language.h"
#include "app/ui/player_keys.h"
#include "convert/dialogs/composite_dlg.h"
#include "convert/dialogs/multi_composite_dlg.h"
#include "convert/dialogs/reframe_dlg.h"
#include "platform/core/clock.h"
#include "platform/log/log.h"
#include "platform/core/message_box.h"
#include "platform/paths/paths.h"
#include "platform/qt/pictures.h"
#include "platform/core/settings_folder.h"
#include "platform/strings/strings.h"
#include "platform/core/user_folder.h"
#include "platform/core/window_messages.h"
#include "render/gl/opengl_render.h"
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
constexpr unsigned kTimerStill = 5;  // a photo or a paused video follows the view
constexpr unsigned kTimerCapture = 6;  // the caption's recording time and "saving" note
constexpr unsigned kTimerRestart = 7;  // a language change waits for stopped work to end
constexpr unsigned kTimerStats = 100;

// The engine's events, relayed as posted messages to the main window; only while
// both the video area and the main window still exist.
void EventRelay(CMediaEngine* engine, int code, long long value, long long extra) {
  const WindowHandle main = engine->MainWindow();
  if (!IsWindow(engine->VideoWindow()) || !IsWindow(main)) return;
  switch (code) {
    case kPlayerStopped:
      PostMessage(main, WM_MEDIA_ENDED, 0, static_cast<LPARAM>(extra));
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
  return CaptureControl::ScreenshotName(year, month, day, hour, minute, second);
}

std::string CVideoPlayerDlg::RecordName(int year, int month, int day, int hour, int minute, int second) {
  return CaptureControl::RecordName(year, month, day, hour, minute, second);
}

const std::string& CVideoPlayerDlg::ScreenshotPath() const { return capture_->ScreenshotPath(); }
const std::string& CVideoPlayerDlg::RecordPath() const { return capture_->RecordPath(); }

CVideoPlayerDlg::CVideoPlayerDlg(const EngineLibraryNames& engineLibraries)
    : QDialog(nullptr),
      engine_(engineLibraries),
      engineLibraries_(engineLibraries),
      timers_([this](unsigned id) { OnTimer(id); }),
      chrome_(this, kBorder, QSize(kMinWidth, kMinHeight)) {
  icon_ = QIcon(QPixmap::fromImage(LoadPicture(kIconNumber)));
  for (size_t i = 0; i < kSkinImageNumbers.size(); ++i)
    skinImages_[i] = LoadPicture(kSkinImageNumbers[i]);  // a missing one stays empty
  uiFont_ = QFont(QStringLiteral("新宋体"));
  uiFont_.setPixelSize(14);
  uiFont_.setWeight(QFont::Normal);
  uiFont_.setStyleHint(QFont::SansSerif, QFont::PreferAntialias);
  programFolder_ = ProgramFolder();
  CaptureControl::InstallRecordingPipeline();
  capture_ = std::make_unique<CaptureControl>(engine_, Handle(), [this](bool recording) {
    bars_.recording = recording;
    PublishBars();
  });
  m_nThemeid = 2;
  KV_LOG_DEBUG("player", "m_nThemeid=%d", m_nThemeid);
}

CVideoPlayerDlg::~CVideoPlayerDlg() {
  CloseMessages();
  qApp->removeEventFilter(this);
  for (QImage& image : skinImages_) image = QImage();
}

void CVideoPlayerDlg::OnInitDialog() {
  // A borderless top-level window: the caption bar draws the title and buttons.
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  setMinimumSize(kMinWidth, kMinHeight);
  setGeometry(0, 0, kMinWidth, kMinHeight);
  setWindowIcon(icon_);
  setWindowTitle(WindowTitleFor(std::string()));
  setFont(uiFont_);
  setMouseTracking(true);

  videoArea_ = new CVideoControl(this, Handle());
  engine_.AttachWindows(videoArea_->Handle(), Handle(), videoArea_->NativeWindow());
  engine_.SetEventSink(&EventRelay);
  engine_.SetDrawSmallerWhenBehind(DrawSmallerWhenBehind());
  videoArea_->hide();

  ApplyTheme();

  // The bars are windows of their own above the video area's native window, so that
  // in full screen they can lie over the picture.
  caption_ = new CCaptionDlg(this, Handle());
  caption_->setAttribute(Qt::WA_NativeWindow);
  caption_->show();
  bottom_ = new CBOTTOMDLG(this, Handle());
  bottom_->setAttribute(Qt::WA_NativeWindow);
  bottom_->show();
  float_ = new CFloatDlg(this, Handle());
  float_->hide();

  languageDlg_ = new CDlgSetLanguage(this, Handle());
  languageDlg_->resize(240, 140);
  languageDlg_->Initialise();
  languageDlg_->move(geometry().center() - languageDlg_->rect().center());
  languageDlg_->SetRestart([this] { RestartForLanguage(); });
  languageDlg_->SetMayRestart([this] { return MayRestartForLanguage(); });
  languageDlg_->hide();

  initialised_ = true;
  LayoutChildren();
  userFolder_ = ResolveUserFolder();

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
  backgroundBrush_ = QBrush(tile);
  LayoutChildren();
}

void CVideoPlayerDlg::LayoutChildren() {
  if (!initialised_) return;
  const int w = width();
  const int h = height();
  if (chrome_.FullScreen()) {
    // The picture takes the whole screen; the bars lie over it while they are shown.
    if (videoArea_) videoArea_->setGeometry(0, 0, w, h);
    if (caption_) caption_->setGeometry(0, 0, w, 30);
    if (bottom_) bottom_->setGeometry(0, h - 55, w, 55);
  } else {
    if (videoArea_) videoArea_->setGeometry(0, 30, w, h - 85);
    if (caption_) caption_->setGeometry(1, 1, w - 2, 30);
    if (bottom_) bottom_->setGeometry(1, h - 56, w - 2, 55);
  }
  if (float_ && float_->isVisible()) PlaceFloatingPanel();
}

void CVideoPlayerDlg::PlaceFloatingPanel() {
  const QPoint topLeft = mapToGlobal(QPoint(0, 0));
  float_->setGeometry(topLeft.x(), topLeft.y() + 29, width(), 30);
  float_->Layout();
  float_->update();
}

CCompositeDlg* CVideoPlayerDlg::Converter() const { return static_cast<CCompositeDlg*>(converter_.data()); }

bool CVideoPlayerDlg::ConverterVisible() const { return converter_ && converter_->isVisible(); }

void CVideoPlayerDlg::VideoAreaSize(int* width, int* height) const {
  *width = videoArea_ ? videoArea_->width() : 0;
  *height = videoArea_ ? videoArea_->height() : 0;
}

void CVideoPlayerDlg::OpenConverter() {
  // One Converter: a second request brings it to the front.
  if (!converter_) {
    auto* converter = new CCompositeDlg(this, engineLibraries_);
    converter->setAttribute(Qt::WA_DeleteOnClose);
    converter_ = converter;
    // The file being played becomes its input when it can be converted, and the player
    // stops for it; a file it cannot take (a stitched one) keeps playing.
    if (!currentFile_.empty() &&
        converter->OfferInput(currentFile_.size() > 1024 ? currentFile_.substr(0, 1024) : currentFile_, photo_))
      PostMessage(Handle(), WM_PLAYER_EVENT, kPlayerStopped, kStopFromUser);
  }
  converter_->show();
  converter_->raise();
  converter_->activateWindow();
}

CReframeDlg* CVideoPlayerDlg::ReframeWindow() const { return reframe_; }

void CVideoPlayerDlg::OpenReframe() {
  if (currentFile_.empty() || notQualified_ || !engine_.SomethingOpen()) {
    ShowMessageBoxById(Handle(), IDS_REFRAME_NEEDS_FILE, 0, MB_OK);
    return;
  }
  if (!reframe_) {
    reframe_ = new CReframeDlg(this);
  } else if (reframe_->Exporting()) {
    // The running export keeps its window as it is.
    reframe_->show();
    reframe_->raise();
    return;
  }
  // The window starts where the player is: its time and its view.
  reframe::KeyView view;
  view.mode = engine_.ViewModes().ShownMode();
  if (COpenglRender* renderer = engine_.Renderer(); renderer && view.mode >= 0 && view.mode < kShapeModelCount) {
    const ViewState shown = renderer->ModelView(view.mode);
    view.yaw = shown.yaw, view.pitch = shown.pitch, view.fov = shown.fov, view.roll = shown.roll;
  }
  if (engine_.State() == kStatePlaying) SendMessage(Handle(), WM_PLAY_TOGGLE);
  const double seconds = photo_ ? 0.0 : engine_.GetTime() / 1000.0;
  const std::string error = reframe_->Load(currentFile_, seconds, view);
  if (!error.empty()) {
    ShowMessageBox(Handle(), LoadString(IDS_REFRAME_FAILED) + "\n" + error, std::string(), MB_OK);
    return;
  }
  reframe_->show();
  reframe_->raise();
  reframe_->activateWindow();
}

void CVideoPlayerDlg::ShowFloatingPanel() {
  if (!float_ || !caption_ || !caption_->isVisible() || float_->isVisible() || ConverterVisible()) return;
  PlaceFloatingPanel();
  if (notQualified_ || !engine_.SomethingOpen()) return;
  float_->show();
  timers_.Kill(kTimerHidePanel);
}

void CVideoPlayerDlg::HideFloatingPanel() {
  if (float_ && float_->isVisible()) float_->hide();
}

void CVideoPlayerDlg::PublishBars() {
  // The view buttons offered are those of the open source; none while nothing is open.
  const ProbeResult& probe = engine_.LastProbe();
  const bool open = engine_.SomethingOpen();
  const int layout = open ? probe.layout : 0;
  const int width = open ? probe.width : 0, height = open ? probe.height : 0;
  const int shownMode = engine_.ViewModes().ShownMode();
  setWindowTitle(WindowTitleFor(bars_.title));
  if (caption_) {
    ShowCaptureState();
    // The caption counts the recording's seconds, and shows "saving" until its file is done.
    if ((capture_->Recording() || capture_->Saving() > 0) && !timers_.IsRunning(kTimerCapture))
      timers_.Set(kTimerCapture, 250);
    caption_->SetTitle(QString::fromStdString(bars_.title));
    caption_->SetMaximisedState(chrome_.FullScreen() ? 0 : 1);
    caption_->SetSourceLayout(layout, width, height);
    caption_->SetShownMode(shownMode);
    caption_->SetUpsideDown(upsideDown_);
  }
  if (bottom_) {
    bottom_->SetPlayingLook(bars_.playingLook);
    bottom_->SetTime(static_cast<double>(bars_.position) / kPositionScale, engine_.GetTime());
    bottom_->SetLength(QString::fromStdString(bars_.durationText));
    bottom_->EnableSeek(!bars_.recording);
    bottom_->SetPhotoShown(open && engine_.PhotoShown());
    bottom_->SetLooping(loop_);
  }
  if (float_) {
    float_->SetSupportedModes(layout, width, height);
    float_->SetShownMode(shownMode);
    float_->SetUpsideDown(upsideDown_);
    float_->EnableRecord(bars_.recordEnabled || bars_.recording);
    if (float_->Recording() != bars_.recording) float_->SetRecording(bars_.recording);
  }
  update();
}

void CVideoPlayerDlg::DrawWholeWhenBehind() {
  drawWholeForRun_ = true;
  engine_.SetDrawSmallerWhenBehind(false);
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
      if (float_) float_->update();
    });
  }
  // How a playing view that falls behind is drawn: smaller and scaled up (on by
  // default), or always whole. Kept for later runs.
  menu.addSeparator();
  QAction* smaller = menu.addAction(QString::fromStdString(LoadString(IDS_DRAW_SMALLER_WHEN_BEHIND)));
  smaller->setCheckable(true);
  smaller->setChecked(engine_.DrawsSmallerWhenBehind());
  connect(smaller, &QAction::toggled, this, [this](bool on) {
    SetDrawSmallerWhenBehind(on);
    drawWholeForRun_ = false;
    engine_.SetDrawSmallerWhenBehind(on);
  });
  menu.exec(QCursor::pos());
}

// ---- Messages ----

LRESULT CVideoPlayerDlg::OnMessage(unsigned msg, WPARAM wParam, LPARAM lParam) {
  // Each group answers true for the messages it handles.
  OnCaptureMessage(msg, wParam) || OnPlaybackMessage(msg, wParam, lParam) || OnWindowMessage(msg) ||
      OnViewMessage(msg, wParam, lParam);
  return 0;
}

// Screenshots and recordings of the view.
bool CVideoPlayerDlg::OnCaptureMessage(unsigned msg, WPARAM wParam) {
  switch (msg) {
    case WM_TAKE_SCREENSHOT:
      capture_->TakeScreenshot(userFolder_);
      return true;
    case WM_START_SCREEN_RECORD:
      capture_->StartScreenRecord(userFolder_, currentFile_);
      return true;
    case WM_STOP_SCREEN_RECORD:
      capture_->StopScreenRecord();
      return true;
    case WM_SNAPSHOT_SAVED:
      capture_->OnSnapshotSaved(wParam);
      return true;
    case WM_RECORD_STOPPED:
      capture_->OnRecordStopped(wParam);
      return true;
    default:
      return false;
  }
}

// Opening, playing, seeking and the engine's news.
bool CVideoPlayerDlg::OnPlaybackMessage(unsigned msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PLAY_TOGGLE:
      OnPlayToggle();
      return true;
    case WM_PLAY_POSITION: {
      const int state = engine_.State();
      if (lParam != 0 && (state == kStatePlaying || state == kStatePaused) && !positionFrozen_)
        position_ = static_cast<int>(lParam);
      return true;
    }
    case WM_SET_VOLUME:
      if (engine_.State() != kStateNone) engine_.SetVolume(static_cast<int>(lParam));
      return true;
    case WM_SEEK:
      if (engine_.State() != kStateNone) {
        position_ = static_cast<int>(lParam);
        engine_.SetPosition(static_cast<double>(lParam) / kPositionScale);
      }
      return true;
    case WM_NEXT_FRAME:
      OnNextFrame();
      return true;
    case WM_SET_MUTE:
      if (engine_.State() != kStateNone && engine_.HasPlayer()) engine_.SetMute(wParam != 0);
      return true;
    case WM_PLAYER_EVENT:
      OnPlayerEvent(static_cast<int>(wParam), lParam);
      return true;
    case WM_MEDIA_ENDED:
      // Only the end of the file still playing stops it.
      if (engine_.IsCurrentPlayer(static_cast<unsigned>(lParam))) OnPlayerEvent(kPlayerStopped, kStopAtEnd);
      return true;
    case WM_OPEN_FILE:
      if (engine_.GLMajorVersion() < 2) SendMessage(Handle(), WM_PLAYER_EVENT, kPlayerStopped, kStopFromUser);
      OnOpenFileDialog();
      return true;
    case WM_TOGGLE_LOOP:
      loop_ = !loop_;
      if (bottom_) bottom_->SetLooping(loop_);
      return true;
    case WM_REWIND:
      OnRewind();
      return true;
    case WM_RENDER_VIEW_UPDATED:
      // The renderer drew the opened file's first picture.
      if (!firstFrameReported_) {
        firstFrameReported_ = true;
        const auto ms = static_cast<unsigned long long>(MillisecondsSinceStart());
        // The playback figures are a deliberate report on standard output.
        if (statsAfter_ > 0) std::printf("first picture drawn %llu ms after start\n", ms);
        KV_LOG_INFO("player", "first picture drawn %llu ms after start", ms);
      }
      return true;
    case WM_DRAW_FAILED:
      // The driver cannot draw this file: say so once and leave the player usable.
      if (!engine_.SomethingOpen()) return 0;
      SendMessage(Handle(), WM_PLAYER_EVENT, kPlayerStopped, kStopFromUser);
      bars_.title.clear();
      PublishBars();
      ShowMessageBoxById(Handle(), IDS_DRAWING_FAILED, 0, MB_OK);
      return true;
    case WM_OPEN_DROPPED:
      SendMessage(Handle(), WM_PLAYER_EVENT, kPlayerStopped, kStopFromUser);
      OnOpenDropped(reinterpret_cast<DropHandle*>(lParam));
      return true;
    default:
      return false;
  }
}

// The window itself: its bars, panels, full screen, dialogs and closing.
bool CVideoPlayerDlg::OnWindowMessage(unsigned msg) {
  switch (msg) {
    case WM_CLOSE_PLAYER:
      // A running recording is finished before the window goes, not left to a posted stop.
      if (capture_->Recording()) capture_->StopScreenRecord();
      done(QDialog::Accepted);
      PostMessage(Handle(), WM_STOP_SCREEN_RECORD);
      return true;
    case WM_MINIMIZE_PLAYER:
      showMinimized();
      return true;
    case WM_SHOW_LANGUAGE:
      if (languageDlg_) {
        languageDlg_->Initialise();
        languageDlg_->show();
        languageDlg_->raise();
      }
      return true;
    case WM_FULL_SCREEN:
      ToggleFullScreen();
      return true;
    case WM_CAPTION_ENTER:
      if (chrome_.FullScreen()) {
        if (caption_) caption_->show();
        timers_.Kill(kTimerHideBars);
      }
      return true;
    case WM_BAR_ENTER:
      if (chrome_.FullScreen()) timers_.Kill(kTimerHideBars);
      return true;
    case WM_CAPTION_LEAVE:
    case WM_BAR_LEAVE:
      if (chrome_.FullScreen()) timers_.Set(kTimerHideBars, 3000);
      return true;
    case WM_OPEN_CONVERTER:
      HideFloatingPanel();
      OpenConverter();
      return true;
    case WM_OPEN_REFRAME:
      HideFloatingPanel();
      OpenReframe();
      return true;
    case WM_TOGGLE_PANEL:
      if (float_ && float_->isVisible()) {
        HideFloatingPanel();
      } else if (float_) {
        PlaceFloatingPanel();
        float_->show();
      }
      return true;
    case WM_SHOW_PANEL:
      ShowFloatingPanel();
      return true;
    case WM_HIDE_PANEL:
      HideFloatingPanel();
      return true;
    case WM_HIDE_PANEL_LATER:
      if (float_ && float_->isVisible()) timers_.Set(kTimerHidePanel, 3000);
      return true;
    case WM_SHOW_SKIN_MENU:
      OnPalette();
      return true;
    default:
      return false;
  }
}

// Turning, zooming and the view modes.
bool CVideoPlayerDlg::OnViewMessage(unsigned msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_FLIP_VIEW:
      OnViewMode(kViewCommandDirection);
      return true;
    case WM_VIEW_EXPOSED:
    case WM_VIEW_DRAG:
    case WM_VIEW_FLING:
    case WM_VIEW_ZOOM:
      view_.OnMessage(msg, wParam, lParam);
      return true;
    case WM_VIEW_MODE:
      OnViewMode(static_cast<int>(lParam));
      return true;
    default:
      return false;
  }
}

void CVideoPlayerDlg::OnViewMode(int command) {
  if (command >= kViewSphere && command <= kView2D) {
    if (!view_.SelectMode(command)) return;
    if (engine_.Renderer() && videoArea_) videoArea_->setFocus();
  } else if (command == kViewCommandDirection) {
    // Direction: every command turns the picture over, and the flag follows.
    upsideDown_ = !upsideDown_;
    view_.SetUpsideDown(upsideDown_);
  } else if (command == kViewCommandReset) {
    view_.GoHome();
  } else {
    return;
  }
  PublishBars();
}

// ---- Playback ----

void CVideoPlayerDlg::ChooseFile(const std::string& path) {
  currentFile_ = path;
  if (photo_) {
    photo_ = false;
    timers_.Kill(kTimerStill);
  }
  photo_ = IsPhotoFileName(path);
}

void CVideoPlayerDlg::ShowRefusal(int message) { ShowRefusal(LoadString(message)); }

void CVideoPlayerDlg::ShowRefusal(const std::string& text) {
  // The refused file's name does not stay in the title: nothing is open.
  bars_.title.clear();
  notQualified_ = true;
  if (engine_.State() != kStateNone) SendMessage(Handle(), WM_PLAYER_EVENT, kPlayerStopped, kStopFromUser);
  PublishBars();
  ShowMessageBox(Handle(), text, std::string(), MB_OK);
}

void CVideoPlayerDlg::OpenCurrentFile() {
  if (currentFile_.empty()) return;
  notQualified_ = false;
  if (IsPhotoFileName(currentFile_)) photo_ = true;
  const int probe = engine_.Probe(currentFile_, photo_);
  if (probe != kProbeShowable) {
    const ProbeResult& result = engine_.LastProbe();
    // A file that cannot be read is named, with the reason.
    if (probe == kProbeNoMemory) ShowRefusal(IDS_OUT_OF_MEMORY);
    else if (result.refusal == kRefusalUnreadable) ShowRefusal(CannotReadMessage(currentFile_, result.problem));
    else ShowRefusal(IDS_NOT_QUALIFIED_CAMERA);
    return;
  }
  const OpenResult opened = engine_.Open(currentFile_, photo_);
  if (opened == OpenResult::kEngineMissing) return;  // the engine said why
  if (opened == OpenResult::kUnreadablePhoto || opened == OpenResult::kDrawingFailed) {
    // Its headers passed the probe, so a photo that cannot be decoded is damaged or cut short.
    if (opened == OpenResult::kUnreadablePhoto) ShowRefusal(CannotReadMessage(currentFile_, FileProblem::kCutShort));
    else ShowRefusal(IDS_DRAWING_FAILED);
    return;
  }
  if (opened != OpenResult::kOk) {
    ShowMessageBoxById(Handle(), IDS_OPENGL2_REQUIRED, 0, MB_OK);
    return;
  }
  timers_.Set(kTimerStill, kStillPictureTickMs);
  if (!photo_) {
    engine_.Play();
    engine_.SetEventSink(&EventRelay);
    timers_.Set(kTimerPosition, 500);
    if (statsAfter_ > 0) timers_.Set(kTimerStats, static_cast<unsigned>(statsAfter_) * 1000);
  }
  if (videoArea_) {
    videoArea_->show();
    videoArea_->setFocus();
  }
  bars_.title = FileNameOf(currentFile_);
  bars_.playingLook = true;
  bars_.recordEnabled = true;

  PublishBars();
}

void CVideoPlayerDlg::OnPlayToggle() {
  if (currentFile_.empty()) return;
  switch (engine_.State()) {
    case kStatePlaying:
      engine_.Pause();
      bars_.playingLook = false;
      PublishBars();
      break;
    case kStatePaused:
      engine_.Play();
      bars_.playingLook = true;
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

bool CVideoPlayerDlg::ReopenWhenStopped() {
  const int state = engine_.State();
  if (state != kStateNone && state != kStateStopped) return false;
  if (!photo_) OpenCurrentFile();
  return true;
}

void CVideoPlayerDlg::OnNextFrame() {
  // Steps one picture: a playing video pauses first, so that the step can be seen; a
  // stopped one opens again from its start.
  if (ReopenWhenStopped()) return;
  if (engine_.State() == kStatePlaying) {
    engine_.Pause();
    bars_.playingLook = false;
    PublishBars();
  }
  engine_.NextFrame();
}

void CVideoPlayerDlg::OnRewind() {
  // Back to the start of the file: a stopped one opens again.
  if (ReopenWhenStopped()) return;
  position_ = 0;
  engine_.SetPosition(0.0);
  if (bottom_) bottom_->SetTime(0.0, 0);
}

QStringList CVideoPlayerDlg::RestartArguments(const std::string& file, bool shown, bool video, long long timeMs) {
  QStringList args;
  if (file.empty() || !shown) return args;
  if (video) args << QStringLiteral("--start-at") << QString::number(std::max(0LL, timeMs));
  // "--" keeps a file whose name starts with dashes from being read as an option.
  args << QStringLiteral("--") << QString::fromStdString(file);
  return args;
}

std::vector<int> CVideoPlayerDlg::RunningWork() const {
  std::vector<int> work;
  const CCompositeDlg* converter = Converter();
  if (converter && converter->Busy()) work.push_back(IDS_WORK_CONVERTING);
  if (converter && converter->Merger() && converter->Merger()->Busy()) work.push_back(IDS_WORK_MERGING);
  if (capture_->Recording()) work.push_back(IDS_WORK_RECORDING);
  else if (capture_->Saving() > 0) work.push_back(IDS_WORK_SAVING_RECORDING);
  return work;
}

bool CVideoPlayerDlg::MayRestartForLanguage() {
  // The restart ends every window of this instance: running work is not lost without
  // the user's say.
  const std::vector<int> work = RunningWork();
  if (work.empty()) return true;
  QStringList names;
  for (int id : work) names << QString::fromStdString(LoadString(id));
  const QString text = QString::fromStdString(LoadString(IDS_LANGUAGE_STOPS_WORK)).arg(names.join(QStringLiteral(", ")));
  return ShowMessageBox(Handle(), text.toStdString(), std::string(), MB_OKCANCEL) == IDOK;
}

void CVideoPlayerDlg::RestartForLanguage() {
  // Work the user agreed to stop is stopped first: a conversion or merge ends and its
  // partial file goes, a recording is saved. The restart follows once all of it ended.
  if (CCompositeDlg* converter = Converter()) {
    if (converter->Busy()) converter->Stop();
    if (converter->Merger() && converter->Merger()->Busy()) converter->Merger()->Stop();
  }
  if (capture_->Recording()) capture_->StopScreenRecord();
  restartPending_ = true;
  timers_.Set(kTimerRestart, 100);
  OnTimer(kTimerRestart);
}

void CVideoPlayerDlg::RestartWhenIdle() {
  // A box still open (a recording's "saved in") is read first.
  if (!RunningWork().empty() || QApplication::activeModalWidget()) return;
  timers_.Kill(kTimerRestart);
  restartPending_ = false;
  // The new process opens the same file at the same place.
  QStringList arguments =
      RestartArguments(currentFile_, engine_.SomethingOpen(), engine_.HasPlayer(), engine_.GetTime());
  if (drawWholeForRun_) arguments.prepend(QStringLiteral("--full-resolution"));
  if (startProgram_) startProgram_(arguments);
  else QProcess::startDetached(QCoreApplication::applicationFilePath(), arguments);
  PostMessage(Handle(), WM_CLOSE_PLAYER);
}

void CVideoPlayerDlg::OnPlayerEvent(int code, LPARAM value) {
  if (code == kPlayerStopped) {
    // At the end of the media a looping player starts the file again.
    const bool restart = loop_ && value == kStopAtEnd;
    positionFrozen_ = true;
    position_ = 0;
    bars_.playingLook = false;
    engine_.Stop();
    PostMessage(Handle(), WM_STOP_SCREEN_RECORD);
    timers_.Kill(kTimerPosition);
    timers_.Kill(kTimerStill);
    bars_.position = 0;
    bars_.timeText = "00:00:00";
    if (bottom_) bottom_->ResetSlider();
    ShowEmptyState();

    if (restart) PostMessage(Handle(), WM_PLAY_TOGGLE);
  } else if (code == kPlayerPaused) {
    bars_.playingLook = false;
    PublishBars();
  } else if (code == kPlayerPlaying) {
    // The engine's event carries no duration (it may not be asked from its thread).
    if (value <= 0) value = engine_.GetLength();
    positionFrozen_ = false;
    bars_.playingLook = true;
    if (value > 0) bars_.durationText = FormatDuration(value);
    if (startAtMs_ > 0 && value > 0) {
      // A restart continues where the previous process was.
      engine_.SetPosition(std::min(0.999, static_cast<double>(startAtMs_) / static_cast<double>(value)));
      startAtMs_ = 0;
    }
    PublishBars();
  }
}

void CVideoPlayerDlg::ShowEmptyState() {
  if (videoArea_) videoArea_->hide();
  bars_.title.clear();
  bars_.durationText = "00:00:00";
  bars_.recordEnabled = false;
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
      // Only a playing video moves the bar; a paused one leaves it as it is.
      if (engine_.State() != kStatePlaying) break;
      engine_.FollowLostPictures();
      bars_.position = Position();
      bars_.timeText = FormatDuration(engine_.GetTime());
      if (bottom_) bottom_->SetTime(static_cast<double>(bars_.position) / kPositionScale, engine_.GetTime());
      break;
    }
    case kTimerHideBars:
      if (!(float_ && float_->isVisible())) {
        if (caption_ && !caption_->Hovering()) caption_->hide();
        if (bottom_ && !bottom_->underMouse()) bottom_->hide();
        if (chrome_.FullScreen() && videoArea_ && videoArea_->underMouse()) videoArea_->setCursor(Qt::BlankCursor);
        timers_.Kill(kTimerHideBars);
      }
      break;
    case kTimerHidePanel:
      if (chrome_.FullScreen()) {
        if (caption_ && !caption_->Hovering()) caption_->hide();
        if (bottom_) bottom_->hide();
      }
      HideFloatingPanel();
      timers_.Kill(kTimerHidePanel);
      break;
    case kTimerStill:
      view_.OnStillTimer();
      break;
    case kTimerRestart:
      if (restartPending_) RestartWhenIdle();
      else timers_.Kill(kTimerRestart);
      break;
    case kTimerCapture:
      ShowCaptureState();
      break;
    case kTimerStats:
      timers_.Kill(kTimerStats);
      PrintStats();
      PostMessage(Handle(), WM_CLOSE_PLAYER);
      break;
    default:
      break;
  }
}

void CVideoPlayerDlg::PrintStats() {
  int decoded = -1, lost = -1;
  engine_.PlaybackStats(&decoded, &lost);
  const long long drawn = engine_.Renderer() ? engine_.Renderer()->FramesDrawn() : 0;
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  const double cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                     (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  std::printf("playback: %d s, pictures decoded %d, drawn %lld, lost %d, process CPU %.2f s\n", statsAfter_,
              decoded, drawn, lost, cpu);
  std::fflush(stdout);
}

void CVideoPlayerDlg::ToggleFullScreen() {
  if (!chrome_.FullScreen()) {
    chrome_.EnterFullScreen();
    bars_.fullScreenLook = true;
    timers_.Set(kTimerHideBars, 3000);
  } else {
    chrome_.LeaveFullScreen();
    bars_.fullScreenLook = false;
    timers_.Kill(kTimerHideBars);
    if (caption_) caption_->show();
    if (bottom_) bottom_->show();
    if (videoArea_) videoArea_->unsetCursor();
  }
  LayoutChildren();
  if (caption_) caption_->raise();
  if (bottom_) bottom_->raise();
  PublishBars();
  if (videoArea_) videoArea_->setFocus();
}

void CVideoPlayerDlg::ShowCaptureState() {
  const bool recording = capture_->Recording(), saving = capture_->Saving() > 0;
  if (caption_) {
    const auto since = static_cast<long long>(TickCountMs() - capture_->RecordingSince());
    caption_->SetCaptureState(recording, recording ? since : 0, saving);
  }
  if (!recording && !saving) timers_.Kill(kTimerCapture);
}

void CVideoPlayerDlg::ShowBarsNear(const QPoint& point) {
  // In full screen the bars come back when the pointer nears the top or bottom edge,
  // and go again 3 seconds after it left them; the pointer itself hides with them.
  if (!chrome_.FullScreen()) return;
  if (videoArea_) videoArea_->unsetCursor();
  if (point.y() < 31 && caption_ && !caption_->isVisible()) {
    caption_->show();
    caption_->raise();
  }
  if (point.y() >= height() - 55 && bottom_ && !bottom_->isVisible()) {
    bottom_->show();
    bottom_->raise();
  }
  // Every move starts the 3 seconds again.
  timers_.Set(kTimerHideBars, 3000);
}

// ---- Window ----

void CVideoPlayerDlg::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect client = rect();
  painter.fillRect(client, backgroundBrush_);
  const int w = client.width();
  const int h = client.height();
  // Caption strip and playback strip, then the frame pieces and separators.
  auto draw = [&](int index, const QRect& target) {
    const QImage& image = skinImages_[static_cast<size_t>(index)];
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
  if (engine_.PhotoShown() && engine_.GLMajorVersion() < 2 && !engine_.FlatPhoto().isNull()) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(0, 30, w, h - 85), engine_.FlatPhoto());
  }
}

void CVideoPlayerDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  LayoutChildren();
}

void CVideoPlayerDlg::moveEvent(QMoveEvent* event) {
  QDialog::moveEvent(event);
  // The floating panel stays docked under the caption bar.
  if (float_ && float_->isVisible()) PlaceFloatingPanel();
}

void CVideoPlayerDlg::closeEvent(QCloseEvent* event) {
  // A close from the window manager ends the window like the caption's close button.
  event->accept();
  OnMessage(WM_CLOSE_PLAYER, 0, 0);
}

void CVideoPlayerDlg::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton)
    chrome_.Press(event->position().toPoint(), event->globalPosition().toPoint());
  SendMessage(Handle(), WM_HIDE_PANEL);
}

void CVideoPlayerDlg::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if ((event->buttons() & Qt::LeftButton) && chrome_.Drag(event->globalPosition().toPoint())) return;
  chrome_.UpdateCursor(p);
  const int y = p.y();
  ShowBarsNear(p);
  if (y >= 30 && y <= 60) {
    if (!ConverterVisible()) PostMessage(Handle(), WM_SHOW_PANEL);
  }
  else PostMessage(Handle(), WM_HIDE_PANEL_LATER);
}

void CVideoPlayerDlg::mouseReleaseEvent(QMouseEvent*) { chrome_.Release(); }

void CVideoPlayerDlg::OnKey(const KeyAction& action) {
  switch (action.command) {
    case KeyCommand::kTogglePlay:
      if (engine_.State() == kStatePlaying || engine_.State() == kStatePaused) OnPlayToggle();
      break;
    case KeyCommand::kLeaveFullScreen:
      if (chrome_.FullScreen()) ToggleFullScreen();
      break;
    case KeyCommand::kToggleFullScreen:
      ToggleFullScreen();
      break;
    case KeyCommand::kScreenshot:
      OnMessage(WM_TAKE_SCREENSHOT, 0, 0);
      break;
    case KeyCommand::kReframe:
      OpenReframe();
      break;
    case KeyCommand::kToggleRecording:
      OnMessage(capture_->Recording() ? WM_STOP_SCREEN_RECORD : WM_START_SCREEN_RECORD, 0, 0);
      break;
    case KeyCommand::kTurn:
      view_.Turn(action.dx, action.dy);
      break;
    case KeyCommand::kZoom:
      view_.Zoom(action.value);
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
    case KeyCommand::kRoll:
      view_.Roll(static_cast<float>(action.value));
      break;
    default:
      break;
  }
}

bool CVideoPlayerDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseMove && videoArea_ && watched == videoArea_)
    ShowBarsNear(videoArea_->mapTo(this, static_cast<QMouseEvent*>(event)->position().toPoint()));
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
    auto* widget = qobject_cast<QWidget*>(watched);
    auto* key = static_cast<QKeyEvent*>(event);
    const bool arrow = key->key() == Qt::Key_Left || key->key() == Qt::Key_Right || key->key() == Qt::Key_Up ||
                       key->key() == Qt::Key_Down;
    // In the playback bar the arrows belong to the bar (frame steps).
    const bool inBar = bottom_ && widget && (widget == bottom_ || bottom_->isAncestorOf(widget));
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
