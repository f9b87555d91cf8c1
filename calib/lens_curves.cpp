/*
 * Builds eight lens curves once, into a static store, and reads them by 5-point Lagrange
 * interpolation. Store() fills six 51-entry curves from the lens_data tables. It then derives two
 * long curves by evaluating C1 and C6, so those two must be complete before the long ones are
 * filled. GetLensCurve hands out views whose pointers point into the store's vectors. The
 * single-fisheye theta table is built on the first call to SingleFisheyeTheta.
 */
#include "calib/lens_curves.h"

#include <array>
#include <cmath>
#include <mutex>
#include <vector>

#include "calib/lens_curve_data.h"

namespace kv {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double Radians(double degrees) { return degrees * kPi / 180.0; }
double NineDecimals(double v) { return std::round(v * 1e9) / 1e9; }

// k ends as the last entry at or below theta, or 0 below the table, and the window k-2..k+2 is
// clamped into [0, n-5]. With n = 51 and theta between entries 49 and 50, k = 49, so start is 46
// and the window is 46..50. Past the end the same window extrapolates. The caller must ensure n >=
// 5.
template <typename T>
T Lagrange5(const T* thetaTable, const T* radiusTable, int n, T theta) {
  int k = 0;
  for (int i = 0; i < n; ++i) {
    if (thetaTable[i] <= theta) k = i;
    else break;
  }
  int start = k - 2;
  if (k < 2) start = 0;
  if (k > n - 3) start = n - 5;
  T sum = 0;
  for (int i = start; i < start + 5; ++i) {
    T term = radiusTable[i];
    for (int j = start; j < start + 5; ++j)
      if (j != i) term *= (theta - thetaTable[j]) / (thetaTable[i] - thetaTable[j]);
    sum += term;
  }
  return sum;
}

struct CurveStore {
  std::vector<double> theta[8];
  std::vector<double> radius[8];
  LensCurve curves[8];
};

// A curve of 51 entries at a fixed step in degrees.
void FillStepCurve(CurveStore& s, int index, double stepDegrees, const double* radius) {
  s.theta[index].resize(51);
  // Angles are kept in radians rounded to nine decimals; entry i lies at i x stepDegrees, so a
  // 2.2-degree step puts entry 50 at 110 degrees.
  for (int i = 0; i < 51; ++i) s.theta[index][static_cast<size_t>(i)] = NineDecimals(Radians(i * stepDegrees));
  s.radius[index].assign(radius, radius + 51);
}

// A long curve: 0.5-degree steps up to one degree short of the end, then one wider
// step onto the end; radii follow a base curve scaled to the given last value.
void FillLongCurve(CurveStore& s, int index, int n, double endDegrees, const LensCurve& base,
                   double lastRadius) {
  s.theta[index].resize(static_cast<size_t>(n));
  s.radius[index].resize(static_cast<size_t>(n));
  for (int i = 0; i < n - 1; ++i) s.theta[index][static_cast<size_t>(i)] = NineDecimals(Radians(i * 0.5));
  s.theta[index][static_cast<size_t>(n - 1)] = NineDecimals(Radians(endDegrees));
  // Scales the base curve so that its value at the rounded end angle becomes lastRadius.
  double scale = lastRadius / EvaluateLensCurve(base, s.theta[index].back());
  for (int i = 0; i < n; ++i)
    s.radius[index][static_cast<size_t>(i)] = EvaluateLensCurve(base, s.theta[index][static_cast<size_t>(i)], scale);
  // The end is pinned to lastRadius itself, so evaluating the curve there returns that exact
  // value.
  s.radius[index].back() = lastRadius;
}

const CurveStore& Store() {
  static CurveStore store;
  static std::once_flag once;
  // call_once lets concurrent first callers wait until the store is filled. The long curves read
  // curves[0] and curves[5], so the loop below must run before FillLongCurve.
  std::call_once(once, [] {
    using namespace lens_data;
    FillStepCurve(store, 0, 2.2, kC1Radius);
    FillStepCurve(store, 2, 2.028, kC3Radius);
    FillStepCurve(store, 3, 2.2, kC4Radius);
    FillStepCurve(store, 5, 2.2, kC6Radius);
    FillStepCurve(store, 7, 2.2, kC8Radius);
    FillStepCurve(store, 6, 2.0, kC7Radius);
    // Entry 45 of this 2-degree curve would be 90 degrees; it is replaced by 89.8.
    store.theta[6][45] = NineDecimals(Radians(89.8));
    for (int i : {0, 2, 3, 5, 6, 7})
      store.curves[i] = {store.theta[i].data(), store.radius[i].data(), 51};
    // The two long curves: smooth fisheye curves shaped like C1 and C6.
    FillLongCurve(store, 1, 220, 110.0, store.curves[0], 1.434141);
    FillLongCurve(store, 4, 210, 105.0, store.curves[5], 1.506801);
    // These views stay valid because the vectors are never resized after this point.
    store.curves[1] = {store.theta[1].data(), store.radius[1].data(), 220};
    store.curves[4] = {store.theta[4].data(), store.radius[4].data(), 210};
  });
  return store;
}

struct SingleCurve {
  std::array<float, kSingleFisheyeCurveSize> theta;
  SingleCurve() {
    for (int i = 0; i < kSingleFisheyeCurveSize; ++i)
      theta[static_cast<size_t>(i)] = static_cast<float>(Radians(i * 1.9));
  }
};

}  // namespace

const LensCurve& GetLensCurve(LensCurveId id) {
  // C1 = 1, so C1..C8 map to indices 0..7.
  return Store().curves[static_cast<int>(id) - 1];
}

double EvaluateLensCurve(const double* thetaTable, const double* radiusTable, int n,
                         double theta, double scale) {
  // Fewer than five entries cannot fill the interpolation window.
  if (theta < 0 || n < 5) return 0;
  return Lagrange5(thetaTable, radiusTable, n, theta) * scale;
}

float EvaluateLensCurve(const float* thetaTable, const float* radiusTable, int n, float theta,
                        float scale) {
  if (theta < 0 || n < 5) return 0;
  return Lagrange5(thetaTable, radiusTable, n, theta) * scale;
}

const float* SingleFisheyeTheta() {
  static const SingleCurve curve;
  return curve.theta.data();
}

const float* SingleFisheyeRadius() { return lens_data::kSingleFisheyeRadius; }

}  // namespace kv
