/*
 * Builds a floating panel with view-mode buttons plus turn-over, reset, screenshot and record
 * buttons; each click posts a message to the main window. SetSupportedModes stores the source's
 * layout and picture size, and Layout then shows only the mode buttons ViewModeSupported allows,
 * centred in one row. SetShownMode and SetUpsideDown swap button faces to match what the main
 * window reports. SetRecording runs a half-second timer that makes the record button blink, and
 * restores its still look when recording stops.
 */
#include "ui/float_dlg.h"

#include <utility>

#include <QPainter>
#include <QTimerEvent>

#include "platform/core/clock.h"
#include "platform/strings/strings.h"
#include "platform/core/window_messages.h"
#include "render/models/view_modes.h"
#include "ui/button_ex.h"
#include "ui/view_mode_faces.h"

namespace kv {
namespace {

// The mode buttons in panel order and the mode each shows.
struct ModeButton {
  int id, mode;
};
// This table drives creation, tooltips, layout, selection and click dispatch alike, so a mode
// added here gets all of them.
constexpr ModeButton kModeButtons[] = {
    {CFloatDlg::kSphere, kViewSphere},     {CFloatDlg::kTile, kViewTile},     {CFloatDlg::kPlanet, kViewPlanet},
    {CFloatDlg::kHalfball, kViewHalfball}, {CFloatDlg::kIndome, kViewIndome}, {CFloatDlg::kLayer, kViewLayer},
};

QString Text(int id) { return QString::fromStdString(LoadString(id)); }

}  // namespace

CFloatDlg::CFloatDlg(QWidget* parent, WindowHandle mainWindow) : QWidget(parent), mainWindow_(mainWindow) {
  // A frameless tool window that, with WA_ShowWithoutActivating, appears without taking activation
  // or focus from the main window.
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
  setAttribute(Qt::WA_ShowWithoutActivating);
  for (const ModeButton& m : kModeButtons) {
    auto* b = new CButtonEx(this);
    const int plain = FaceOfViewMode(m.mode).plain;
    // Plain face for normal and pressed, 132 as hover (the number CButtonEx treats as its overlay
    // highlight) and 161 as the panel's button background.
    b->SetImages(plain, 132, plain, 161);
    buttons_[m.id] = b;
  }
  // Turn over, back home, and a camera for the screenshot.
  for (auto [id, face] : {std::pair{kDirection, 431}, std::pair{kReset, 432}, std::pair{kSnapShot, 433}}) {
    auto* b = new CButtonEx(this);
    b->SetImages(face, 132, face, 161);
    buttons_[id] = b;
  }
  auto* record = new CButtonEx(this);
  record->SetImages(467, 132, 468, 398);
  buttons_[kRecord] = record;
  // Connected after every button exists, so the fixed buttons and the record button are wired by
  // the same loop as the mode buttons.
  for (auto [id, button] : buttons_) {
    const int which = id;
    connect(button, &CButtonEx::clicked, this, [this, which] { OnButton(which); });
  }
  Retranslate();
  Layout();
}

CButtonEx* CFloatDlg::Button(int id) const {
  auto it = buttons_.find(id);
  return it == buttons_.end() ? nullptr : it->second;
}

void CFloatDlg::Retranslate() {
  for (const ModeButton& m : kModeButtons) buttons_[m.id]->SetTooltip(Text(FaceOfViewMode(m.mode).tip), true);
  buttons_[kDirection]->SetTooltip(Text(IDS_TIP_DIRECTION), true);
  buttons_[kReset]->SetTooltip(Text(IDS_TIP_RESET), true);
  buttons_[kSnapShot]->SetTooltip(Text(IDS_TIP_SNAPSHOT), true);
  // The record tooltip depends on recording_, which is why SetRecording calls Retranslate.
  buttons_[kRecord]->SetTooltip(Text(recording_ ? IDS_TIP_STOP_RECORD : IDS_TIP_RECORD), true);
}

void CFloatDlg::SetSupportedModes(int layout, int frameWidth, int frameHeight) {
  layout_ = layout;
  frameWidth_ = frameWidth;
  frameHeight_ = frameHeight;
  Layout();
}

void CFloatDlg::Layout() {
  // The buttons side by side in the middle of the panel; a mode the source cannot
  // show has no button.
  std::vector<int> ids;
  for (const ModeButton& m : kModeButtons) {
    const bool shown = ViewModeSupported(layout_, frameWidth_, frameHeight_, m.mode);
    buttons_[m.id]->setVisible(shown);
    if (shown) ids.push_back(m.id);
  }
  for (int id : {kDirection, kReset, kSnapShot, kRecord}) ids.push_back(id);
  // Each button is 30 wide with a 4-pixel gap. Example: width 300 with 4 mode buttons shown plus
  // the 4 fixed ones gives 8 × 34 = 272, so x starts at (300 − 272) / 2 = 14.
  int x = (width() - static_cast<int>(ids.size()) * 34) / 2;
  for (int id : ids) {
    buttons_[id]->setGeometry(x, 0, 30, 30);
    x += 34;
  }
}

void CFloatDlg::resizeEvent(QResizeEvent*) { Layout(); }

void CFloatDlg::SetShownMode(int mode) {
  for (const ModeButton& m : kModeButtons) {
    const ViewModeFace face = FaceOfViewMode(m.mode);
    const int picture = m.mode == mode ? face.selected : face.plain;
    // SetImage uses one picture for normal and pressed and resets hover to the shared highlight.
    buttons_[m.id]->SetImage(picture, picture);
  }
  update();
}

void CFloatDlg::SetUpsideDown(bool upsideDown) {
  const int face = upsideDown ? 430 : 431;
  buttons_[kDirection]->SetImage(face, face);
}

void CFloatDlg::OnButton(int id) {
  if (id == kRecord) {
    // recording_ changes only through SetRecording, so until the main window reports a recording,
    // each click posts another start.
    if (!recording_) {
      PostMessage(mainWindow_, WM_START_SCREEN_RECORD);
      // Example: start clicked at tick 10000; a click at 12500 (2500 ms later) is ignored, while
      // one at 13000 (3000 ms) posts stop.
      recordPressTime_ = TickCountMs();
    } else if (TickCountMs() - recordPressTime_ > 2999) {
      // A recording lasts at least three seconds.
      PostMessage(mainWindow_, WM_STOP_SCREEN_RECORD);
    }
    return;
  }
  if (id == kSnapShot) PostMessage(mainWindow_, WM_TAKE_SCREENSHOT);
  if (id == kDirection) PostMessage(mainWindow_, WM_VIEW_MODE, 0, kViewCommandDirection);
  if (id == kReset) PostMessage(mainWindow_, WM_VIEW_MODE, 0, kViewCommandReset);
  // A mode button: the main window shows the mode and tells the bars which one it is.
  for (const ModeButton& m : kModeButtons)
    if (m.id == id) PostMessage(mainWindow_, WM_VIEW_MODE, 0, m.mode);
}

void CFloatDlg::SetRecording(bool recording) {
  recording_ = recording;
  // The guard keeps repeated SetRecording(true) calls from starting a second timer; 0 means no
  // timer.
  if (recording && !blinkTimer_) {
    blinkTimer_ = startTimer(500);
  } else if (!recording && blinkTimer_) {
    killTimer(blinkTimer_);
    blinkTimer_ = 0;
  }
  // Puts back the still pictures, since the last blink tick may have left the alternate pair
  // showing.
  if (!recording) buttons_[kRecord]->SetImages(467, 132, 468, 398);
  Retranslate();
}

void CFloatDlg::timerEvent(QTimerEvent* event) {
  // Ignores timers other than the blink timer.
  if (event->timerId() != blinkTimer_) return;
  blink_ = !blink_;
  buttons_[kRecord]->SetImages(blink_ ? 469 : 467, 132, blink_ ? 470 : 468, 398);
}

void CFloatDlg::EnableRecord(bool enabled) { buttons_[kRecord]->setEnabled(enabled); }

void CFloatDlg::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // A dark fill at alpha 235 of 255, so nearly opaque.
  p.fillRect(rect(), QColor(0x1A, 0x1A, 0x1A, 235));
}

void CFloatDlg::enterEvent(QEnterEvent*) { PostMessage(mainWindow_, WM_SHOW_PANEL); }
// Hiding is left to the main window as a deferred request rather than done here.
void CFloatDlg::leaveEvent(QEvent*) { PostMessage(mainWindow_, WM_HIDE_PANEL_LATER); }

}  // namespace kv
