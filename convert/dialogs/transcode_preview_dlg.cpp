/*
 * Plays one chosen input on the panel's own engine and turns the user's range choices into a
 * selection held both in milliseconds and in slider positions. The engine's events come in through
 * PreviewEventRelay as posted window messages, and OnMessage routes them to OnPlayToggle,
 * OnPlayerEvent, OnRangeChanged and the view commands. Load resets everything and posts a play
 * toggle, which opens the file through OpenFile. The first length the engine reports, from the
 * playing event or the position timer, goes to OnFirstLength: it selects the whole file and
 * enables the controls. After that, every change to the selection goes through Select, which keeps
 * the milliseconds, the positions, the slider and the fields in step.
 */
#include "convert/dialogs/transcode_preview_dlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <regex>

#include "convert/core/convert_args.h"
#include "render/gl/opengl_render.h"
#include "platform/strings/file_problem.h"
#include "platform/core/message_box.h"
#include "platform/strings/strings.h"
#include "platform/core/window_messages.h"
#include "ui/button_ex.h"
#include "ui/range_slider.h"
#include "ui/time_format.h"
#include "ui/track_bar.h"
#include "ui/video_control.h"

namespace kv {
namespace {

constexpr unsigned kTimerPosition = 1;  // 250 ms: the position bar
constexpr unsigned kTimerStill = 5;     // a photo or a paused video follows the view
constexpr int kStripHeight = 100;       // the controls under the video
// The strip colour is also the brush the play button's images are drawn on, so the button blends
// into the strip under the video.
const QColor kStripColour = QColor::fromRgba(0xFF202020);

QString Text(int id) { return QString::fromStdString(LoadString(id)); }
QString TimeText(long long ms) { return QString::fromStdString(convert::FormatRangeTime(ms)); }

// The engine's events, posted to the preview while it and its video area exist.
void PreviewEventRelay(CMediaEngine* engine, int code, long long value, long long extra) {
  // Posting instead of calling means each event is handled later by OnMessage, in order with the
  // panel's other messages.
  const WindowHandle preview = engine->MainWindow();
  // If either window is gone the event is dropped, so nothing is posted to a panel or video area
  // that no longer exists.
  if (!IsWindow(engine->VideoWindow()) || !IsWindow(preview)) return;
  switch (code) {
    // For a stop, extra is passed on so that OnMessage can check it with IsCurrentPlayer and
    // ignore the end of a player that was already replaced.
    case kPlayerStopped: PostMessage(preview, WM_MEDIA_ENDED, 0, static_cast<LPARAM>(extra)); break;
    case kPlayerPaused: PostMessage(preview, WM_PLAYER_EVENT, kPlayerPaused, 0); break;
    case kPlayerPlaying: PostMessage(preview, WM_PLAYER_EVENT, kPlayerPlaying, 0); break;
    case kPlayerPosition: PostMessage(preview, WM_PLAY_POSITION, 0, static_cast<LPARAM>(value)); break;
    default: break;
  }
}

}  // namespace

CTranscodePreviewDlg::CTranscodePreviewDlg(QWidget* parent, const EngineLibraryNames& engineLibraries)
    : QWidget(parent), engine_(engineLibraries), timers_([this](unsigned id) { OnTimer(id); }) {
  video_ = new CVideoControl(this, Handle());
  engine_.AttachWindows(video_->Handle(), Handle(), video_->NativeWindow());
  engine_.SetEventSink(&PreviewEventRelay);
  // A view from the middle of the sphere, which the user turns to the output's front
  // and levels; files that cannot show it start in their own first mode.
  engine_.ViewModes().SetChosenMode(kViewTile);
  // The video area stays hidden until OpenFile succeeds, and StopPreview hides it again.
  video_->hide();

  play_ = new CButtonEx(this);
  // These are the same images ShowPlayingLook(false) sets, so the button starts in its paused
  // look.
  play_->SetImagesOnBrush(kStripColour, 163, 164, 162);
  // The click is posted, like the toggle Load posts, so both take the same path through OnMessage.
  connect(play_, &CButtonEx::clicked, this, [this] { PostMessage(Handle(), WM_PLAY_TOGGLE); });

  position_ = new CSliderCtrlEx(this);
  position_->SetRange(0, kPositionScale);
  position_->OnScroll([this](int, int position) {
    // The very end is never asked for: seeking there would end the file.
    if (position < position_->Maximum()) SeekTo(position);
  });

  range_ = new CRangeSlider(this, Handle(), kRangeSliderId);
  range_->SetBounds(0, kPositionScale);
  // The 10-pixel margin matches Layout: the slider starts at x=34 and is w-120 wide, so its
  // channel runs from 44 over w-140 pixels, exactly under the position bar.
  range_->SetMargin(10);
  range_->SetRange(0, 0);
  // The times follow a dragged thumb; the selection itself changes on release.
  range_->OnMoving([this] {
    // The position is widened to long long before multiplying, so only the final division
    // truncates; with a 120000 ms duration, a thumb at 2500 gives 120000*2500/10000 = 30000 ms.
    if (duration_ > 0)
      ShowTimes(duration_ * static_cast<long long>(range_->Start()) / kPositionScale,
                duration_ * static_cast<long long>(range_->End()) / kPositionScale);
  });

  for (QLabel** label : {&durationLabel_, &startLabel_, &endLabel_, &lengthLabel_}) {
    *label = new QLabel(this);
    (*label)->setStyleSheet(QStringLiteral("color: #C8C8C8;"));
  }
  durationLabel_->setAlignment(Qt::AlignCenter);
  durationLabel_->setText(QString::fromStdString(FormatHms(0)));
  startLabel_->setText(Text(IDS_RANGE_START));
  endLabel_->setText(Text(IDS_RANGE_END));
  for (QLineEdit** field : {&startField_, &endField_}) {
    *field = new QLineEdit(this);
    (*field)->setToolTip(Text(IDS_TYPE_TIME));
    (*field)->setPlaceholderText(QStringLiteral("00:00:00.000"));
    // Each lambda captures which field it belongs to, so one handler, OnTimeTyped, serves both
    // fields.
    const bool start = *field == startField_;
    connect(*field, &QLineEdit::editingFinished, this, [this, start] { OnTimeTyped(start); });
  }
  // Nothing is loaded yet: the fields read zero and every control is off until a file's duration
  // is known.
  ShowTimes(0, 0);
  EnableControls(false);
  Layout();
}

CTranscodePreviewDlg::~CTranscodePreviewDlg() {
  CloseMessages();
  // The sink is cleared so the engine no longer calls the relay for this panel once it is being
  // destroyed.
  engine_.SetEventSink(nullptr);
}

std::string CTranscodePreviewDlg::TimeAtPosition(long long durationMs, int position) {
  // This uses integer arithmetic: with a 120000 ms duration, position 5000 gives 120000*5000/10000
  // = 60000 ms.
  return FormatHms(durationMs * position / kPositionScale);
}

bool CTranscodePreviewDlg::ParseTime(const std::string& text, long long* ms) {
  // regex_match needs the whole text to match: 1 to 6 hour digits, minutes and seconds from 00 to
  // 59, and an optional fraction of 1 to 3 digits, with spaces allowed only at the ends.
  static const std::regex kTime(R"(\s*(\d{1,6}):([0-5]\d):([0-5]\d)(?:\.(\d{1,3}))?\s*)");
  std::smatch m;
  if (!std::regex_match(text, m, kTime)) return false;
  // For example, "1:02:03.5" gives 3600000 + 120000 + 3000, and the padded fraction adds 500, for
  // 3723500 ms.
  long long value = std::stoll(m[1]) * 3600000 + std::stoll(m[2]) * 60000 + std::stoll(m[3]) * 1000;
  if (m[4].matched) {
    std::string fraction = m[4];
    fraction.resize(3, '0');  // ".5" is 500 ms
    value += std::stoll(fraction);
  }
  *ms = value;
  return true;
}

QString CTranscodePreviewDlg::LengthText() const { return lengthLabel_->text(); }
QString CTranscodePreviewDlg::DurationText() const { return durationLabel_->text(); }
bool CTranscodePreviewDlg::VideoControlsShown() const { return !range_->isHidden(); }

void CTranscodePreviewDlg::Layout() {
  const int w = width(), h = height();
  // A photo has no controls: the picture takes the whole panel.
  const int top = photo_ ? h : h - kStripHeight;
  // std::max keeps the height from going negative when the panel is shorter than the strip.
  video_->setGeometry(0, 0, w, std::max(0, top));
  play_->setGeometry(6, top + 6, 30, 30);
  // The range slider's channel lies under the position bar (its thumbs stand out by
  // its margin on either side); the duration is right of both, the range's times
  // under them.
  position_->setGeometry(44, top + 14, w - 140, 14);
  range_->setGeometry(34, top + 40, w - 120, 24);
  durationLabel_->setGeometry(w - 82, top + 10, 80, 20);
  startLabel_->setGeometry(10, top + 70, 50, 24);
  startField_->setGeometry(60, top + 70, 110, 24);
  endLabel_->setGeometry(186, top + 70, 50, 24);
  endField_->setGeometry(236, top + 70, 110, 24);
  lengthLabel_->setGeometry(362, top + 70, std::max(0, w - 372), 24);
}

void CTranscodePreviewDlg::resizeEvent(QResizeEvent*) { Layout(); }

void CTranscodePreviewDlg::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
  // The strip is painted only for a video, since a photo's picture covers the whole panel.
  if (!photo_) p.fillRect(QRect(0, height() - kStripHeight, width(), kStripHeight), kStripColour);
}

