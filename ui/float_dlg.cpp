#include "ui/float_dlg.h"

#include <QPainter>
#include <QTimerEvent>

#include "platform/window_messages.h"
#include "platform/clock.h"
#include "ui/button_ex.h"

namespace kv {

CFloatDlg::CFloatDlg(QWidget* parent, WindowHandle mainWindow) : QWidget(parent), mainWindow_(mainWindow) {
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
  setAttribute(Qt::WA_ShowWithoutActivating);
  struct Face {
    int id, normal, background;
  };
  for (const Face& f : {Face{kSphere, 413, 161}, Face{kTile, 418, 161}, Face{kPlanet, 462, 161},
                        Face{kHalfball, 416, 161}, Face{kIndome, 418, 161}, Face{kLayer, 420, 161},
                        Face{kDirection, 431, 161}, Face{kReset, 0, 161}, Face{kSnapShot, 0, 161},
                        Face{kRecord, 467, 398}}) {
    auto* b = new CButtonEx(this);
    b->SetImages(f.normal, 132, f.normal, f.background);
    buttons_[f.id] = b;
    const int id = f.id;
    connect(b, &CButtonEx::clicked, this, [this, id] { OnButton(id); });
  }
  buttons_[kRecord]->SetImages(467, 132, 468, 398);
  // Reset and SnapShot show their symbols drawn on the plain background.
  buttons_[kReset]->SetText(QStringLiteral("⟲"));
  buttons_[kSnapShot]->SetText(QStringLiteral("◉"));
  Layout();
}

CButtonEx* CFloatDlg::Button(int id) const {
  auto it = buttons_.find(id);
  return it == buttons_.end() ? nullptr : it->second;
}

void CFloatDlg::Layout() {
  // The buttons side by side in the middle of the panel.
  const int ids[] = {kSphere, kTile, kPlanet, kHalfball, kIndome, kLayer, kDirection, kReset, kSnapShot, kRecord};
  const int count = static_cast<int>(sizeof ids / sizeof ids[0]);
  int x = (width() - count * 34) / 2;
  for (int id : ids) {
    buttons_[id]->setGeometry(x, 0, 30, 30);
    x += 34;
  }
}

void CFloatDlg::resizeEvent(QResizeEvent*) { Layout(); }

void CFloatDlg::SelectMode(int id) {
  // The pictures each mode button sets; 0 leaves a button as it is.
  struct Row {
    int pressed, sphere, tile, planet, halfball, indome, layer;
  };
  static const Row rows[] = {
      {kSphere, 413, 418, 462, 416, 418, 420},  {kTile, 412, 419, 462, 416, 418, 420},
      {kPlanet, 412, 418, 461, 416, 418, 420},  {kHalfball, 412, 0, 0, 417, 418, 420},
      {kIndome, 412, 0, 0, 416, 419, 420},      {kLayer, 412, 0, 0, 416, 418, 421},
  };
  for (const Row& r : rows) {
    if (r.pressed != id) continue;
    const std::pair<int, int> looks[] = {{kSphere, r.sphere}, {kTile, r.tile},     {kPlanet, r.planet},
                                         {kHalfball, r.halfball}, {kIndome, r.indome}, {kLayer, r.layer}};
    for (auto [button, picture] : looks)
      if (picture) buttons_[button]->SetImage(picture, picture);
  }
}

void CFloatDlg::Reset() {
  SelectMode(kSphere);
  directionFlag_ = false;
  buttons_[kDirection]->SetImage(431, 431);
}

void CFloatDlg::OnButton(int id) {
  static const std::map<int, int> kModes = {{kDirection, kViewCommandDirection}, {kHalfball, kViewCommandHalfball}, {kIndome, kViewCommandIndome},
      {kLayer, kViewCommandLayer},         {kSphere, kViewCommandSphere},     {kReset, kViewCommandReset},
      {kTile, kViewCommandTile},           {kPlanet, kViewCommandPlanet}};
  if (id == kRecord) {
    if (busy_) return;
    if (!recording_) {
      PostMessage(mainWindow_, WM_START_SCREEN_RECORD);
      recordPressTime_ = TickCountMs();
    } else if (TickCountMs() - recordPressTime_ > 2999) {
      // A recording lasts at least three seconds.
      PostMessage(mainWindow_, WM_STOP_SCREEN_RECORD);
    }
    return;
  }
  if (id == kSnapShot) {
    PostMessage(mainWindow_, WM_TAKE_SCREENSHOT);
  } else if (auto it = kModes.find(id); it != kModes.end()) {
    PostMessage(mainWindow_, WM_VIEW_MODE, 0, it->second);
    if (id == kDirection) {
      directionFlag_ = !directionFlag_;
      buttons_[kDirection]->SetImage(directionFlag_ ? 430 : 431, directionFlag_ ? 430 : 431);
    } else {
      SelectMode(id);
    }
  }
  if (id != kReset) update();
}

void CFloatDlg::SetRecording(bool recording) {
  recording_ = recording;
  if (recording && !blinkTimer_) {
    blinkTimer_ = startTimer(500);
  } else if (!recording && blinkTimer_) {
    killTimer(blinkTimer_);
    blinkTimer_ = 0;
  }
  if (!recording) buttons_[kRecord]->SetImages(467, 132, 468, 398);
}

void CFloatDlg::timerEvent(QTimerEvent* event) {
  if (event->timerId() != blinkTimer_) return;
  blink_ = !blink_;
  buttons_[kRecord]->SetImages(blink_ ? 469 : 467, 132, blink_ ? 470 : 468, 398);
}

void CFloatDlg::EnableSnapShot(bool enabled) { buttons_[kSnapShot]->setEnabled(enabled); }
void CFloatDlg::EnableRecord(bool enabled) { buttons_[kRecord]->setEnabled(enabled); }

void CFloatDlg::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(0x1A, 0x1A, 0x1A, 235));
}

void CFloatDlg::enterEvent(QEnterEvent*) { PostMessage(mainWindow_, WM_SHOW_PANEL); }
void CFloatDlg::leaveEvent(QEvent*) { PostMessage(mainWindow_, WM_HIDE_PANEL_LATER); }

}  // namespace kv
