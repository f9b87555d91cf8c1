#include "ui/video_control.h"

namespace kv {

CVideoControl::CVideoControl(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_NativeWindow);
  setAttribute(Qt::WA_PaintOnScreen);
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
}

unsigned long CVideoControl::NativeWindow() { return static_cast<unsigned long>(winId()); }

}  // namespace kv
