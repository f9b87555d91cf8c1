#pragma once
// The borderless main window's own chrome: resizing by the 5-pixel band along its
// edges (the pointer shape over it, the geometry while dragging it, never below the
// minimum size) and full screen (which remembers the normal place to return to).
#include <QRect>

class QWidget;

namespace kv {

class WindowChrome {
 public:
  WindowChrome(QWidget* window, int border, QSize minimum) : window_(window), border_(border), minimum_(minimum) {}

  // The sizing edges (Qt::Edges) under a point of the window; 0 inside or in full screen.
  int EdgesAt(const QPoint& point) const;
  // Sets the pointer shape for the edges under a point.
  void UpdateCursor(const QPoint& point);

  // A left press at a point (window coordinates) with the pointer at global: starts a
  // resize when the point is on an edge.
  void Press(const QPoint& point, const QPoint& global);
  // The pointer moved while the button is held: resizes and returns true while a
  // resize runs.
  bool Drag(const QPoint& global);
  void Release() { edges_ = 0; }

  // The geometry a resize from `start` by `delta` on `edges` gives, never below the
  // minimum size (pure, for tests).
  static QRect Resized(const QRect& start, int edges, const QPoint& delta, QSize minimum);

  bool FullScreen() const { return fullScreen_; }
  // Covers the screen, also where no window manager honours the request.
  void EnterFullScreen();
  void LeaveFullScreen();

 private:
  QWidget* window_;
  int border_;
  QSize minimum_;
  int edges_ = 0;
  QPoint pressGlobal_;
  QRect pressGeometry_;
  QRect normalGeometry_;
  bool fullScreen_ = false;
};

}  // namespace kv
