#pragma once
// View navigation: the requests the window thread makes (drag steps, a fling, wheel
// steps, roll steps, the home view, a view mode, turning the picture over), kept until the start
// of the renderer's next draw and applied there, under the renderer's draw lock, to
// its current model. Posting takes only the navigator's own small lock, so the window
// thread never waits for a draw. A newer request of a kind replaces an older one
// that was not applied yet; only roll steps add up, so that a held key or a drag
// turns as far as it was asked. No Qt, no OpenGL.
#include <mutex>

#include "render/models/view_modes.h"

namespace kv {

class CShapeModel;

struct ViewRequest {
  enum Kind { kDrag, kFling, kZoom, kReset, kMode, kFlip, kRoll };
  Kind kind = kDrag;
  float x = 0, y = 0;  // a drag's step or a fling's speed, in view pixels (per second);
                       // a roll's step in degrees (x)
  int value = 0;       // a wheel step (negative zooms in), a ViewMode, the flip flag
  // The size of the view the drag or fling was made on, whose diagonal scales it
  // (0: the size drawn).
  int viewWidth = 0, viewHeight = 0;

  static ViewRequest Drag(float dx, float dy) { return {kDrag, dx, dy, 0, 0, 0}; }
  static ViewRequest Fling(float vx, float vy) { return {kFling, vx, vy, 0, 0, 0}; }
  static ViewRequest Zoom(int step) { return {kZoom, 0, 0, step, 0, 0}; }
  static ViewRequest Reset() { return {kReset, 0, 0, 0, 0, 0}; }
  static ViewRequest Mode(int mode) { return {kMode, 0, 0, mode, 0, 0}; }
  static ViewRequest Flip(bool on) { return {kFlip, 0, 0, on ? 1 : 0, 0, 0}; }
  static ViewRequest Roll(float degrees) { return {kRoll, degrees, 0, 0, 0, 0}; }
};

// What waits for the next draw.
struct NavigationRequests {
  bool resetPending = false;
  int zoomStep = 0;
  bool zoomPending = false;
  float dragX = 0, dragY = 0;
  bool dragPending = false;
  float flingX = 0, flingY = 0;
  bool flingPending = false;
  int viewWidth = 0, viewHeight = 0;  // of the latest drag or fling; 0: the size drawn
  int mode = kViewNone;  // kViewNone: no mode change waits
  int flip = -1;         // -1: no change; else the new flag
  float rollStep = 0;    // degrees; roll steps add up until the draw takes them
  bool rollPending = false;
};

class ViewNavigator {
 public:
  // Any thread. A mode is taken as asked; the caller checks that the source shows it.
  void Post(const ViewRequest& request);
  // Forgets every request (a newly opened file, a stop).
  void Clear();
  // The requests waiting now (a copy).
  NavigationRequests Requests() const;
  // Takes the waiting requests, leaving none.
  NavigationRequests Take();

  // Applies drags, flings, wheel steps and the reset to model (which may be null);
  // drags and flings are scaled by the diagonal of the view they were made on, or
  // else of viewWidth x viewHeight; mode: the mode shown (the dome keeps its pitch on
  // a fling).
  static void ApplyTo(const NavigationRequests& requests, CShapeModel* model, int mode, int viewWidth,
                      int viewHeight);

 private:
  mutable std::mutex mutex_;
  NavigationRequests requests_;
};

}  // namespace kv