// Gives ViewCommands the video area's size, or zero for both while no video control exists.
void CTranscodePreviewDlg::VideoAreaSize(int* width, int* height) const {
  *width = video_ ? video_->width() : 0;
  *height = video_ ? video_->height() : 0;
}

void CTranscodePreviewDlg::EnableControls(bool enabled) {
  // A photo never enables anything here. Locking freezes only the selection: play and the position
  // bar keep working while a job runs.
  const bool video = enabled && !photo_;
  play_->setEnabled(video);
  position_->setEnabled(video);
  range_->setEnabled(video && !locked_);
  startField_->setEnabled(video && !locked_);
  endField_->setEnabled(video && !locked_);
}

void CTranscodePreviewDlg::LockSelection(bool locked) {
  locked_ = locked;
  // Controls come back on only once the duration is known, so unlocking before the first length
  // leaves them off.
  EnableControls(!firstLength_ && duration_ > 0);
}

void CTranscodePreviewDlg::ShowPlayingLook(bool playing) {
  if (playing) play_->SetImagesOnBrush(kStripColour, 215, 216, 214);
  else play_->SetImagesOnBrush(kStripColour, 163, 164, 162);
  play_->SetTooltip(QString::fromStdString(LoadString(playing ? IDS_TIP_PAUSE : IDS_TIP_PLAY)), true);
}

