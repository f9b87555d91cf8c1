#pragma once
// Small angle helpers shared by the photo stitchers.
#include <algorithm>
#include <cmath>

namespace kv::stitch {

constexpr double kPi = 3.14159265358979323846;

// A cosine or sine too close to zero is pushed to +-0.0001, so that no direction
// lies exactly on the plane through the lens's axis.
inline double Guard(double v) {
  if (v > -0.0001 && v < 0) return -0.0001;
  if (v > 0 && v < 0.0001) return 0.0001;
  return v;
}

// The angle of (a, b) in [-pi, pi): the arc sine of b / |(a, b)| (taken as the arc
// tangent of b / |a|, the same angle, which the maths library computes faster near
// the poles), mirrored when a < 0; 0 on the axis itself.
inline double AzimuthOf(double a, double b) {
  if (a == 0 && b == 0) return 0.0;
  double phi = std::atan2(b, std::fabs(a));
  if (a < 0) phi = kPi - phi;
  if (phi >= kPi) phi -= 2 * kPi;
  if (phi < -kPi) phi += 2 * kPi;
  return phi;
}

}  // namespace kv::stitch
