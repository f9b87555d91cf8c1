/*
 * Draws a horizontal timeline and turns mouse and key input on it into calls to the owner's
 * handlers. Seconds map linearly onto a track inset eight pixels on each side. The export range is
 * shaded on the track, each key is a diamond above it and the current time is a red line. A press
 * above the track picks the nearest mark and may start a drag; a press elsewhere seeks, and keeps
 * seeking while the button is held. The widget never edits keys_ itself: a moved or deleted mark
 * only reaches the owner through markMoved_ or deleteMark_.
 */
#include "convert/dialogs/key_timeline.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kv {
namespace {

// The track spans y 26 to 34 and the diamonds y 6 to 22, so a press whose y is below kTrackTop is
// taken as aimed at a mark.
constexpr int kTrackTop = 26, kTrackHeight = 8;
// MarkAt starts its best distance one past this, so a mark exactly 6 pixels away is still picked.
constexpr int kMarkHalfWidth = 6;  // a mark is picked within this many pixels

}  // namespace

CKeyTimeline::CKeyTimeline(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::ClickFocus);
  setMinimumHeight(44);
  // With tracking off, move events arrive only while a button is held, which is all that dragging
  // and seeking need.
  setMouseTracking(false);
}

void CKeyTimeline::SetDuration(double seconds) {
  // A negative duration becomes 0, which sends TimeAt and XOf to their empty-duration branches.
  duration_ = std::max(0.0, seconds);
  update();
}

void CKeyTimeline::SetKeys(const std::vector<double>& times, int selected) {
  keys_ = times;
  // A selection out of range, including any index on an empty list, becomes -1.
  selected_ = selected >= 0 && selected < static_cast<int>(times.size()) ? selected : -1;
  update();
}

void CKeyTimeline::SetTime(double seconds) {
  time_ = seconds;
  update();
}

void CKeyTimeline::SetRange(double start, double end) {
  rangeStart_ = start;
  rangeEnd_ = end;
  update();
}

double CKeyTimeline::TimeAt(int x) const {
  if (duration_ <= 0) return 0;
  // With a width of 216 the track is 200 wide, so x = 108 gives (108 - 8) / 200 = 0.5, half the
  // duration; a press left or right of the track clamps to the start or the end.
  const double f = std::clamp(static_cast<double>(x - TrackLeft()) / TrackWidth(), 0.0, 1.0);
  return f * duration_;
}

int CKeyTimeline::XOf(double seconds) const {
  if (duration_ <= 0) return TrackLeft();
  // Times before 0 or past the duration are pinned to the track's ends.
  return TrackLeft() + static_cast<int>(std::lround(std::clamp(seconds / duration_, 0.0, 1.0) * TrackWidth()));
}

int CKeyTimeline::MarkAt(int x) const {
  int best = -1, bestDistance = kMarkHalfWidth + 1;
  for (int k = 0; k < static_cast<int>(keys_.size()); ++k) {
    const int distance = std::abs(XOf(keys_[static_cast<size_t>(k)]) - x);
    // The comparison is strict, so the nearest mark wins and, on a tie, the one with the lower
    // index.
    if (distance < bestDistance) best = k, bestDistance = distance;
  }
  return best;
}

void CKeyTimeline::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), QColor(0x1E, 0x1E, 0x1E));
  const QRect track(TrackLeft(), kTrackTop, TrackWidth(), kTrackHeight);
  p.fillRect(track, QColor(0x40, 0x40, 0x40));
  // A zero-length or reversed range is not shaded; a range narrower than a pixel still shows one
  // pixel.
  if (rangeEnd_ > rangeStart_) {
    const int x0 = XOf(rangeStart_), x1 = XOf(rangeEnd_);
    p.fillRect(QRect(x0, kTrackTop, std::max(1, x1 - x0), kTrackHeight), QColor(0x2E, 0x7D, 0xD2));
  }
  for (int k = 0; k < static_cast<int>(keys_.size()); ++k) {
    // While dragged, a mark is drawn where the mouse holds it, not at its key time.
    const int x = k == dragging_ ? dragX_ : XOf(keys_[static_cast<size_t>(k)]);
    QPainterPath diamond;
    diamond.moveTo(x, 6);
    diamond.lineTo(x + kMarkHalfWidth, 14);
    diamond.lineTo(x, 22);
    diamond.lineTo(x - kMarkHalfWidth, 14);
    diamond.closeSubpath();
    p.fillPath(diamond, k == selected_ ? QColor(0xFF, 0xC1, 0x07) : QColor(0xE0, 0xE0, 0xE0));
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.drawLine(x, 22, x, kTrackTop);
  }
  const int now = XOf(time_);
  p.setPen(QPen(QColor(0xFF, 0x45, 0x45), 2));
  p.drawLine(now, 2, now, height() - 2);
}

void CKeyTimeline::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const int x = event->position().toPoint().x();
  // A press on or below the track always seeks, even right under a mark.
  const int mark = event->position().toPoint().y() < kTrackTop ? MarkAt(x) : -1;
  if (mark >= 0) {
    dragging_ = mark;
    dragX_ = XOf(keys_[static_cast<size_t>(mark)]);
    dragMoved_ = false;
    selected_ = mark;
    // The selection is set here as well as reported, so it shows before the owner answers.
    if (markClicked_) markClicked_(mark);
    update();
    return;
  }
  seeking_ = true;
  if (seek_) seek_(TimeAt(x));
}

void CKeyTimeline::mouseMoveEvent(QMouseEvent* event) {
  const int x = event->position().toPoint().x();
  if (dragging_ >= 0) {
    // A 2-pixel dead zone keeps a plain click from counting as a move; once crossed, the mark
    // follows every move.
    if (std::abs(x - dragX_) > 2 || dragMoved_) {
      dragMoved_ = true;
      // Clamping to the track keeps the time reported on release within 0 to the duration.
      dragX_ = std::clamp(x, TrackLeft(), TrackLeft() + TrackWidth());
      update();
    }
  } else if (seeking_ && seek_) {
    seek_(TimeAt(x));
  }
}

void CKeyTimeline::mouseReleaseEvent(QMouseEvent*) {
  const int mark = dragging_;
  dragging_ = -1;
  seeking_ = false;
  // The move is reported only on release and only after a real drag, with the time under the final
  // drawn x.
  if (mark >= 0 && dragMoved_ && markMoved_) markMoved_(mark, TimeAt(dragX_));
  update();
}

void CKeyTimeline::keyPressEvent(QKeyEvent* event) {
  // Without a selection or a handler, the key goes on to QWidget.
  if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && selected_ >= 0 && deleteMark_) {
    deleteMark_(selected_);
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace kv
