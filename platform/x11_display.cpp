/*
 * Thin wrappers over two Xlib calls made before Qt starts: thread setup and a display probe.
 */
#include "platform/x11_display.h"

#include <X11/Xlib.h>

namespace kv {

void EnableXThreads() { XInitThreads(); }

bool XDisplayAvailable() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XCloseDisplay(display);
  return true;
}

}  // namespace kv
