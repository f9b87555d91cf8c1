/*
 * Builds the texture grids that map output angles onto pixel positions inside fisheye circles,
 * plus helpers that reshape finished grids. A single-fisheye grid follows a fixed lens table. A
 * double-fisheye build combines a lens curve, a per-column radius factor from a 48-control ring,
 * parallax-corrected azimuths for the back lens, and a SeamWarp that remaps the back lens's angles
 * between matched seam lines. Every grid is rows of (x, y) float pairs whose last column repeats
 * the first, which RotateGridColumns relies on when it shifts columns around the ring.
 */
#include "calib/fisheye_mapping.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "calib/lens_curves.h"
#include "calib/record_scaling.h"

namespace kv {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double Rad(double degrees) { return degrees * kPi / 180.0; }

// A coordinate inside [0, max]; anything that is not a number becomes 0, so that no
// grid ever hands the renderer a NaN.
float Inside(double v, float max) {
  // Points outside the frame are pinned to its edge, so a circle reaching past the frame yields
  // repeated edge pixels rather than coordinates outside it.
  return std::isnan(v) ? 0.0f : static_cast<float>(std::clamp(v, 0.0, static_cast<double>(max)));
}

// Copies column 0 of every row onto the last column.
void CloseRing(float* grid, int columns, int rows) {
  for (int r = 0; r < rows; ++r) {
    float* row = grid + static_cast<size_t>(r) * columns * 2;
    // The last column equals the first, closing the 360-degree ring so the texture wraps without a
    // gap.
    row[(columns - 1) * 2] = row[0];
    row[(columns - 1) * 2 + 1] = row[1];
  }
}

}  // namespace

void BuildRadiusFactorRing(float base, RadiusFactorVariant variant, float ring[kFactorRingSamples + 1]) {
  float c[48];
  if (variant == RadiusFactorVariant::A) {
    const float cap = base + 0.013f, step = 0.0018f;
    for (int i = 0; i <= 26; ++i) c[i] = base;
    for (int i = 27; i <= 40; ++i) c[i] = std::min(c[i - 1] + step, cap);
    c[46] = c[47] = base;
    // The second ramp runs back from control 45 and overwrites 36 to 40: c[40] ends at base + 6 x
    // 0.0018 = base + 0.0108, below the forward ramp's cap.
    for (int i = 45; i >= 36; --i) c[i] = std::min(c[i + 1] + step, cap);
  } else {
    const float cap = 0.997f, step = 0.0015f;
    c[0] = base + 0.001f;
    c[1] = c[0] + 0.001f;
    for (int i = 2; i <= 20; ++i) c[i] = c[1];
    c[21] = c[20] - 0.001f;
    c[22] = c[21] - 0.001f;
    for (int i = 23; i <= 25; ++i) c[i] = base;
    for (int i = 26; i <= 39; ++i) c[i] = c[i - 1] + step;
    c[46] = c[47] = base - 0.002f;
    for (int i = 45; i >= 36; --i) c[i] = c[i + 1] + step;
    // Variant B caps every control, the flat ones included, at 0.997 whatever the base.
    for (float& v : c) v = std::min(v, cap);
  }
  // Control i sits at sample 40 i + 20; the 40 samples after it lead to the next.
  for (int i = 0; i < 48; ++i) {
    // The modulo joins control 47 back to control 0, and sample indices past the end wrap to the
    // start, so samples 0 to 19 come from the 47-to-0 segment.
    const float from = c[i], to = c[(i + 1) % 48];
    for (int s = 0; s < 40; ++s)
      ring[(i * 40 + 20 + s) % kFactorRingSamples] = from + (to - from) * static_cast<float>(s) / 40.0f;
  }
  // The extra sample past the end lets ColumnRadiusFactors read ring[i + 1] for the last i.
  ring[kFactorRingSamples] = ring[kFactorRingSamples - 1];
}

void ColumnRadiusFactors(const float ring[kFactorRingSamples + 1], int n, float* factors) {
  for (int col = 0; col < n; ++col) {
    // Columns are spread evenly over the ring: with n = 180 each column advances
    // kFactorRingSamples / 180 samples, interpolating linearly between the two nearest.
    const double pos = static_cast<double>(col) * kFactorRingSamples / n;
    const int i = std::min(static_cast<int>(pos), kFactorRingSamples - 1);
    const double frac = pos - i;
    factors[col] = static_cast<float>(ring[i] * (1.0 - frac) + ring[i + 1] * frac);
  }
}

