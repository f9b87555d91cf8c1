/*
 * Implements a jump-to-click track bar and two skinned sliders built on it. TrackBar maps an x
 * position onto its Channel, stores the clamped position and reports through onScroll_: a
 * thumb-track report for each change while the button is held, then one thumb-position report on
 * release. CSliderCtrlEx also keeps its own pixel progress and shows or hides the thumb with a
 * timer. CSliderVolume narrows the channel and draws the fill up to the position.
 */
#include "ui/track_bar.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QTimerEvent>

#include <algorithm>
#include <cmath>

#include "platform/qt/pictures.h"
#include "ui/skin_colour.h"

namespace kv {

TrackBar::TrackBar(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setFocusPolicy(Qt::ClickFocus);
}

void TrackBar::SetRange(int minimum, int maximum) {
  minimum_ = minimum;
  // A maximum below the minimum is raised to it, so the range holds at least one value and the
  // clamp stays valid.
  maximum_ = std::max(minimum, maximum);
  position_ = std::clamp(position_, minimum_, maximum_);
  update();
}

void TrackBar::SetPosition(int position) {
  position_ = std::clamp(position, minimum_, maximum_);
  update();
}

bool TrackBar::PositionFromX(int x) {
  const QRect channel = Channel();
  if (channel.width() <= 0) return false;
  // For example, with the channel at left 0 and width 200 and a range of 0..100, x = 50 gives 25.
  // Points outside the channel are clamped to the ends.
  const double value = minimum_ + static_cast<double>(x - channel.left()) * (maximum_ - minimum_) / channel.width();
  const int pos = std::clamp(static_cast<int>(std::lround(value)), minimum_, maximum_);
  // An unchanged position returns false, so the callers send no duplicate reports.
  if (pos == position_) return false;
  position_ = pos;
  update();
  return true;
}

void TrackBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  tracking_ = true;
  // The flag is reset for each press, so the release reports a final position only when this press
  // moved something.
  changedWhileTracking_ = false;
  setFocus();
  if (PositionFromX(event->position().toPoint().x())) {
    changedWhileTracking_ = true;
    Report(kThumbTrack);
  }
}

void TrackBar::mouseMoveEvent(QMouseEvent* event) {
  if (tracking_ && PositionFromX(event->position().toPoint().x())) {
    changedWhileTracking_ = true;
    Report(kThumbTrack);
  }
}

void TrackBar::mouseReleaseEvent(QMouseEvent* event) {
  if (!tracking_ || event->button() != Qt::LeftButton) return;
  tracking_ = false;
  // The release point counts too, in case it differs from the last move.
  if (PositionFromX(event->position().toPoint().x())) {
    changedWhileTracking_ = true;
    Report(kThumbTrack);
  }
  if (changedWhileTracking_) Report(kThumbPosition);
}

// ---- Seek bar ----

CSliderCtrlEx::CSliderCtrlEx(QWidget* parent) : TrackBar(parent) {}

void CSliderCtrlEx::SetProgress(double fraction) {
  // Progress is kept in pixels of the current width. For example, a width of 400 and 0.25 give
  // 100.
  progress_ = static_cast<int>(width() * std::max(0.0, std::min(1.0, fraction)));
  update();
}

void CSliderCtrlEx::mousePressEvent(QMouseEvent* event) {
  // The base class still sets the position and reports first; progress_ is then set to the press x
  // itself.
  TrackBar::mousePressEvent(event);
  const int x = event->position().toPoint().x();
  // Only a press inside the widget lets the following moves drag the progress.
  if (rect().contains(event->position().toPoint())) draggingInside_ = true;
  progress_ = std::clamp(x, 0, width());
  update();
}

void CSliderCtrlEx::mouseMoveEvent(QMouseEvent* event) {
  TrackBar::mouseMoveEvent(event);
  if (draggingInside_) progress_ = std::clamp(event->position().toPoint().x(), 0, width());
  // Any pointer move over the bar shows the thumb.
  if (!thumbVisible_) thumbVisible_ = true;
  update();
}

