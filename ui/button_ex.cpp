#include "ui/button_ex.h"

#include <algorithm>

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

#include "platform/qt/pictures.h"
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
  auto tinted = [](const QImage& image) { return ApplySkinColour(image); };
  // Sizes are logical: a picture drawn for a denser screen has more pixels, not more size.
  if (!background_.isNull()) {
    QRectF target(QPointF(0, 0), background_.deviceIndependentSize());
    if (stretch_) {
      target = rect();
    } else if (numerator_ > 0 && denominator_ > 0) {
      target.setSize(background_.deviceIndependentSize() * numerator_ / denominator_);
    }
    target.moveCenter(QRectF(rect()).center());
    p.drawImage(target, tinted(background_));
  }
  auto centred = [&](const QImage& image) {
    const QSizeF size = image.deviceIndependentSize();
    const QPointF at(std::max(0.0, (width() - size.width()) / 2), std::max(0.0, (height() - size.height()) / 2));
    p.drawImage(QRectF(at, size), tinted(image));
  };
  if (!isEnabled()) {
    // Not available here (a photo has no pause or frame step): the face, faded.
    p.setOpacity(0.3);
    if (!normal_.isNull()) centred(normal_);
    p.setOpacity(1.0);
  } else if (isDown() && !pressed_.isNull()) {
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