// atan gives -90 to 90, so the left half-plane is shifted by 180: (-1, -1) gives 45 - 180 = -135,
// and (-1, 1) gives -45 + 180 = 135.
double VectorAngleDegrees(double x, double y) {
  double a = std::atan(y / x) * 180.0 / kPi;
  if (x < 0 && y < 0) a -= 180.0;
  if (x < 0 && y > 0) a += 180.0;
  return a;
}

double ParallaxAzimuth(ParallaxMode mode, double alpha, double k, double d) {
  const double ca = std::cos(Rad(alpha)), sa = std::sin(Rad(alpha));
  switch (mode) {
    case ParallaxMode::NearFar:
      // The azimuth is corrected by how much the bearing of a point offset by k along x differs
      // between distance 250 and distance d.
      return alpha - (VectorAngleDegrees(250 * ca - k, 250 * sa) - VectorAngleDegrees(d * ca - k, d * sa));
    case ParallaxMode::VerticalOffset:
      // Bearing of a point at distance d seen from 12.5 units up: alpha 0 and d 250 give
      // atan(-12.5 / 250), about -2.86 degrees.
      return VectorAngleDegrees(d * ca, d * sa - 12.5);
    case ParallaxMode::Uniform:
      break;
  }
  return alpha;
}

SeamWarp::SeamWarp(const DoubleFisheyeCameraPara& record) {
  // An invalid count leaves the warp inactive instead of reading past the 50-line tables.
  n_ = SeamPointCountValid(record) ? record.lPointNum : 0;
  if (n_ == 0) return;
  // Angular width of one seam interval, with integer division: 16 lines give 1920 / 16 = 120
  // pixels, and 120 x pi / 960 = pi / 8.
  const double w = (1920 / n_) * kPi / 960.0;
  struct Entry {
    double az1, pol1, az2, pol2;
  };
  Entry dst[kMaxSeamPoints], src[kMaxSeamPoints];
  // Panorama x 0..1920 becomes azimuth -pi..pi, and y 0..960 becomes polar angle pi..0.
  auto convert = [&](const SeamLine& s) {
    return Entry{s.x1 * kPi / 960.0 - kPi, kPi - s.y1 * kPi / 960.0, s.x2 * kPi / 960.0 - kPi,
                 kPi - s.y2 * kPi / 960.0};
  };
  for (int i = 0; i < n_; ++i) {
    dst[i] = convert(record.mstPf1[i]);
    src[i] = convert(record.mstPf2[i]);
  }
  // The first line's azimuths near +pi are moved down by 2 pi and the last line's below -w moved
  // up, so azimuths rise through the table without jumping at the +-pi seam.
  for (Entry* table : {dst, src}) {
    for (double* az : {&table[0].az1, &table[0].az2})
      if (*az >= kPi - w) *az -= 2 * kPi;
    for (double* az : {&table[n_ - 1].az1, &table[n_ - 1].az2})
      if (*az < -w) *az += 2 * kPi;
  }
  // A line through the two points of an entry, azimuth = k x polar + b.
  auto line = [](const Entry& e) {
    const double dp = e.pol2 - e.pol1;
    // A line with no polar extent gets slope 0 and stays at its first azimuth.
    const double k = std::fabs(dp) > 1e-12 ? (e.az2 - e.az1) / dp : 0.0;
    return Line{k, e.az1 - k * e.pol1, e.pol1, e.pol2};
  };
  for (int t = 0; t < 2; ++t) {
    Entry* table = t == 0 ? dst : src;
    Line* lines = t == 0 ? dst_ : src_;
    for (int i = 0; i < n_; ++i) lines[i] = line(table[i]);
    // Lines that cross are pulled apart, each still through its first point.
    for (int i = 1; i < n_; ++i) {
      // Intercepts must rise from line to line; two that cross are set 0.16 apart around their
      // mean: b of 1.00 then 0.90 become 0.87 and 1.03.
      if (lines[i - 1].b <= lines[i].b) continue;
      const double mean = 0.5 * (lines[i - 1].b + lines[i].b);
      lines[i].b = mean + 0.08;
      lines[i - 1].b = mean - 0.08;
      for (int j : {i - 1, i}) {
        const Entry& e = table[j];
        // The slope is recomputed so the line still meets its first point, and the second point is
        // moved onto the new line.
        lines[j].k = std::fabs(e.pol1) > 1e-12 ? (e.az1 - lines[j].b) / e.pol1 : 0.0;
        table[j].az2 = lines[j].k * e.pol2 + lines[j].b;
      }
    }
  }
}

