#pragma once
// CRangeSlider: a start and an end value on one bar. Either thumb can be dragged, or a
// value between them picked; on release it posts message 1174 to its owner with the
// control id and what was set: 0 the start, 1 the range, 2 the current value. While a
// thumb is dragged it calls its moving handler, so that times can follow the thumb.
#include <QWidget>

#include <functional>

#include "platform/core/messages.h"
#include "platform/core/window_messages.h"

namespace kv {

class CRangeSlider : public QWidget {
 public:
  enum Grab { kNone = -1, kStart = 0, kRange = 1, kValue = 2 };

  CRangeSlider(QWidget* parent, WindowHandle owner, int id);

  void SetBounds(double minimum, double maximum) { min_ = minimum, max_ = maximum; }
  void SetRange(double start, double end) { start_ = start, end_ = end; update(); }
  void SetMargin(int pixels) { margin_ = pixels; }
  double Start() const { return start_; }
  double End() const { return end_; }
  double Value() const { return value_; }
  // Called on every move of a dragged thumb (the start and end are already set).
  void OnMoving(std::function<void()> handler) { moving_ = std::move(handler); }

  // Value and pixel along the bar (length: the bar's width).
  int ValueToPixel(double value, int length) const;
  double PixelToValue(int pixel, int length) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void FinishGrab();

  WindowHandle owner_;
  int id_;
  double min_ = 0, max_ = 100, start_ = 0, end_ = 50, value_ = 0;
  int margin_ = 10;
  int grabbed_ = kNone;
  bool moveBoth_ = false;  // the start and the end move together, keeping their distance
  int grabOffset_ = 0;
  std::function<void()> moving_;
};

}  // namespace kv
