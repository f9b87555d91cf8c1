/*
 * Works out which resize edges lie under the pointer in a band along the window's sides and sets
 * the matching pointer shape. It also turns a press followed by drags into new window geometry
 * that never goes below a minimum size, and moves the window into and out of full screen. Press
 * saves the edges, the global pointer and the geometry once. Each Drag recomputes from that saved
 * start by the whole pointer offset, so small steps never add up to an error, and Release clears
 * the edges so later drags do nothing. In full screen EdgesAt reports no edges, so neither the
 * cursor nor the size changes.
 */
#include "app/ui/window_chrome.h"

#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace kv {

int WindowChrome::EdgesAt(const QPoint& p) const {
  if (fullScreen_) return 0;
  int edges = 0;
  if (p.x() < border_) edges |= Qt::LeftEdge;
  // A point can match both left and right, or both top and bottom, only when the window is
  // narrower or lower than twice the band.
  if (p.x() >= window_->width() - border_) edges |= Qt::RightEdge;
  if (p.y() < border_) edges |= Qt::TopEdge;
  if (p.y() >= window_->height() - border_) edges |= Qt::BottomEdge;
  return edges;
}

void WindowChrome::UpdateCursor(const QPoint& point) {
  const int edges = EdgesAt(point);
  const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge), vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
  if (horizontal && vertical) {
    // Top-left and bottom-right share the falling diagonal shape; the other two corners get the
    // rising one.
    const bool main = edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge);
    window_->setCursor(main ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
  } else if (horizontal) {
    window_->setCursor(Qt::SizeHorCursor);
  } else if (vertical) {
    window_->setCursor(Qt::SizeVerCursor);
  } else {
    window_->unsetCursor();
  }
}

void WindowChrome::Press(const QPoint& point, const QPoint& global) {
  edges_ = EdgesAt(point);
  pressGlobal_ = global;
  pressGeometry_ = window_->geometry();
}

bool WindowChrome::Drag(const QPoint& global) {
  if (!edges_) return false;
  window_->setGeometry(Resized(pressGeometry_, edges_, global - pressGlobal_, minimum_));
  return true;
}

QRect WindowChrome::Resized(const QRect& start, int edges, const QPoint& delta, QSize minimum) {
  QRect g = start;
  // The left edge stops where the width would fall below the minimum: with right at 1023 and a
  // minimum width of 1024, left can go no further than 0, since a QRect's width is right minus
  // left plus one.
  if (edges & Qt::LeftEdge) g.setLeft(std::min(g.left() + delta.x(), g.right() - minimum.width() + 1));
  if (edges & Qt::RightEdge) g.setRight(std::max(g.right() + delta.x(), g.left() + minimum.width() - 1));
  if (edges & Qt::TopEdge) g.setTop(std::min(g.top() + delta.y(), g.bottom() - minimum.height() + 1));
  if (edges & Qt::BottomEdge) g.setBottom(std::max(g.bottom() + delta.y(), g.top() + minimum.height() - 1));
  return g;
}

void WindowChrome::EnterFullScreen() {
  if (fullScreen_) return;
  normalGeometry_ = window_->geometry();
  window_->showFullScreen();
  // Without a window manager to honour the request, the window covers the screen itself.
  if (QScreen* s = window_->screen()) window_->setGeometry(s->geometry());
  fullScreen_ = true;
}

void WindowChrome::LeaveFullScreen() {
  if (!fullScreen_) return;
  window_->showNormal();
  if (normalGeometry_.isValid()) window_->setGeometry(normalGeometry_);
  fullScreen_ = false;
}

}  // namespace kv
