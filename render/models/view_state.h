#pragma once
// The viewer's orientation on one shape model: where it looks (yaw, pitch), how it is
// turned about its line of sight (roll), how wide
// (the field of view and its limits), how it keeps turning after a flick, whether it
// is on its way back home and whether the picture is turned over. The models read it
// at every update; only their owner, the renderer, changes it (under its draw lock).
// No Qt, no OpenGL.

#include <cmath>

namespace kv {

// A yaw as the models take it, within [0, 360): a turn to the left (negative) is the
// same yaw a full turn on.
inline float YawDegrees(float degrees) {
  const float d = std::fmod(degrees, 360.0f);
  return d < 0 ? d + 360.0f : d;
}

// An angle in degrees brought into (-180, 180]: a roll, or a turn the short way round.
inline double SignedDegrees(double degrees) {
  double d = std::fmod(degrees, 360.0);
  if (d > 180) d -= 360;
  if (d <= -180) d += 360;
  return d;
}

struct ViewState {
  float yaw = 0;    // degrees around the vertical axis
  float pitch = 0;  // degrees around the horizontal axis
  // Degrees the view turns about its line of sight, within (-180, 180]: a positive roll
  // turns the picture clockwise on the screen (it levels a horizon that leans to the
  // left). The home view has none.
  float roll = 0;
  float fov = 90;   // the vertical field of view, within [minFov, maxFov]
  float minFov = 60;
  float maxFov = 120;
  float defaultFov = 90;  // the field of view of the home view
  // Inertia after a flick: degrees per drawn frame, fading at every update.
  float yawVelocity = 0;
  float pitchVelocity = 0;
  bool resetPending = false;  // the next updates bring the view home
  bool flipped = false;       // the picture is turned over
};

}  // namespace kv
