#pragma once
// CVideoControl: the video area. A native X11 child window that Qt never paints, so
// that the renderer can draw into it with OpenGL from the engine's video thread. It
// turns mouse gestures into view navigation messages for the main window, passes on
// dropped files, and forwards the renderer's notifications to the main window.
#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/messages.h"

namespace kv {

// The files of one drop, handed to the main window with the drop message.
struct DropHandle {
  std::vector<std::string> paths;
};

class CVideoControl : public QWidget, public MessageWindow {
 public:
  CVideoControl(QWidget* parent, WindowHandle mainWindow);
  ~CVideoControl() override;
  QPaintEngine* paintEngine() const override { return nullptr; }

  // The X11 window id the renderer draws into.
  unsigned long NativeWindow();

  LRESULT OnMessage(unsigned msg, WPARAM wParam, LPARAM lParam) override;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  WindowHandle mainWindow_;
  bool dragging_ = false;
  int lastX_ = 0, lastY_ = 0;
  int pressX_ = 0, pressY_ = 0;
  std::uint64_t pressTime_ = 0;
  float payload_[2] = {0, 0};  // what the drag and fling messages point to
};

}  // namespace kv
