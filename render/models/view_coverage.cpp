#include "render/models/view_coverage.h"

#include <cmath>

namespace kv {

bool SphereFillsWindow(const float* p, const float* m, const int viewport[4], int windowWidth, int windowHeight,
                       float radius) {
  if (viewport[2] <= 0 || viewport[3] <= 0 || p[0] == 0 || p[5] == 0) return false;
  // The eye in model coordinates: the inverse of the rigid model-view, -R^T t.
  const double eye[3] = {-(m[0] * m[12] + m[1] * m[13] + m[2] * m[14]), -(m[4] * m[12] + m[5] * m[13] + m[6] * m[14]),
                         -(m[8] * m[12] + m[9] * m[13] + m[10] * m[14])};
  const double r2 = static_cast<double>(radius) * radius;
  const double eyeSquared = eye[0] * eye[0] + eye[1] * eye[1] + eye[2] * eye[2];
  if (eyeSquared < r2) return true;
  const int xs[2] = {0, windowWidth}, ys[2] = {0, windowHeight};
  for (int x : xs) {
    for (int y : ys) {
      // The corner in normalised device coordinates, then a direction in eye space
      // (x / p[0], y / p[5], -1), turned into model space by R^T.
      const double nx = 2.0 * (x - viewport[0]) / viewport[2] - 1, ny = 2.0 * (y - viewport[1]) / viewport[3] - 1;
      const double v[3] = {nx / p[0], ny / p[5], -1};
      double d[3];
      for (int i = 0; i < 3; ++i) d[i] = m[4 * i] * v[0] + m[4 * i + 1] * v[1] + m[4 * i + 2] * v[2];
      // |eye + s d| = radius has a root ahead of the eye.
      const double a = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
      const double b = eye[0] * d[0] + eye[1] * d[1] + eye[2] * d[2];
      const double disc = b * b - a * (eyeSquared - r2);
      if (disc < 0 || -b + std::sqrt(disc) <= 0) return false;
    }
  }
  return true;
}

}  // namespace kv