void CTranscodePreviewDlg::Load(const std::string& path, bool photo) {
  // The old file's timers and engine are stopped before any state is reset, so no tick or event
  // from it reads the new values.
  StopPreview();
  path_ = path;
  photo_ = photo;
  // With firstLength_ set again, the next length reported selects the whole new file.
  firstLength_ = true;
  duration_ = 0;
  rangeStart_ = rangeEnd_ = 0;
  rangeStartMs_ = rangeEndMs_ = 0;
  seekWhenPlaying_ = -1;
  range_->SetRange(0, 0);
  position_->SetPosition(0);
  position_->SetProgress(0);
  ShowTimes(0, 0);
  durationLabel_->setText(QString::fromStdString(FormatHms(0)));
  // A photo has nothing to play, cut or time: only its picture shows.
  for (QWidget* w : std::initializer_list<QWidget*>{play_, position_, range_, durationLabel_, startLabel_,
                                                    startField_, endLabel_, endField_, lengthLabel_})
    w->setVisible(!photo);
  Layout();
  update();
  EnableControls(false);
  // EnableControls(false) turned the play button off; for a video it is turned back on at once, so
  // the user can toggle before the duration is known.
  play_->setEnabled(!photo);
  // The posted toggle reaches OpenFile through OnPlayToggle once the engine reports that nothing
  // is open.
  PostMessage(Handle(), WM_PLAY_TOGGLE);
}

void CTranscodePreviewDlg::StopPreview() {
  timers_.Kill(kTimerPosition);
  timers_.Kill(kTimerStill);
  engine_.Stop();
  ShowPlayingLook(false);
  video_->hide();
}

void CTranscodePreviewDlg::PausePreview() {
  // Only a playing preview is paused; in any other state this does nothing, and the button look is
  // left as it is.
  if (engine_.State() != kStatePlaying) return;
  engine_.Pause();
  ShowPlayingLook(false);
}

bool CTranscodePreviewDlg::CurrentView(ViewState* view) {
  COpenglRender* renderer = engine_.Renderer();
  // This returns false when there is no renderer, no file is loaded, or the file fell back to
  // another view mode than the tile view set in the constructor.
  if (!renderer || path_.empty() || renderer->RequestedMode() != kViewTile) return false;
  *view = renderer->ModelView(kViewTile);
  return true;
}

