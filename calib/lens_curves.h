#pragma once
// Lens curves: incidence angle theta (radians, increasing from 0) against the
// normalised image radius, read between the entries by 5-point Lagrange
// interpolation.

namespace kv {

enum class LensCurveId { C1 = 1, C2, C3, C4, C5, C6, C7, C8 };

struct LensCurve {
  const double* theta;
  const double* radius;
  int n;
};

const LensCurve& GetLensCurve(LensCurveId id);

// Normalised radius at theta times scale; 0 for theta below 0. Theta past the table
// is extrapolated by the polynomial through its last five entries.
double EvaluateLensCurve(const double* thetaTable, const double* radiusTable, int n,
                         double theta, double scale);
inline double EvaluateLensCurve(const LensCurve& curve, double theta, double scale = 1.0) {
  return EvaluateLensCurve(curve.theta, curve.radius, curve.n, theta, scale);
}

// Single precision, for the single-fisheye mesh.
float EvaluateLensCurve(const float* thetaTable, const float* radiusTable, int n, float theta,
                        float scale);

// The single-fisheye mesh's own curve: 51 entries, theta(i) = i x 1.9 degrees.
constexpr int kSingleFisheyeCurveSize = 51;
const float* SingleFisheyeTheta();
const float* SingleFisheyeRadius();

}  // namespace kv
