/*
 * Holds a start and an end value on one bar and lets the pointer change them. ValueToPixel and
 * PixelToValue map between values and x positions inside the side margins. A press picks what is
 * grabbed, moves update start_ and end_ and call the moving handler, and FinishGrab posts the
 * result to the owner. Release and a leave without the left button both end in FinishGrab, so each
 * grab is reported once.
 */
#include "ui/range_slider.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace kv {

CRangeSlider::CRangeSlider(QWidget* parent, WindowHandle owner, int id) : QWidget(parent), owner_(owner), id_(id) {
  setMouseTracking(true);
}

int CRangeSlider::ValueToPixel(double v, int length) const {
  // The bar spans length minus both margins. For example, with length 200, margin 10 and bounds
  // 0..100, the value 50 gives 180 * 50 / 100 + 10 + 0.5 = 100.5, which becomes pixel 100.
  return static_cast<int>((length - 2 * margin_) * (v - min_) / (max_ - min_) + margin_ + 0.5);
}

double CRangeSlider::PixelToValue(int px, int length) const {
  // The result is rounded to a whole number. With the same numbers, pixel 100 gives 100 * 90 / 180
  // + 0.5, which rounds to 50. std::max keeps the divisor at 1 or more when the bar is no wider
  // than its margins.
  return static_cast<int>((max_ - min_) * (px - margin_) / std::max(1, length - 2 * margin_) + min_ + 0.5);
}

void CRangeSlider::mousePressEvent(QMouseEvent* event) {
  const int x = event->position().toPoint().x();
  const int startPx = ValueToPixel(start_, width()), endPx = ValueToPixel(end_, width());
  // Shift is read only at the press, so it decides the whole drag.
  moveBoth_ = (event->modifiers() & Qt::ShiftModifier) != 0;
  // The start thumb is drawn in the margin-wide strip left of startPx, and the end thumb in the
  // strip right of endPx. The tests are checked in order, so the thumbs win over the span between
  // them.
  if (x >= startPx - margin_ && x <= startPx) {
    grabbed_ = kStart;
    // The offset keeps the thumb where it was caught under the pointer, so it does not jump to the
    // pointer on the first move.
    grabOffset_ = x - startPx;
  } else if (x >= endPx && x <= endPx + margin_) {
    grabbed_ = kRange;
    grabOffset_ = x - endPx;
  } else if (x > startPx && x < endPx) {
    grabbed_ = kValue;
    // Picking a value only sets value_. The moves that follow do nothing, and the value is clamped
    // into the range at FinishGrab.
    value_ = PixelToValue(x, width());
  } else {
    grabbed_ = kNone;
  }
  update();
}

void CRangeSlider::mouseMoveEvent(QMouseEvent* event) {
  if (grabbed_ == kNone || grabbed_ == kValue) return;
  const double v = std::clamp(PixelToValue(event->position().toPoint().x() - grabOffset_, width()), min_, max_);
  if (moveBoth_) {
    const double span = end_ - start_;
    // The span stays fixed. For example, with start 20, end 50 and the end dragged to 90, first is
    // 60, so start becomes 60 and end 90. Clamping start to max minus span keeps the end inside
    // the bounds.
    const double first = grabbed_ == kStart ? v : v - span;
    start_ = std::clamp(first, min_, max_ - span);
    end_ = start_ + span;
  } else if (grabbed_ == kStart) {
    // Without Shift a thumb cannot pass the other one, so start never exceeds end.
    start_ = std::min(v, end_);
  } else {
    end_ = std::max(v, start_);
  }
  update();
  if (moving_) moving_();
}

void CRangeSlider::mouseReleaseEvent(QMouseEvent*) { FinishGrab(); }

void CRangeSlider::FinishGrab() {
  if (grabbed_ == kNone) return;
  if (grabbed_ == kValue) value_ = std::clamp(value_, start_, end_);
  // The grab kind goes out as the message's last parameter, and grabbed_ is reset afterwards so
  // that a later leave or release posts nothing.
  PostMessage(owner_, WM_RANGE_CHANGED, static_cast<WPARAM>(id_), grabbed_);
  grabbed_ = kNone;
}

void CRangeSlider::leaveEvent(QEvent*) {
  // While the button is held the drag goes on outside (the moves still come here); a
  // grab left without the button ends as a release does, so that the owner hears of
  // where the thumbs stand.
  if (!(QGuiApplication::mouseButtons() & Qt::LeftButton)) FinishGrab();
}

void CRangeSlider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const int y = height() / 2;
  const int a = ValueToPixel(start_, width()), b = ValueToPixel(end_, width());
  p.fillRect(QRect(margin_, y - 2, width() - 2 * margin_, 4), QColor(0x31, 0x37, 0x3D));
  p.fillRect(QRect(a, y - 2, b - a, 4), QColor(0x3C, 0xB9, 0xFF));
  p.setBrush(QColor(0xE0, 0xE0, 0xE0));
  p.setPen(Qt::NoPen);
  p.drawRect(QRect(a - margin_, y - 7, margin_, 14));
  p.drawRect(QRect(b, y - 7, margin_, 14));
}

}  // namespace kv