void CSliderCtrlEx::mouseReleaseEvent(QMouseEvent* event) {
  TrackBar::mouseReleaseEvent(event);
  draggingInside_ = false;
}

void CSliderCtrlEx::enterEvent(QEnterEvent*) {
  // Re-entering before the two seconds are up cancels the pending hide.
  if (hideTimer_) killTimer(hideTimer_), hideTimer_ = 0;
  thumbVisible_ = true;
  update();
}

void CSliderCtrlEx::leaveEvent(QEvent*) {
  draggingInside_ = false;
  // An earlier hide timer is replaced, so only one is ever pending.
  if (hideTimer_) killTimer(hideTimer_);
  hideTimer_ = startTimer(2000);  // the thumb stays for two seconds
}

void CSliderCtrlEx::timerEvent(QTimerEvent* event) {
  // Other timers are ignored, so only the current hide timer hides the thumb.
  if (event->timerId() != hideTimer_) return;
  killTimer(hideTimer_);
  hideTimer_ = 0;
  thumbVisible_ = false;
  update();
}

void CSliderCtrlEx::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QLinearGradient background(0, 0, 0, 15);
  background.setColorAt(0, QColor::fromRgba(0xFF202020));
  background.setColorAt(1, QColor::fromRgba(0xFF090909));
  p.fillRect(rect(), background);
  p.fillRect(QRect(0, 7, width(), 2), QColor::fromRgba(0xFF31373D));
  if (progress_ > 0) {
    // The blue gradient covers only the last 40 pixels before the progress; to the left of that it
    // is pure dark blue.
    QLinearGradient played(progress_ - 40, 0, progress_, 0);
    played.setColorAt(0, QColor::fromRgba(0xFF0D55E7));
    played.setColorAt(1, QColor::fromRgba(0xFF3CB9FF));
    p.fillRect(QRect(0, 7, progress_, 2), played);
  }
  if (thumbVisible_) {
    // Within 8 pixels of the right end the thumb is fixed, drawn at width minus 12, so it never
    // leaves the bar. Otherwise the 10-pixel thumb spans from 3 pixels left to 7 pixels right of
    // the progress.
    const int x = progress_ >= width() - 8 ? width() - 20 : progress_ - 11;
    QImage thumb = LoadPicture(305);
    if (!thumb.isNull()) p.drawImage(QRect(x + 8, 0, 10, 16), ApplySkinColour(thumb));
  }
}

// ---- Volume ----

CSliderVolume::CSliderVolume(QWidget* parent) : TrackBar(parent) {}

void CSliderVolume::SetColours(QColor from, QColor to) {
  from_ = from;
  to_ = to;
  update();
}

// The channel leaves 4 pixels on each side for the thumb and is at least 1 pixel wide.
QRect CSliderVolume::Channel() const { return QRect(4, 0, std::max(1, width() - 8), height()); }

void CSliderVolume::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRect channel = Channel();
  const int y = height() / 2 - 3;
  const QImage track = ApplySkinColour(LoadPicture(174));
  if (!track.isNull()) p.drawImage(QRect(channel.left(), y, channel.width(), 6), track);
  // For example, with a width of 108 the channel is 100 wide, and position 30 of 0..100 fills 30
  // pixels. An empty range fills nothing.
  const int filled = maximum_ > minimum_ ? channel.width() * (position_ - minimum_) / (maximum_ - minimum_) : 0;
  // The gradient end is kept at least 1 pixel past its start, so it has a direction even when
  // nothing is filled.
  QLinearGradient fill(channel.left(), 0, channel.left() + std::max(1, filled), 0);
  fill.setColorAt(0, from_);
  fill.setColorAt(1, to_);
  p.fillRect(QRect(channel.left(), y, filled, 6), fill);
  const QImage thumb = ApplySkinColour(LoadPicture(305));
  // The thumb is centred on the end of the fill.
  if (!thumb.isNull()) p.drawImage(QRect(channel.left() + filled - 5, height() / 2 - 8, 10, 16), thumb);
}

}  // namespace kv