void SeamWarp::Map(double theta, double phi, float* thetaOut, float* phiOut) const {
  auto d = [&](int i) { return dst_[i].k * theta + dst_[i].b; };
  // Polar angle rescaled by the source line's first polar over the destination line's second
  // polar, left unchanged when that divisor is zero.
  auto t = [&](int i) {
    return std::fabs(dst_[i].polar2) > 1e-12 ? theta * src_[i].polar1 / dst_[i].polar2 : theta;
  };
  auto s = [&](int i) { return src_[i].k * t(i) + src_[i].b; };
  int lo = -1;
  // Finds the destination band [d(i), d(i+1)) that holds phi; if none does, phi lies in the
  // wrap-around band.
  for (int i = 0; i + 1 < n_; ++i) {
    if (d(i) <= phi && phi < d(i + 1)) {
      lo = i;
      break;
    }
  }
  double d0, d1, s0, s1, t0, t1;
  if (lo >= 0) {
    d0 = d(lo), d1 = d(lo + 1), s0 = s(lo), s1 = s(lo + 1), t0 = t(lo), t1 = t(lo + 1);
  } else {
    // The band that wraps around: between the last line and the first.
    const int last = n_ - 1;
    t0 = t(last), t1 = t(0);
    if (phi < d(0)) {
      d0 = d(last) - 2 * kPi, s0 = s(last) - 2 * kPi, d1 = d(0), s1 = s(0);
    } else {
      d0 = d(last), s0 = s(last), d1 = d(0) + 2 * kPi, s1 = s(0) + 2 * kPi;
    }
  }
  double outPhi = phi, outTheta = theta;
  if (std::fabs(d1 - d0) > 1e-12 && std::fabs(s1 - s0) > 1e-12) {
    // phi is mapped linearly from [d0, d1] onto [s0, s1], so phi = d0 gives s0 and phi = d1 gives
    // s1; theta then takes the same relative position between t0 and t1. A degenerate band leaves
    // both angles unchanged.
    outPhi = ((s1 - s0) * phi - s1 * d0 + s0 * d1) / (d1 - d0);
    outTheta = ((s1 - outPhi) * t0 + (outPhi - s0) * t1) / (s1 - s0);
  }
  // Brings the result back to at most pi after the wrap-band shifts.
  if (outPhi > kPi) outPhi -= 2 * kPi;
  *thetaOut = static_cast<float>(outTheta);
  *phiOut = static_cast<float>(outPhi);
}

void BuildSingleFisheyeGrid(int width, int height, int columns, int rows, int cx, int cy,
                            float fov, float radius, float* grid) {
  (void)fov;
  const float* thetaTable = SingleFisheyeTheta();
  const float* radiusTable = SingleFisheyeRadius();
  // Ratio of the circle radius to the table's last radius entry, passed to the curve evaluation
  // for every row.
  const float scale = radius / radiusTable[kSingleFisheyeCurveSize - 1];
  const int stride = columns + 1;
  const float maxX = static_cast<float>(width - 1), maxY = static_cast<float>(height - 1);
  for (int i = 0; i <= rows; ++i) {
    // Row i is 2i degrees from the optical axis, so 49 rows reach 96 degrees.
    const float theta = static_cast<float>(Rad(i * 2.0));
    const float rad = EvaluateLensCurve(thetaTable, radiusTable, kSingleFisheyeCurveSize, theta, scale);
    float* row = grid + static_cast<size_t>(i) * stride * 2;
    for (int j = 0; j < columns; ++j) {
      // Column j runs from 270 degrees downward in 2-degree steps; at 270 the point sits rad above
      // the centre, since sin is -1 there.
      const float phi = static_cast<float>(Rad(270.0 - j * 2.0));
      row[j * 2] = Inside(cx + rad * std::cos(phi), maxX);
      row[j * 2 + 1] = Inside(cy + rad * std::sin(phi), maxY);
    }
  }
  CloseRing(grid, stride, rows + 1);
}