void CTranscodePreviewDlg::AimView(double yaw, double pitch, double roll) {
  COpenglRender* renderer = engine_.Renderer();
  if (!renderer || path_.empty() || renderer->RequestedMode() != kViewTile) return;
  ViewAim aim;
  aim.yaw = static_cast<float>(yaw);
  aim.pitch = static_cast<float>(pitch);
  aim.roll = static_cast<float>(roll);
  renderer->AimView(kViewTile, aim);
  // The still picture is redrawn so that a paused video or a photo shows the new aim at once.
  engine_.RedrawStillPicture();
}

bool CTranscodePreviewDlg::OpenFile() {
  const int probe = engine_.Probe(path_, photo_);
  // Any refusal shows one message and returns before anything is opened; out of memory is checked
  // first, then unreadable files, and the rest count as the wrong camera.
  if (probe != kProbeShowable) {
    const ProbeResult& refused = engine_.LastProbe();
    if (probe == kProbeNoMemory)
      ShowMessageBoxById(Handle(), IDS_OUT_OF_MEMORY, 0, MB_OK);
    else if (refused.refusal == kRefusalUnreadable)
      ShowMessageBox(Handle(), CannotReadMessage(path_, refused.problem), "", MB_OK);
    else
      ShowMessageBoxById(Handle(), IDS_NOT_QUALIFIED_CAMERA, 0, MB_OK);
    return false;
  }
  const OpenResult opened = engine_.Open(path_, photo_);
  if (opened == OpenResult::kEngineMissing) return false;  // the engine said why
  if (opened == OpenResult::kUnreadablePhoto) {
    ShowMessageBox(Handle(), CannotReadMessage(path_, FileProblem::kCutShort), "", MB_OK);
    return false;
  }
  if (opened != OpenResult::kOk) {
    ShowMessageBoxById(Handle(), opened == OpenResult::kDrawingFailed ? IDS_DRAWING_FAILED : IDS_OPENGL2_REQUIRED, 0,
                       MB_OK);
    return false;
  }
  video_->show();
  // The still timer runs for photos and videos alike, while the position timer is started only for
  // a video, every 250 ms.
  timers_.Set(kTimerStill, kStillPictureTickMs);
  if (!photo_) {
    engine_.Play();
    ShowPlayingLook(true);
    timers_.Set(kTimerPosition, 250);
  }
  return true;
}

void CTranscodePreviewDlg::OnPlayToggle() {
  if (path_.empty()) return;
  switch (engine_.State()) {
    case kStatePlaying:
      PausePreview();
      break;
    case kStatePaused:
      engine_.Play();
      ShowPlayingLook(true);
      break;
    case kStateNone:
    case kStateStopped:
      // A stopped engine opens the file only when nothing is open yet, so a repeated toggle does
      // not open the file twice.
      if (!engine_.SomethingOpen()) OpenFile();
      break;
    default:
      break;
  }
}

void CTranscodePreviewDlg::OnPlayerEvent(int code, LPARAM value) {
  if (code == kPlayerStopped) {
    timers_.Kill(kTimerPosition);
    engine_.Stop();
    ShowPlayingLook(false);
    // The end of a video: play it again from the start of the range.
    if (value == kStopAtEnd && !photo_ && !path_.empty()) {
      // The range start is kept in positions and applied in the playing branch below, once the
      // reopened file plays.
      seekWhenPlaying_ = rangeStart_;
      OpenFile();
    }
  } else if (code == kPlayerPaused) {
    ShowPlayingLook(false);
  } else if (code == kPlayerPlaying) {
    ShowPlayingLook(true);
    const long long length = engine_.GetLength();
    if (length > 0) OnFirstLength(length);
    // A start of 0 needs no seek, so only a positive position is applied. The value is reset
    // afterwards so that a later play event does not seek again.
    if (seekWhenPlaying_ > 0) engine_.SetPosition(static_cast<double>(seekWhenPlaying_) / kPositionScale);
    seekWhenPlaying_ = -1;
  }
}

void CTranscodePreviewDlg::OnFirstLength(long long length) {
  // Only the first positive length counts; later reports leave the user's selection alone.
  if (!firstLength_ || length <= 0) return;
  firstLength_ = false;
  duration_ = length;
  rangeStartMs_ = 0;
  rangeEndMs_ = length;
  rangeStart_ = 0;
  rangeEnd_ = kPositionScale;
  range_->SetRange(rangeStart_, rangeEnd_);
  ShowTimes(rangeStartMs_, rangeEndMs_);
  durationLabel_->setText(QString::fromStdString(FormatHms(length)));
  EnableControls(true);
}

