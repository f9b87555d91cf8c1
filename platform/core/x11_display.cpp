/*
 * Wraps the few Xlib calls made outside Qt. Each function opens its own connection to the display
 * named by $DISPLAY and closes it before returning, so no connection is kept between calls.
 */
#include "platform/core/x11_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace kv {

void EnableXThreads() { XInitThreads(); }

bool XDisplayAvailable() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XCloseDisplay(display);
  return true;
}

bool ReadFrameExtents(unsigned long window, FrameExtents* extents) {
  if (!window || !extents) return false;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  bool known = false;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, left_over = 0;
  unsigned char* data = nullptr;
  const Atom name = XInternAtom(display, "_NET_FRAME_EXTENTS", True);
  // With only_if_exists set, an atom of 0 means the name was never interned, so no window can
  // carry the property. The read asks for four longs and is accepted only when exactly four 32-bit
  // cardinals come back.
  if (name != 0 &&
      XGetWindowProperty(display, window, name, 0, 4, False, XA_CARDINAL, &type, &format, &count, &left_over,
                         &data) == Success &&
      data && type == XA_CARDINAL && format == 32 && count == 4) {
    // Xlib hands 32-bit items as longs; the order is left, right, top, bottom.
    const long* widths = reinterpret_cast<const long*>(data);
    *extents = {static_cast<int>(widths[0]), static_cast<int>(widths[1]), static_cast<int>(widths[2]),
                static_cast<int>(widths[3])};
    // A frame of all zeros counts as no frame: the extents are still written, but false is
    // returned.
    known = widths[0] || widths[1] || widths[2] || widths[3];
  }
  // The buffer is freed even when a check failed, since a property of another type or size still
  // comes back in an allocated buffer.
  if (data) XFree(data);
  XCloseDisplay(display);
  return known;
}

}  // namespace kv
