#include "calib/stitch_turn.h"

#include <algorithm>
#include <cmath>

namespace kv {
namespace {

constexpr double kDegrees = 3.14159265358979323846 / 180.0;

double Signed(double degrees) {
  double d = std::fmod(degrees, 360.0);
  if (d > 180) d -= 360;
  if (d <= -180) d += 360;
  return d;
}

}  // namespace

void TurnMatrix(const StitchTurn& t, double m[3][3]) {
  // Roll about the front axis, then pitch about the east axis, then yaw about the
  // up axis: the output's front (0, 0, 1) goes to the direction yaw to the right and
  // pitch up, its up (0, 1, 0) leans to the left for a positive roll.
  const double cy = std::cos(t.yaw * kDegrees), sy = std::sin(t.yaw * kDegrees);
  const double cp = std::cos(t.pitch * kDegrees), sp = std::sin(t.pitch * kDegrees);
  const double cr = std::cos(t.roll * kDegrees), sr = std::sin(t.roll * kDegrees);
  const double yaw[3][3] = {{cy, 0, sy}, {0, 1, 0}, {-sy, 0, cy}};
  const double pitch[3][3] = {{1, 0, 0}, {0, cp, sp}, {0, -sp, cp}};
  const double roll[3][3] = {{cr, -sr, 0}, {sr, cr, 0}, {0, 0, 1}};
  double yp[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) yp[i][j] = yaw[i][0] * pitch[0][j] + yaw[i][1] * pitch[1][j] + yaw[i][2] * pitch[2][j];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = yp[i][0] * roll[0][j] + yp[i][1] * roll[1][j] + yp[i][2] * roll[2][j];
}

StitchTurn TurnFromMatrix(const double m[3][3]) {
  StitchTurn t;
  const double sp = std::clamp(m[1][2], -1.0, 1.0);
  t.pitch = std::asin(sp) / kDegrees;
  if (std::fabs(sp) < 1 - 1e-12) {
    t.yaw = std::atan2(m[0][2], m[2][2]) / kDegrees;
    t.roll = std::atan2(m[1][0], m[1][1]) / kDegrees;
  } else {
    // Looking straight up or down: one angle about the vertical is left, the yaw.
    t.yaw = std::atan2(-m[2][0], m[0][0]) / kDegrees;
  }
  return t;
}

StitchTurn TurnOnRotation(const StitchTurn& unrotated, int rotation) {
  // Where each rotation's output direction (x east, y up, z front) lies in the
  // unrotated output: a half-turn about the first lens's axis (180), or tipped with
  // the first lens looking down (90) or up (270).
  static const double kHalf[3][3] = {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}};
  static const double kDown[3][3] = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
  static const double kUp[3][3] = {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}};
  const double(*q)[3] = rotation == 180 ? kHalf : rotation == 90 ? kDown : rotation == 270 ? kUp : nullptr;
  if (!q) return unrotated;
  double v[3][3], m[3][3];
  TurnMatrix(unrotated, v);
  // The turn m with q m = v: m = q^T v.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = q[0][i] * v[0][j] + q[1][i] * v[1][j] + q[2][i] * v[2][j];
  return TurnFromMatrix(m);
}

bool NormalizeTurn(StitchTurn* t) {
  if (!std::isfinite(t->yaw) || !std::isfinite(t->pitch) || !std::isfinite(t->roll)) return false;
  double pitch = Signed(t->pitch), yaw = t->yaw, roll = t->roll;
  // Past a pole the view looks back the other way, upside down.
  if (pitch > 90) {
    pitch = 180 - pitch;
    yaw += 180;
    roll += 180;
  } else if (pitch < -90) {
    pitch = -180 - pitch;
    yaw += 180;
    roll += 180;
  }
  t->yaw = Signed(yaw);
  t->pitch = pitch;
  t->roll = Signed(roll);
  return true;
}

}  // namespace kv