void CTranscodePreviewDlg::OnTimer(unsigned id) {
  if (id == kTimerStill) {
    view_.OnStillTimer();
    return;
  }
  if (id != kTimerPosition) return;
  // The duration may be unknown when the engine says it plays; it comes here then.
  if (firstLength_) OnFirstLength(engine_.GetLength());
  // The bar is not moved while the user is dragging its thumb, so it does not jump under the
  // mouse.
  if (engine_.State() != kStatePlaying || duration_ <= 0 || position_->Tracking()) return;
  // Clamping keeps a time read past the duration at the bar's end.
  const double fraction = std::clamp(static_cast<double>(engine_.GetTime()) / static_cast<double>(duration_), 0.0, 1.0);
  position_->SetPosition(static_cast<int>(fraction * kPositionScale));
  position_->SetProgress(fraction);
}

void CTranscodePreviewDlg::SeekTo(int position) {
  if (engine_.State() == kStateNone || engine_.State() == kStateStopped) return;
  // For the same reason as the guard in OnScroll, the position stops one short of the end: 10000
  // becomes 9999.
  position = std::clamp(position, 0, kPositionScale - 1);
  engine_.SetPosition(static_cast<double>(position) / kPositionScale);
  position_->SetPosition(position);
  position_->SetProgress(static_cast<double>(position) / kPositionScale);
  // A paused video is redrawn so that the picture shows the frame sought to.
  if (engine_.State() == kStatePaused) engine_.RedrawVideo();
}

int CTranscodePreviewDlg::PositionOf(long long ms) const {
  if (duration_ <= 0) return 0;
  // Rounding picks the nearest position: with 30500 ms of 120000, 30500*10000/120000 = 2541.67
  // becomes 2542.
  const double position = std::round(static_cast<double>(ms) * kPositionScale / static_cast<double>(duration_));
  return static_cast<int>(std::clamp(position, 0.0, static_cast<double>(kPositionScale)));
}

void CTranscodePreviewDlg::ShowTimes(long long startMs, long long endMs) {
  startField_->setText(TimeText(startMs));
  endField_->setText(TimeText(endMs));
  // Clearing the modified flag makes OnTimeTyped ignore the editingFinished signal that follows
  // text set here rather than typed.
  startField_->setModified(false);
  endField_->setModified(false);
  lengthLabel_->setText(Text(IDS_RANGE_LENGTH) + QStringLiteral(" ") + TimeText(std::max(0LL, endMs - startMs)));
}

void CTranscodePreviewDlg::Select(long long startMs, long long endMs, bool seekToStart) {
  rangeStartMs_ = startMs;
  rangeEndMs_ = std::max(startMs, endMs);
  rangeStart_ = PositionOf(rangeStartMs_);
  // The end position is kept at or after the start, even when both times round to the same
  // position.
  rangeEnd_ = std::max(rangeStart_, PositionOf(rangeEndMs_));
  range_->SetRange(rangeStart_, rangeEnd_);
  ShowTimes(rangeStartMs_, rangeEndMs_);
  // Seeking to the end that moved lets the picture show the new boundary.
  SeekTo(seekToStart ? rangeStart_ : rangeEnd_);
  if (selectionChanged_) selectionChanged_();
}

void CTranscodePreviewDlg::OnRangeChanged(int grab) {
  if (firstLength_ || photo_) return;
  // A thumb taken while the preview plays pauses it, so that its picture stays.
  if (grab != CRangeSlider::kValue) PausePreview();
  // A click on the channel, rather than on a thumb, only seeks; the selection stays as it was.
  if (grab == CRangeSlider::kValue) {
    SeekTo(static_cast<int>(range_->Value()));
    return;
  }
  // Both thumbs are read: a drag with Shift moves them together. A thumb that did not
  // move keeps its exact (perhaps typed) time.
  const int start = std::clamp(static_cast<int>(range_->Start()), 0, kPositionScale);
  const int end = std::clamp(static_cast<int>(range_->End()), start, kPositionScale);
  // For example, if only the end thumb moved, the start keeps a typed 12345 ms instead of being
  // rounded to a position's time.
  const long long startMs = start == rangeStart_ ? rangeStartMs_ : duration_ * start / kPositionScale;
  const long long endMs = end == rangeEnd_ ? rangeEndMs_ : duration_ * end / kPositionScale;
  Select(startMs, endMs, grab == CRangeSlider::kStart);
}

