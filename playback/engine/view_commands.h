#pragma once
// The view commands of a window that shows the media engine's picture, shared by the
// player's main window and the Converter's preview: the video area's gestures (drag,
// flick, wheel) and its uncovering or resizing, the keys' turns and zoom steps, the
// view modes, turning the picture over and the home view. Each becomes a request the
// renderer applies at the start of its next draw. A playing video shows it with its
// next picture; a still picture (a photo, a paused video) is drawn again when it would
// look different, at once for a paused video and on the window's still-picture timer
// otherwise, which also carries a still picture's inertia after a flick.
#include <functional>

#include "platform/core/messages.h"
#include "render/gl/view_navigator.h"

namespace kv {

class CMediaEngine;

// How often a window's still-picture timer ticks while a file is open.
constexpr unsigned kStillPictureTickMs = 25;

class ViewCommands {
 public:
  // viewSize: the video area's size now, in the units of the drag messages' pixels
  // (its diagonal scales drags and flings); null: the size the renderer draws.
  using ViewSize = std::function<void(int* width, int* height)>;
  explicit ViewCommands(CMediaEngine& engine, ViewSize viewSize = nullptr)
      : engine_(engine), viewSize_(std::move(viewSize)) {}

  // The video area's view messages: WM_VIEW_DRAG and WM_VIEW_FLING (lParam points to
  // two floats; a drag with wParam kViewDragRolls turns the view about its line of
  // sight instead), WM_VIEW_ZOOM (lParam: the wheel step) and WM_VIEW_EXPOSED. False
  // for any other message.
  bool OnMessage(unsigned msg, WPARAM wParam, LPARAM lParam);
  void Turn(float dx, float dy);
  // Turns the view about its line of sight (positive: the picture clockwise).
  void Roll(float degrees);
  void Fling(float vx, float vy);
  // A negative step zooms in by 10 degrees, a positive one out.
  void Zoom(int step);
  // Shows a mode the open source can show; false (and nothing changes) otherwise.
  bool SelectMode(int mode);
  // Turns the picture over, or back.
  void SetUpsideDown(bool upsideDown);
  // Back to the home view.
  void GoHome();
  // The still-picture timer's tick.
  void OnStillTimer();

 private:
  // A paused video draws its last picture again with the change.
  void AfterRequest();
  // A drag or fling, with the size of the view it was made on.
  void Navigate(ViewRequest request);

  CMediaEngine& engine_;
  ViewSize viewSize_;
};

}  // namespace kv
