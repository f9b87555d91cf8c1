#pragma once
// Where the Converter's windows open: centred on the window they belong to, with their
// whole frame (title bar included) on the screen.
class QWidget;

namespace kv {

// Centres the top-level window on over's frame and moves it into the free area of the
// screen there. Before the window manager has framed a window its frame is unknown, so
// the placement is made again, once, when the frame first shows up.
void CentreOn(QWidget* window, QWidget* over);

}  // namespace kv
