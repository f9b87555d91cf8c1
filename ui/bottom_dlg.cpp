/*
 * The player's bottom control bar. It builds image buttons, a seek slider, a volume slider and two
 * time labels, and places them all again on every resize. Each user action becomes a message
 * posted to the main window; the bar itself only tracks mute. The main window in turn pushes
 * playback time, length, play, loop, seek and photo state into the bar. Tooltips depend on the
 * play, loop and mute state, so each such change reruns Retranslate.
 */
#include "ui/bottom_dlg.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

#include "platform/strings/strings.h"
#include "platform/core/window_messages.h"
#include "ui/button_ex.h"
#include "ui/time_format.h"
#include "ui/track_bar.h"

namespace kv {

QString CBOTTOMDLG::FormatTime(long long ms) { return QString::fromStdString(FormatHms(ms)); }

namespace {
QString Text(int id) { return QString::fromStdString(LoadString(id)); }
}  // namespace

// A 60 x 20 tile drawn once; paintEvent fills the bar with a brush of it, which repeats the tile
// over the whole area.
QPixmap CBOTTOMDLG::BackgroundTile() {
  // The bar's colours (0xFF202020 to 0xFF090909) at low contrast: the whole tile is a
  // vertical gradient, and its top-left 45 x 15 pixels a few levels lighter, so the
  // tiles read as a fine texture rather than as a row of empty button slots.
  QPixmap tile(60, 20);
  QPainter painter(&tile);
  QLinearGradient ground(0, 0, 0, 20);
  ground.setColorAt(0, QColor::fromRgba(0xFF1A1A1A));
  ground.setColorAt(1, QColor::fromRgba(0xFF090909));
  painter.fillRect(QRect(0, 0, 60, 20), ground);
  QLinearGradient block(0, 0, 0, 15);
  block.setColorAt(0, QColor::fromRgba(0xFF202020));
  block.setColorAt(1, QColor::fromRgba(0xFF0E0E0E));
  painter.fillRect(QRect(0, 0, 45, 15), block);
  painter.end();
  return tile;
}

CBOTTOMDLG::CBOTTOMDLG(QWidget* parent, WindowHandle mainWindow) : QWidget(parent), mainWindow_(mainWindow) {
  setMouseTracking(true);
  setFocusPolicy(Qt::ClickFocus);
  struct Face {
    int id, normal, hover, pressed, background;
  };
  // Each button is stored in buttons_ under its id. The lambda captures the id by value, so every
  // click reaches OnButton with its own id.
  for (const Face& f : {Face{kPlay, 163, 164, 162, 314}, Face{kStop, 167, 132, 167, 314},
                        Face{kNext, 173, 132, 173, 314}, Face{kBack, 165, 132, 165, 314},
                        Face{kLoop, 172, 132, 172, 314}, Face{kRewind, 323, 322, 321, 0},
                        Face{kForward, 326, 325, 321, 0}, Face{kVol, 176, 132, 176, 161},
                        Face{kOpenDir, 186, 187, 194, 161}, Face{kConverter, 456, 132, 456, 161},
                        Face{kFlipper, 180, 132, 180, 161}, Face{kReframe, 457, 132, 457, 161}}) {
    auto* b = new CButtonEx(this);
    b->SetImages(f.normal, f.hover, f.pressed, f.background);
    buttons_[f.id] = b;
    const int id = f.id;
    connect(b, &CButtonEx::clicked, this, [this, id] { OnButton(id); });
  }
  // Rewind and forward are built and laid out but hidden; OnButton treats them as back and next.
  buttons_[kRewind]->hide();
  buttons_[kForward]->hide();

  seek_ = new CSliderCtrlEx(this);
  seek_->SetRange(0, kPositionScale);
  // Positions run from 0 to kPositionScale, the same scale SetTime maps a 0..1 fraction onto.
  seek_->OnScroll([this](int, int position) {
    // The very end is never requested: seeking there would end the file.
    if (position != seek_->Maximum()) PostMessage(mainWindow_, WM_SEEK, kSeekSliderId, position);
    seek_->update();
  });
  volume_ = new CSliderVolume(this);
  volume_->SetRange(0, 80);
  volume_->SetPosition(50);
  // Colour values as the platform writes them (0x00BBGGRR): two blues.
  volume_->SetColours(QColor(0x00, 0x00, 0xC4), QColor(0x00, 0x00, 0xFF));
  volume_->OnScroll([this](int, int position) { PostMessage(mainWindow_, WM_SET_VOLUME, kVolumeSliderId, position); });

  // Iterates over pointers to the two label members so both are created with the same style and
  // font.
  for (QLabel** label : {&time_, &length_}) {
    *label = new QLabel(QStringLiteral("00:00:00"), this);
    (*label)->setStyleSheet(QStringLiteral("color: #C8C8C8;"));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(10);
    (*label)->setFont(font);
    (*label)->setAlignment(Qt::AlignCenter);
  }

  background_ = QBrush(BackgroundTile());
  Retranslate();
  Layout();
}

CButtonEx* CBOTTOMDLG::Button(int id) const {
  auto it = buttons_.find(id);
  return it == buttons_.end() ? nullptr : it->second;
}

void CBOTTOMDLG::Layout() {
  const int W = width(), H = height();
  // s grows with the width from 1.0 at 640 or less to 1.5 at 960 or more. Example: W = 800 gives s
  // = 1.25, putting the volume button at x = 800 - 87.5 - 150 = 562.
  const double s = std::clamp(W / 640.0, 1.0, 1.5);
  auto at = [&](int id, int x, int y, int w, int h) { buttons_[id]->setGeometry(x, y, w, h); };
  at(kPlay, (W - 35) / 2, 20, 30, 30);
  at(kStop, (W - 55) / 2 + 52, 20, 30, 30);
  at(kNext, (W - 55) / 2 + 90, 20, 30, 30);
  at(kBack, (W - 55) / 2 - 30, 20, 30, 30);
  at(kLoop, (W - 55) / 2 - 70, H - 37, 30, 30);
  at(kRewind, 50, H - 54, 30, 13);
  at(kForward, W - 80, H - 54, 30, 13);
  at(kVol, static_cast<int>(W - 70 * s - 150), H - 34, 30, 30);
  at(kOpenDir, W - 105, H - 35, 34, 32);
  at(kConverter, 60, H - 35, 30, 30);
  at(kFlipper, 105, H - 35, 30, 30);
  at(kReframe, 150, H - 35, 30, 30);
  seek_->setGeometry(50, H - 54, W - 100, 14);
  // Below 960 the slider is W * 70 / 640 wide: 70 at 640, reaching 105 at 960, where the fixed 105
  // takes over.
  const int volumeWidth = W > 960 ? 105 : W * 70 / 640;
  volume_->setGeometry(static_cast<int>(W - 70 * s - 120), H - 32, volumeWidth, 25);
  time_->setGeometry(0, 1, 50, 14);
  length_->setGeometry(W - 50, 1, 50, 14);
}

void CBOTTOMDLG::resizeEvent(QResizeEvent*) { Layout(); }

void CBOTTOMDLG::SetPlayingLook(bool playing) {
  playing_ = playing;
  // While playing, the button shows the pause images.
  if (playing) buttons_[kPlay]->SetImages(215, 216, 214, 314);
  else buttons_[kPlay]->SetImages(163, 164, 162, 314);
  Retranslate();
}

void CBOTTOMDLG::SetLooping(bool looping) {
  looping_ = looping;
  buttons_[kLoop]->SetImages(looping ? 171 : 172, 132, looping ? 171 : 172, 314);
  Retranslate();
}

void CBOTTOMDLG::Retranslate() {
  const std::pair<int, int> tips[] = {{kStop, IDS_STOP},
                                      {kNext, IDS_TIP_NEXT_FRAME},
                                      {kBack, IDS_TIP_BACK_TO_START},
                                      {kRewind, IDS_TIP_BACK_TO_START},
                                      {kForward, IDS_TIP_NEXT_FRAME},
                                      {kOpenDir, IDS_TIP_OPEN_FILE},
                                      {kConverter, IDS_TIP_CONVERTER},
                                      {kFlipper, IDS_TIP_DIRECTION},
                                      {kReframe, IDS_TIP_REFRAME}};
  // Every tooltip is set again on each call, so a change of state or language can simply rerun
  // this.
  for (auto [id, tip] : tips) buttons_[id]->SetTooltip(Text(tip), true);
  buttons_[kPlay]->SetTooltip(Text(playing_ ? IDS_TIP_PAUSE : IDS_TIP_PLAY), true);
  buttons_[kLoop]->SetTooltip(Text(looping_ ? IDS_TIP_LOOP_ON : IDS_TIP_LOOP_OFF), true);
  buttons_[kVol]->SetTooltip(Text(muted_ ? IDS_TIP_SOUND_ON : IDS_TIP_MUTE), true);
  volume_->setToolTip(Text(IDS_TIP_VOLUME));
  seek_->setToolTip(Text(IDS_TIP_SEEK));
}

void CBOTTOMDLG::SetTime(double fraction, long long ms) {
  // While the user drags the handle, playback updates leave the slider alone so it does not jump
  // under the mouse; the time label still updates.
  if (!seek_->Tracking()) {
    seek_->SetPosition(static_cast<int>(fraction * kPositionScale));
    seek_->SetProgress(fraction);
  }
  time_->setText(FormatTime(ms));
}

void CBOTTOMDLG::SetLength(const QString& text) { length_->setText(text); }

void CBOTTOMDLG::ResetSlider() {
  seek_->SetPosition(0);
  seek_->SetProgress(0);
  time_->setText(QStringLiteral("00:00:00"));
}

void CBOTTOMDLG::EnableSeek(bool enabled) {
  seekAllowed_ = enabled;
  // seekAllowed_ keeps the player's permission apart from photo_, so changing from a photo back to
  // a video restores what EnableSeek last set.
  seek_->setEnabled(enabled && !photo_);
}

void CBOTTOMDLG::SetPhotoShown(bool photo) {
  photo_ = photo;
  // A photo has no time: pause, the frame steps, loop and the position do nothing.
  for (int id : {kPlay, kBack, kNext, kLoop}) buttons_[id]->setEnabled(!photo);
  seek_->setEnabled(seekAllowed_ && !photo);
}

QString CBOTTOMDLG::TimeText() const { return time_->text(); }

void CBOTTOMDLG::OnButton(int id) {
  switch (id) {
    case kPlay: PostMessage(mainWindow_, WM_PLAY_TOGGLE); break;
    case kStop:
      // Stop posts two messages in order: a player-stopped event marked as coming from the user,
      // then the end of any screen recording.
      PostMessage(mainWindow_, WM_PLAYER_EVENT, kPlayerStopped, kStopFromUser);
      PostMessage(mainWindow_, WM_STOP_SCREEN_RECORD);
      break;
    case kLoop: PostMessage(mainWindow_, WM_TOGGLE_LOOP); break;
    case kBack:
    case kRewind: PostMessage(mainWindow_, WM_REWIND); break;
    case kNext:
    case kForward: PostMessage(mainWindow_, WM_NEXT_FRAME); break;
    case kVol:
      // Mute is toggled here first, then the button images, the main window, the volume slider's
      // repaint and the tooltip follow it.
      muted_ = !muted_;
      buttons_[kVol]->SetImages(muted_ ? 190 : 176, 132, muted_ ? 190 : 176, 161);
      PostMessage(mainWindow_, WM_SET_MUTE, muted_ ? 1 : 0);
      volume_->update();
      Retranslate();
      break;
    case kOpenDir: PostMessage(mainWindow_, WM_OPEN_FILE); break;
    case kConverter: PostMessage(mainWindow_, WM_OPEN_CONVERTER); break;
    case kFlipper: PostMessage(mainWindow_, WM_FLIP_VIEW); break;
    case kReframe: PostMessage(mainWindow_, WM_OPEN_REFRAME); break;
    default: break;
  }
}

void CBOTTOMDLG::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), background_);
}

// Enter and leave of the pointer are forwarded to the main window as WM_BAR_ENTER and
// WM_BAR_LEAVE.
void CBOTTOMDLG::enterEvent(QEnterEvent*) { PostMessage(mainWindow_, WM_BAR_ENTER); }

void CBOTTOMDLG::leaveEvent(QEvent*) { PostMessage(mainWindow_, WM_BAR_LEAVE); }

void CBOTTOMDLG::keyPressEvent(QKeyEvent* event) {
  // Right and Down step one frame; everything else goes on as usual.
  if (event->key() == Qt::Key_Right || event->key() == Qt::Key_Down) PostMessage(mainWindow_, WM_NEXT_FRAME);
  // The key still goes to QWidget, so its default handling runs after the frame step.
  QWidget::keyPressEvent(event);
}

}  // namespace kv
