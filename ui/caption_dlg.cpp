#include "ui/caption_dlg.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>

#include "platform/core/window_messages.h"
#include "platform/qt/pictures.h"
#include "platform/strings/strings.h"
#include "render/models/view_modes.h"
#include "ui/button_ex.h"
#include "ui/view_mode_faces.h"

namespace kv {

namespace {

// The view buttons, right to left, and the mode each shows.
struct ViewButton {
  int id, mode;
};
constexpr ViewButton kViewButtons[] = {
    {CCaptionDlg::k2D, kView2D},         {CCaptionDlg::kSphere, kViewSphere}, {CCaptionDlg::kHalfBall, kViewHalfball},
    {CCaptionDlg::kInDome, kViewIndome}, {CCaptionDlg::kLayer, kViewLayer},
};

QString Text(int id) { return QString::fromStdString(LoadString(id)); }

}  // namespace

CCaptionDlg::CCaptionDlg(QWidget* parent, WindowHandle mainWindow) : QWidget(parent), mainWindow_(mainWindow) {
  setMouseTracking(true);
  struct Face {
    int id, normal;
  };
  // Normal pictures; every caption button has the shared hover highlight and the
  // caption background.
  for (const Face& f : {Face{kMin, 129}, Face{kMax, 147}, Face{kClose, 131}, Face{kMenu, 159}, Face{kPalette, 203},
                        Face{kPanel, 160}, Face{k2D, 414}, Face{kSphere, 412}, Face{kHalfBall, 416},
                        Face{kInDome, 418}, Face{kLayer, 420}, Face{kDirection, 423}}) {
    auto* b = new CButtonEx(this);
    b->SetImages(f.normal, 132, f.normal, 158);
    b->resize(30, 30);
    buttons_[f.id] = b;
    const int id = f.id;
    connect(b, &CButtonEx::clicked, this, [this, id] { OnButton(id); });
  }
  SetSourceLayout(0, 0, 0);
  Retranslate();
}

CButtonEx* CCaptionDlg::Button(int id) const {
  auto it = buttons_.find(id);
  return it == buttons_.end() ? nullptr : it->second;
}

void CCaptionDlg::SetTitle(const QString& title) {
  title_ = title;
  update();
}

void CCaptionDlg::SetMaximisedState(int state) {
  maximised_ = state == 0;
  const int face = maximised_ ? 344 : 147;
  buttons_[kMax]->SetImages(face, 132, face, 158);
  Retranslate();
}

void CCaptionDlg::Retranslate() {
  const std::pair<int, int> tips[] = {{kMin, IDS_TIP_MINIMIZE},  {kClose, IDS_TIP_CLOSE},
                                      {kMenu, IDS_TIP_LANGUAGE}, {kPalette, IDS_TIP_SKIN},
                                      {kPanel, IDS_TIP_PANEL},   {kDirection, IDS_TIP_DIRECTION}};
  for (auto [id, tip] : tips) buttons_[id]->SetTooltip(Text(tip), true);
  buttons_[kMax]->SetTooltip(Text(maximised_ ? IDS_TIP_RESTORE : IDS_TIP_FULL_SCREEN), true);
  for (const ViewButton& v : kViewButtons) buttons_[v.id]->SetTooltip(Text(FaceOfViewMode(v.mode).tip), true);
}

void CCaptionDlg::SetSourceLayout(int layout, int frameWidth, int frameHeight) {
  layout_ = layout;
  frameWidth_ = frameWidth;
  frameHeight_ = frameHeight;
  Layout();
}

void CCaptionDlg::SetShownMode(int mode) {
  shownMode_ = mode;
  for (const ViewButton& v : kViewButtons) {
    const ViewModeFace face = FaceOfViewMode(v.mode);
    const int picture = v.mode == mode ? face.selected : face.plain;
    buttons_[v.id]->SetImage(picture, picture);
  }
}

void CCaptionDlg::SetUpsideDown(bool upsideDown) {
  const int face = upsideDown ? 422 : 423;
  buttons_[kDirection]->SetImage(face, face);
}

void CCaptionDlg::Layout() {
  const int w = width();
  // The window buttons and, left of them, the panel toggle and the palette.
  buttons_[kClose]->move(w - 40, 0);
  buttons_[kMax]->move(w - 70, 0);
  buttons_[kMin]->move(w - 100, 0);
  buttons_[kMenu]->move(w - 130, 0);
  buttons_[kPanel]->move(w - 160, 0);
  buttons_[kPalette]->move(w - 190, 0);
  // The view buttons of the modes the source shows come next, right to left, so that
  // none covers another button. An ordinary picture that only the 2D mode shows gets
  // no view buttons; neither does an empty player.
  int slot = 0;
  auto place = [&](int id) {
    buttons_[id]->move(w - 220 - 30 * slot++, 0);
    buttons_[id]->show();
  };
  buttons_[kDirection]->hide();
  for (const ViewButton& v : kViewButtons) buttons_[v.id]->hide();
  const bool panoramic = frameWidth_ > 0 && FirstViewMode(layout_, frameWidth_, frameHeight_) != kView2D;
  if (!panoramic) return;
  place(kDirection);
  for (const ViewButton& v : kViewButtons)
    if (ViewModeSupported(layout_, frameWidth_, frameHeight_, v.mode)) place(v.id);
}

void CCaptionDlg::resizeEvent(QResizeEvent*) { Layout(); }

void CCaptionDlg::OnButton(int id) {
  switch (id) {
    case kMin: PostMessage(mainWindow_, WM_MINIMIZE_PLAYER); return;
    case kMax: PostMessage(mainWindow_, WM_FULL_SCREEN); return;
    case kClose: PostMessage(mainWindow_, WM_CLOSE_PLAYER); return;
    case kMenu: PostMessage(mainWindow_, WM_SHOW_LANGUAGE); return;
    case kPalette: PostMessage(mainWindow_, WM_SHOW_SKIN_MENU); return;
    case kPanel: PostMessage(mainWindow_, WM_TOGGLE_PANEL); return;
    case kDirection: PostMessage(mainWindow_, WM_VIEW_MODE, 0, kViewCommandDirection); return;
    default:
      break;
  }
  // A view button: the main window shows the mode and tells the bars which one it is.
  for (const ViewButton& v : kViewButtons)
    if (v.id == id) PostMessage(mainWindow_, WM_VIEW_MODE, 0, v.mode);
}

void CCaptionDlg::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QImage background = LoadPicture(158);
  if (!background.isNull()) p.drawImage(rect(), background);
  else p.fillRect(rect(), QColor(0x26, 0x26, 0x26));
  p.setPen(QColor(0xC8, 0xC8, 0xC8));
  QFont font(QStringLiteral("新宋体"));
  font.setPixelSize(14);
  p.setFont(font);
  const QString text = title_.isEmpty() ? QStringLiteral("Kavoro 360 Player") : title_;
  int left = 10;
  const QString capture = CaptureText();
  if (!capture.isEmpty()) {
    if (recording_) {
      p.setRenderHint(QPainter::Antialiasing);
      p.setBrush(QColor(0xE0, 0x20, 0x20));
      p.setPen(Qt::NoPen);
      p.drawEllipse(QPoint(left + 5, height() / 2), 5, 5);
      left += 16;
    }
    p.setPen(recording_ ? QColor(0xFF, 0x70, 0x70) : QColor(0xF0, 0xC0, 0x40));
    const int width = p.fontMetrics().horizontalAdvance(capture);
    p.drawText(QRect(left, 0, width, height()), Qt::AlignVCenter | Qt::AlignLeft, capture);
    left += width + 12;
    p.setPen(QColor(0xC8, 0xC8, 0xC8));
  }
  p.drawText(QRect(left, 0, width() / 2, height()), Qt::AlignVCenter | Qt::AlignLeft,
             p.fontMetrics().elidedText(text, Qt::ElideMiddle, width() / 2));
}

