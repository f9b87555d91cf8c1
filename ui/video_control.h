#pragma once
// CVideoControl: the video area. A native X11 child window that Qt never paints, so
// that the renderer can draw into it with OpenGL from the engine's video thread.
#include <QWidget>

namespace kv {

class CVideoControl : public QWidget {
 public:
  explicit CVideoControl(QWidget* parent);
  QPaintEngine* paintEngine() const override { return nullptr; }

  // The X11 window id the renderer draws into.
  unsigned long NativeWindow();
};

}  // namespace kv
