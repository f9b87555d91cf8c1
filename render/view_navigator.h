#pragma once
// View navigation: the requests the view window makes (drag steps, a fling, wheel
// steps, the reset command), stored on the window thread until the next frame and
// then applied to the renderer's current model. A newer request of a kind replaces
// an older one that was not applied yet; nothing accumulates. In the 2D mode drags,
// flings and zooms are ignored.
#include "render/view_modes.h"

namespace kv {

class COpenglRender;

struct NavigationRequests {
  float pendingFov = 0;
  bool fovPending = false;
  float dragX = 0, dragY = 0;
  bool dragPending = false;
  float flingX = 0, flingY = 0;
  bool flingPending = false;
};

class ViewNavigator {
 public:
  // The mode the user chose (kViewNone until a choice is made); kept across files.
  int ChosenMode() const { return chosenMode_; }
  void SetChosenMode(int mode) { chosenMode_ = mode; }
  // The mode being shown; navigation is off in the 2D mode.
  int ShownMode() const { return shownMode_; }
  void SetShownMode(int mode) { shownMode_ = mode; }

  void RequestDrag(float dx, float dy);
  void RequestFling(float vx, float vy);
  // One wheel step: a negative step zooms in by 10 degrees from the model's fov.
  void RequestZoom(COpenglRender* renderer, int step);
  // The reset command: clears the requests and sends the current model home.
  void RequestReset(COpenglRender* renderer);
  // Forgets every request (a newly opened file).
  void Clear() { requests_ = NavigationRequests{}; }

  // Applies the pending requests to the renderer's current model, for a view of
  // viewWidth x viewHeight pixels. True when the view changed or is still moving
  // (inertia, an animated return), so that a still picture is worth drawing again.
  bool Apply(COpenglRender* renderer, int viewWidth, int viewHeight);

  // True when a request waits to be applied.
  bool Pending() const { return requests_.fovPending || requests_.dragPending || requests_.flingPending; }
  const NavigationRequests& Requests() const { return requests_; }

 private:
  bool NavigationOff() const { return shownMode_ == kView2D; }

  NavigationRequests requests_;
  int chosenMode_ = kViewNone;
  int shownMode_ = kViewNone;
};

}  // namespace kv