void CTranscodePreviewDlg::ShowTimeNote(QLineEdit* field, const QString& note) {
  timeNote_ = note;
  // The note appears just below the field and is kept so that TimeNote() can read it.
  QToolTip::showText(field->mapToGlobal(QPoint(0, field->height())), note, field);
}

void CTranscodePreviewDlg::OnTimeTyped(bool start) {
  QLineEdit* field = start ? startField_ : endField_;
  // editingFinished also fires when focus leaves an unchanged field; such a field is skipped.
  if (!field->isModified()) return;
  field->setModified(false);
  long long ms = 0;
  if (!ParseTime(field->text().toStdString(), &ms)) {
    // Unparsable text is replaced by the selection actually kept.
    ShowTimes(rangeStartMs_, rangeEndMs_);
    ShowTimeNote(field, Text(IDS_TYPE_TIME));
    return;
  }
  if (start) SetStartTime(ms);
  else SetEndTime(ms);
}

bool CTranscodePreviewDlg::SetStartTime(long long ms) {
  if (firstLength_ || photo_ || duration_ <= 0) return false;
  timeNote_.clear();
  if (ms > rangeEndMs_) {
    ShowTimes(rangeStartMs_, rangeEndMs_);
    ShowTimeNote(startField_, Text(IDS_START_AFTER_END).arg(TimeText(rangeEndMs_)));
    return false;
  }
  PausePreview();
  // A start after the end was refused above; a negative start is clamped to 0 here.
  Select(std::max(0LL, ms), rangeEndMs_, true);
  return true;
}

bool CTranscodePreviewDlg::SetEndTime(long long ms) {
  if (firstLength_ || photo_ || duration_ <= 0) return false;
  timeNote_.clear();
  if (ms < rangeStartMs_) {
    ShowTimes(rangeStartMs_, rangeEndMs_);
    ShowTimeNote(endField_, Text(IDS_END_BEFORE_START).arg(TimeText(rangeStartMs_)));
    return false;
  }
  PausePreview();
  // An end past the duration is clamped to it, and the note then says that the time was set to the
  // end.
  Select(rangeStartMs_, std::min(ms, duration_), false);
  if (ms > duration_) ShowTimeNote(endField_, Text(IDS_TIME_SET_TO_END).arg(TimeText(duration_)));
  return true;
}

LRESULT CTranscodePreviewDlg::OnMessage(unsigned msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PLAY_TOGGLE:
      OnPlayToggle();
      return 0;
    case WM_PLAYER_EVENT:
      OnPlayerEvent(static_cast<int>(wParam), lParam);
      return 0;
    case WM_MEDIA_ENDED:
      // Only the end of the file still playing stops it.
      if (engine_.IsCurrentPlayer(static_cast<unsigned>(lParam))) OnPlayerEvent(kPlayerStopped, kStopAtEnd);
      return 0;
    case WM_RANGE_CHANGED:
      // Only range messages carrying this panel's slider id are taken.
      if (wParam == static_cast<WPARAM>(kRangeSliderId)) OnRangeChanged(static_cast<int>(lParam));
      return 0;
    case WM_VIEW_DRAG:
    case WM_VIEW_FLING:
    case WM_VIEW_ZOOM:
    case WM_VIEW_EXPOSED:
      view_.OnMessage(msg, wParam, lParam);
      return 0;
    case WM_DRAW_FAILED:
      // A draw failure with nothing open needs no stop and no message.
      if (!engine_.SomethingOpen()) return 0;
      StopPreview();
      ShowMessageBoxById(Handle(), IDS_DRAWING_FAILED, 0, MB_OK);
      return 0;
    case WM_OPEN_DROPPED: {
      auto* handle = reinterpret_cast<DropHandle*>(lParam);
      if (!handle) return 0;
      // The message carries a DropHandle allocated on the heap, which this handler deletes; the
      // first path is copied out before the delete, and the others are dropped.
      const std::string first = handle->paths.empty() ? std::string() : handle->paths.front();
      delete handle;
      if (!first.empty() && dropped_) dropped_(first);
      return 0;
    }
    default:
      return 0;
  }
}

}  // namespace kv
