/*
 * Decides whether a still picture needs drawing again: a pending input, inertia at or above
 * kInertiaStopSpeed, a homeward animation, any recorded change, or a capture.
 */
#include "render/models/redraw_decision.h"

#include <cmath>

namespace kv {

bool InertiaMoving(float yawVelocity, float pitchVelocity) {
  return std::fabs(yawVelocity) >= kInertiaStopSpeed || std::fabs(pitchVelocity) >= kInertiaStopSpeed;
}

bool ShouldRedraw(const RedrawState& s) {
  return s.navigationPending || InertiaMoving(s.yawVelocity, s.pitchVelocity) || s.resetAnimating ||
         s.viewChanged || s.pictureChanged || s.windowChanged || s.snapshotRequested || s.recording;
}

}  // namespace kv
