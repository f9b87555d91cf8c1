#pragma once
// Whether a still picture (a photo, a paused video's last picture) is worth drawing
// again: only when it would look different. Drawing on every timer tick keeps a core
// busy on software OpenGL while the user only looks at the view. No Qt, no OpenGL.
namespace kv {

// Inertia below this speed (degrees per drawn frame) stops: the models drop it to 0.
constexpr float kInertiaStopSpeed = 0.1f;

struct RedrawState {
  bool navigationPending = false;  // a drag, fling, wheel step or reset request waits
  float yawVelocity = 0;           // the current model's inertia
  float pitchVelocity = 0;
  bool resetAnimating = false;     // the model is on its way back home (the Layer's fov)
  bool viewChanged = false;        // a mode, direction or layout change not drawn yet
  bool pictureChanged = false;     // a picture to upload (a photo just loaded)
  bool windowChanged = false;      // the view was resized or uncovered
  bool snapshotRequested = false;  // a screenshot is taken from the next drawn picture
  bool recording = false;          // a screen recording is fed with every drawn picture
};

// True when drawing now would show something else than the last drawn picture.
bool ShouldRedraw(const RedrawState& state);

// True while inertia keeps the view turning.
bool InertiaMoving(float yawVelocity, float pitchVelocity);

}  // namespace kv
