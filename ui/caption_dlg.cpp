#include "ui/caption_dlg.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include "app/window_messages.h"
#include "platform/pictures.h"
#include "ui/button_ex.h"

namespace kv {
namespace {
constexpr unsigned kMsgPalette = 1244;
}

CCaptionDlg::CCaptionDlg(QWidget* parent, WindowHandle mainWindow) : QWidget(parent), mainWindow_(mainWindow) {
  setMouseTracking(true);
  struct Face {
    int id, normal;
  };
  // Normal pictures; every caption button has the shared hover highlight and the
  // caption background.
  for (const Face& f : {Face{kMin, 129}, Face{kMax, 147}, Face{kClose, 131}, Face{kMenu, 159}, Face{kPalette, 203},
                        Face{kConvert, 160}, Face{k2D, 414}, Face{kSphere, 413}, Face{kHalfBall, 416},
                        Face{kInDome, 418}, Face{kLayer, 420}, Face{kDirection, 423}}) {
    auto* b = new CButtonEx(this);
    b->SetImages(f.normal, 132, f.normal, 158);
    b->resize(30, 30);
    buttons_[f.id] = b;
    const int id = f.id;
    connect(b, &CButtonEx::clicked, this, [this, id] { OnButton(id); });
  }
  buttons_[kMax]->SetTooltip(QStringLiteral("最大化"), true);
  SetSourceLayout(0, 0, 0);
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
  if (state == 0) {
    buttons_[kMax]->SetImages(344, 132, 344, 158);
    buttons_[kMax]->SetTooltip(QStringLiteral("还原"), true);
  } else {
    buttons_[kMax]->SetImages(147, 132, 147, 158);
    buttons_[kMax]->SetTooltip(QStringLiteral("最大化"), true);
  }
}

void CCaptionDlg::SetSourceLayout(int layout, int frameWidth, int frameHeight) {
  layout_ = layout;
  twoToOne_ = frameHeight > 0 && frameWidth == 2 * frameHeight;
  Layout();
}

void CCaptionDlg::Layout() {
  const int w = width();
  // The window buttons and, left of them, the panel toggle and the palette.
  buttons_[kClose]->move(w - 40, 0);
  buttons_[kMax]->move(w - 70, 0);
  buttons_[kMin]->move(w - 100, 0);
  buttons_[kMenu]->move(w - 130, 0);
  buttons_[kConvert]->move(w - 160, 0);
  buttons_[kPalette]->move(w - 190, 0);
  // The view buttons come next, right to left, so that none covers another button.
  const int right = w - 220;
  for (int id : {k2D, kSphere, kHalfBall, kInDome, kLayer, kDirection}) buttons_[id]->hide();
  auto place = [&](int id, int slot) {
    buttons_[id]->move(right - 30 * slot, 0);
    buttons_[id]->show();
  };
  if (layout_ == 1) {
    place(kDirection, 0), place(kHalfBall, 1), place(kInDome, 2), place(kLayer, 3);
  } else if (layout_ == 2 || twoToOne_) {
    place(kDirection, 0), place(k2D, 1), place(kSphere, 2);
  }
}

void CCaptionDlg::resizeEvent(QResizeEvent*) { Layout(); }

void CCaptionDlg::SelectViewButton(int id) {
  // Each choice shows the chosen button selected and the others plain.
  struct Looks {
    int flat, sphere, half, dome;
  };
  Looks looks{414, 412, 416, 418};
  if (id == k2D) looks.flat = 415;
  if (id == kSphere) looks.sphere = 413;
  if (id == kHalfBall) looks.half = 417;
  if (id == kInDome) looks.dome = 419;
  if (id == kLayer) {
    buttons_[kDirection]->SetImage(422, 422);
    return;
  }
  buttons_[k2D]->SetImage(looks.flat, looks.flat);
  buttons_[kSphere]->SetImage(looks.sphere, looks.sphere);
  buttons_[kHalfBall]->SetImage(looks.half, looks.half);
  buttons_[kInDome]->SetImage(looks.dome, looks.dome);
  buttons_[kLayer]->SetImage(420, 420);
}

void CCaptionDlg::OnButton(int id) {
  const bool windowButton = id == kMenu || id == kMin || id == kMax || id == kClose;
  if (busy_ && windowButton) return;
  switch (id) {
    case kMin: PostMessage(mainWindow_, WM_MINIMIZE_PLAYER); break;
    case kMax: PostMessage(mainWindow_, WM_FULL_SCREEN); break;
    case kClose: PostMessage(mainWindow_, WM_CLOSE_PLAYER); break;
    case kMenu: PostMessage(mainWindow_, WM_SHOW_LANGUAGE); break;
    case kPalette: PostMessage(mainWindow_, kMsgPalette); break;
    case kConvert: PostMessage(mainWindow_, WM_TOGGLE_PANEL); break;
    case k2D: PostMessage(mainWindow_, WM_VIEW_MODE, 0, 6); SelectViewButton(id); break;
    case kSphere: PostMessage(mainWindow_, WM_VIEW_MODE, 0, 0); SelectViewButton(id); break;
    case kHalfBall: PostMessage(mainWindow_, WM_VIEW_MODE, 0, 3); SelectViewButton(id); break;
    case kInDome: PostMessage(mainWindow_, WM_VIEW_MODE, 0, 4); SelectViewButton(id); break;
    case kLayer: PostMessage(mainWindow_, WM_VIEW_MODE, 0, 5); SelectViewButton(id); break;
    case kDirection:
      PostMessage(mainWindow_, WM_VIEW_MODE, 0, 8);
      directionFlag_ = !directionFlag_;
      buttons_[kDirection]->SetImage(directionFlag_ ? 422 : 423, directionFlag_ ? 422 : 423);
      break;
    default: break;
  }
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
  if (recording_) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0xE0, 0x20, 0x20));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPoint(left + 5, height() / 2), 5, 5);
    p.setPen(QColor(0xC8, 0xC8, 0xC8));
    left += 16;
  }
  p.drawText(QRect(left, 0, width() / 2, height()), Qt::AlignVCenter | Qt::AlignLeft,
             p.fontMetrics().elidedText(text, Qt::ElideMiddle, width() / 2));
}

void CCaptionDlg::SetRecording(bool recording) {
  if (recording == recording_) return;
  recording_ = recording;
  update();
}

void CCaptionDlg::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // Dragging the caption moves the main window: through the window manager when there
  // is one, else by following the pointer.
  QWindow* handle = window()->windowHandle();
  if (handle && handle->startSystemMove()) return;
  dragging_ = true;
  dragOffset_ = event->globalPosition().toPoint() - window()->pos();
}

void CCaptionDlg::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_ && (event->buttons() & Qt::LeftButton))
    window()->move(event->globalPosition().toPoint() - dragOffset_);
  else
    dragging_ = false;
}

void CCaptionDlg::mouseDoubleClickEvent(QMouseEvent*) { PostMessage(mainWindow_, WM_FULL_SCREEN); }

void CCaptionDlg::enterEvent(QEnterEvent*) {
  hovering_ = true;
  PostMessage(mainWindow_, WM_CAPTION_ENTER);
}

void CCaptionDlg::leaveEvent(QEvent*) {
  hovering_ = false;
  PostMessage(mainWindow_, WM_CAPTION_LEAVE);
}

}  // namespace kv
