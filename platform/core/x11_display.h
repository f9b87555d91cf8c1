#pragma once
// The few X11 calls the programs make before Qt starts, kept out of headers so that
// Xlib's macros (Bool, Status, None) never meet Qt's or GoogleTest's names.

namespace kv {

// Makes Xlib safe for use from several threads; must run before any other X call.
void EnableXThreads();

// True when the X display named by $DISPLAY can be opened.
bool XDisplayAvailable();

// The widths of the frame the window manager has put round a top-level window, as the
// manager announces them (_NET_FRAME_EXTENTS). False while the window has no frame.
// Toolkits cache the frame and may miss the manager's late announcement of it.
struct FrameExtents {
  int left = 0, right = 0, top = 0, bottom = 0;
};
bool ReadFrameExtents(unsigned long window, FrameExtents* extents);

}  // namespace kv
