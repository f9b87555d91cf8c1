#include "ui/button_ex.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

#include "platform/pictures.h"
#include "ui/skin_colour.h"

namespace kv {
namespace {
// The shared hover picture is a highlight laid over the face rather than a face.
constexpr int kHoverHighlight = 132;
}

CButtonEx::CButtonEx(QWidget* parent) : QAbstractButton(parent) {
  setFocusPolicy(Qt::NoFocus);
  setMouseTracking(true);
  // Transparent areas of the pictures show the parent's skin beneath, as the window
  // system composes children over their parent.
  setAttribute(Qt::WA_NoSystemBackground);
}

QImage CButtonEx::Picture(int number) const { return number > 0 ? LoadPicture(number) : QImage(); }

void CButtonEx::SetImages(int normal, int hover, int pressed, int background, int stretch, int numerator,
                          int denominator) {
  normal_ = Picture(normal);
  hover_ = Picture(hover);
  pressed_ = Picture(pressed);
  background_ = Picture(background);
  normalNumber_ = normal, hoverNumber_ = hover, pressedNumber_ = pressed;
  stretch_ = stretch, numerator_ = numerator, denominator_ = denominator;
  hasBrush_ = false;
  update();
}

void CButtonEx::SetImagesOnBrush(QColor brush, int normal, int hover, int pressed) {
  SetImages(normal, hover, pressed, 0);
  brush_ = brush;
  hasBrush_ = true;
}

void CButtonEx::SetImage(int normal, int pressed) {
  normal_ = Picture(normal);
  pressed_ = Picture(pressed);
  hover_ = Picture(kHoverHighlight);
  normalNumber_ = normal, pressedNumber_ = pressed, hoverNumber_ = kHoverHighlight;
  update();
}

void CButtonEx::SetTooltip(const QString& text, bool active) { setToolTip(active ? text : QString()); }

void CButtonEx::SetText(const QString& text) {
  text_ = text;
  update();
}

void CButtonEx::enterEvent(QEnterEvent*) {
  hovering_ = true;
  update();
}

void CButtonEx::leaveEvent(QEvent*) {
  hovering_ = false;
  update();
}

void CButtonEx::mouseDoubleClickEvent(QMouseEvent* event) {
  // Two fast clicks are two clicks, not one click and a double click.
  mousePressEvent(event);
}

void CButtonEx::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  if (hasBrush_) p.fillRect(rect(), brush_);
  auto tinted = [&](const QImage& image) { return noTint_ ? image : ApplySkinColour(image); };
  if (!background_.isNull()) {
    QRect target(QPoint(0, 0), background_.size());
    if (stretch_) {
      target = rect();
    } else if (numerator_ > 0 && denominator_ > 0) {
      target.setSize(background_.size() * numerator_ / denominator_);
    }
    target.moveCenter(rect().center());
    p.drawImage(target, tinted(background_));
  }
  auto centred = [&](const QImage& image) {
    QPoint at((width() - image.width()) / 2, (height() - image.height()) / 2);
    if (at.x() < 0) at.setX(0);
    if (at.y() < 0) at.setY(0);
    p.drawImage(at, tinted(image));
  };
  if (isDown() && !pressed_.isNull()) {
    centred(pressed_);
  } else if (hovering_ && !hover_.isNull()) {
    if (hoverNumber_ == kHoverHighlight && !normal_.isNull()) centred(normal_);
    centred(hover_);
  } else if (!normal_.isNull()) {
    centred(normal_);
  }
  if (!text_.isEmpty()) {
    QFont font(QStringLiteral("Fixedsys Excelsior"));
    font.setPixelSize(15);
    p.setFont(font);
    p.setPen(hasBrush_ ? Qt::black : Qt::white);
    p.drawText(rect(), Qt::AlignCenter, text_);
  }
}

}  // namespace kv
