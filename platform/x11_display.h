#pragma once
// The few X11 calls the programs make before Qt starts, kept out of headers so that
// Xlib's macros (Bool, Status, None) never meet Qt's or GoogleTest's names.

namespace kv {

// Makes Xlib safe for use from several threads; must run before any other X call.
void EnableXThreads();

// True when the X display named by $DISPLAY can be opened.
bool XDisplayAvailable();

}  // namespace kv