QString CCaptionDlg::CaptureText() const {
  if (recording_) {
    // The recording's length so far: minutes and seconds, hours once there are any.
    const long long seconds = recordingMs_ / 1000;
    const QString length = seconds >= 3600 ? QString::asprintf("%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60)
                                           : QString::asprintf("%02lld:%02lld", seconds / 60, seconds % 60);
    return Text(IDS_RECORDING) + QStringLiteral(" ") + length;
  }
  return saving_ ? Text(IDS_SAVING_RECORDING) : QString();
}

void CCaptionDlg::SetCaptureState(bool recording, long long elapsedMs, bool saving) {
  elapsedMs = recording ? std::max(0LL, elapsedMs) : 0;
  if (recording == recording_ && saving == saving_ && elapsedMs / 1000 == recordingMs_ / 1000) return;
  recording_ = recording;
  saving_ = saving;
  recordingMs_ = elapsedMs;
  update();
}

void CCaptionDlg::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // Dragging the caption moves the main window by following the pointer, with or
  // without a window manager. Handing the move to the window manager instead
  // (a system move) misplaces the window under some managers and swallows the second
  // press of a double click. A full-screen window stays where it is.
  QWidget* top = window();
  dragging_ = !(top->windowState() & Qt::WindowFullScreen);
  pressGlobal_ = event->globalPosition().toPoint();
  pressWindowPos_ = top->pos();
}

void CCaptionDlg::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_ || !(event->buttons() & Qt::LeftButton)) {
    dragging_ = false;
    return;
  }
  window()->move(pressWindowPos_ + (event->globalPosition().toPoint() - pressGlobal_));
}

void CCaptionDlg::mouseReleaseEvent(QMouseEvent*) { dragging_ = false; }

void CCaptionDlg::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  dragging_ = false;
  PostMessage(mainWindow_, WM_FULL_SCREEN);
}

void CCaptionDlg::enterEvent(QEnterEvent*) {
  hovering_ = true;
  PostMessage(mainWindow_, WM_CAPTION_ENTER);
}

void CCaptionDlg::leaveEvent(QEvent*) {
  hovering_ = false;
  PostMessage(mainWindow_, WM_CAPTION_LEAVE);
}

}  // namespace kv
