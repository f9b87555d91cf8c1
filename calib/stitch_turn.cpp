#include "calib/stitch_turn.h"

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