void BuildDoubleFisheyeGrids(const DoubleFisheyeCameraPara& record, int width, int height,
                             int columns, int rows, float* front, float* back, bool flag) {
  const int code = record.lLensModel;
  const LensModel model = LensModelFor(code, flag, LensConsumer::DisplayMesh);
  const LensCurve& curve = GetLensCurve(model.curve);
  const ScaledDoubleCircles circles = ScaleDoubleRecordForMesh(record, width, height);
  const int n = columns - 1;
  // Factors only for the computed columns; the last column comes from CloseRing.
  std::vector<float> factors(static_cast<size_t>(n));
  {
    float ring[kFactorRingSamples + 1];
    BuildRadiusFactorRing(record.fRatio + model.ratioOffset, model.variant, ring);
    ColumnRadiusFactors(ring, n, factors.data());
  }
  // The second lens's azimuths: uniform, or corrected for parallax.
  const double origin = TurnsAzimuthOrigin(code) ? 90.0 : 0.0;
  // Sized to columns, though only the first n entries are filled and read.
  std::vector<double> backPhi(static_cast<size_t>(columns));
  for (int c = 0; c < n; ++c) {
    const double alpha = -180.0 + c * 2.0;
    backPhi[static_cast<size_t>(c)] =
        model.parallax == ParallaxMode::Uniform
            ? alpha + origin
            : ParallaxAzimuth(model.parallax, alpha, ParallaxBaseline(code), SceneDistance(flag));
  }
  const SeamWarp warp(record);
  // Each lens takes half the width; for a frame twice as wide as high, width / 2 - 1 is also the
  // last row, so one bound clamps both x and y.
  const float maxXY = static_cast<float>(width / 2 - 1);

  for (int lens = 0; lens < 2; ++lens) {
    const ScaledCircle& circle = lens == 0 ? circles.first : circles.second;
    float* grid = lens == 0 ? front : back;
    // Scales the curve so that a ray at half the field of view lands at circle.r times the
    // column's factor.
    const double radiusScale = circle.r / EvaluateLensCurve(curve, Rad(record.fFov / 2.0));
    for (int row = 0; row < rows; ++row) {
      // Front rows step out from 0 to 102 degrees; back rows run the same angles in reverse, row 0
      // at 102 and row 51 at 0.
      const double thetaDeg = lens == 0 ? row * 2.0 : 102.0 - row * 2.0;
      float* out = grid + static_cast<size_t>(row) * columns * 2;
      for (int c = 0; c < n; ++c) {
        const double phiDeg = lens == 0 ? -origin - c * 2.0 : backPhi[static_cast<size_t>(c)];
        double theta = Rad(thetaDeg), phi = Rad(phiDeg);
        if (lens == 1 && warp.Active()) {
          float t, p;
          warp.Map(theta, phi, &t, &p);
          theta = t;
          phi = p;
        }
        const double rad = EvaluateLensCurve(curve, theta) * radiusScale * factors[static_cast<size_t>(c)];
        float x = Inside(circle.x + rad * std::cos(phi), maxXY);
        const float y = Inside(circle.y + rad * std::sin(phi), maxXY);
        // The back lens is clamped inside the left half and then shifted into the right half of
        // the frame.
        if (lens == 1) x += static_cast<float>(width / 2);
        out[c * 2] = x;
        out[c * 2 + 1] = y;
      }
    }
    CloseRing(grid, columns, rows);
  }
}

void RotateGridColumns(const float* in, float* out, int columns, int rows, int shift) {
  const int m = shift % columns;
  // Negative shifts count back from column columns - 1: with 181 columns a shift of -1 starts at
  // 179, a shift of 1 at column 1.
  const int start = m >= 0 ? m : columns - 1 + m;
  for (int r = 0; r < rows; ++r) {
    const float* src = in + static_cast<size_t>(r) * columns * 2;
    float* dst = out + static_cast<size_t>(r) * columns * 2;
    int from = start;
    for (int k = 0; k < columns; ++k) {
      dst[k * 2] = src[from * 2];
      dst[k * 2 + 1] = src[from * 2 + 1];
      // Past the last column the ring goes on at column 1 (column 0 is the same point).
      from = from + 1 < columns ? from + 1 : 1;
    }
  }
}

// Reverses both row and column order, a half turn of the grid; in and out must be separate
// buffers, since later reads would otherwise see values already written.
void FlipGrid(const float* in, int columns, int rows, float* out) {
  for (int i = 0; i < rows; ++i)
    for (int c = 0; c < columns; ++c) {
      const float* src = in + (static_cast<size_t>(rows - 1 - i) * columns + (columns - 1 - c)) * 2;
      out[(static_cast<size_t>(i) * columns + c) * 2] = src[0];
      out[(static_cast<size_t>(i) * columns + c) * 2 + 1] = src[1];
    }
}

}  // namespace kv
