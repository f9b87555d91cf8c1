#pragma once
// The path of views a reframed clip follows: key views at times of the source, and the
// view at any time between them. A key says how the view arrives at it (eased in and
// out, or at an even speed) and may hold still until the next key, which then follows
// as a cut; a change of view mode is a cut too. The yaw and the roll turn the short way
// round. No Qt, no OpenGL.
#include <vector>

#include "render/models/view_modes.h"

namespace kv::reframe {

enum class Arrival { kSmooth, kLinear };

struct KeyView {
  double time = 0;  // seconds of the source
  int mode = kViewSphere;
  float yaw = 0, pitch = 0, roll = 0, fov = 90;  // degrees
  Arrival arrival = Arrival::kSmooth;  // how the view moves from the key before to this one
  bool hold = false;                   // the view stays as this key shows it until the next
};

// The view at time t of keys whose times rise strictly (at least one key); before the
// first key its view, after the last the last's.
KeyView ViewAt(const std::vector<KeyView>& keys, double t);

}  // namespace kv::reframe
