/*
 * Finds the view at a time from the pair of keys around it, found by a scan from the second key.
 * Yaw and roll take the short turn, while pitch and fov move straight, each by the eased or even
 * fraction of the way.
 */
#include "convert/reframe/view_path.h"

#include "render/models/view_state.h"

namespace kv::reframe {
namespace {

// The turn from a to b the short way round.
double ShortTurn(double a, double b) { return SignedDegrees(b - a); }

}  // namespace

KeyView ViewAt(const std::vector<KeyView>& keys, double t) {
  if (t <= keys.front().time) return keys.front();
  if (t >= keys.back().time) return keys.back();
  std::size_t i = 1;
  while (keys[i].time < t) ++i;
  const KeyView& a = keys[i - 1];
  const KeyView& b = keys[i];
  KeyView v = a;
  v.time = t;
  // A held key, or a change of mode, keeps a's view through b's time; once t passes b's time the
  // scan picks b as the earlier key, so the view cuts.
  if (a.hold || a.mode != b.mode) return v;
  const double u = (t - a.time) / (b.time - a.time);
  // An example: u = 0.25 gives s = 0.25 * 0.25 * 2.5 = 0.15625 when smooth, and 0.25 when linear.
  const double s = b.arrival == Arrival::kSmooth ? u * u * (3.0 - 2.0 * u) : u;  // smooth: at rest at each key
  v.yaw = static_cast<float>(a.yaw + ShortTurn(a.yaw, b.yaw) * s);
  v.pitch = static_cast<float>(a.pitch + (b.pitch - a.pitch) * s);
  v.roll = static_cast<float>(a.roll + ShortTurn(a.roll, b.roll) * s);
  v.fov = static_cast<float>(a.fov + (b.fov - a.fov) * s);
  v.arrival = b.arrival;
  v.hold = false;
  return v;
}

}  // namespace kv::reframe
