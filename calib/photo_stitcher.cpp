#include "calib/photo_stitcher.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "calib/fisheye_mapping.h"
#include "calib/lens_models.h"
#include "calib/parallel_rows.h"
#include "calib/stitch_angles.h"

namespace kv {
namespace {

using stitch::AzimuthOf;
using stitch::Guard;
using stitch::kPi;
constexpr int kMaxSourceSide = 16384;  // map coordinates are 16-bit

// A coordinate inside [0, max]; not-a-number becomes 0.
double Inside(double v, double max) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, max); }

// A lens curve read through a fine table of its values over [0, pi] (built with
// EvaluateLensCurve, linear in between: far below a thousandth of a pixel from the
// curve itself); angles outside the table go to the curve directly.
class CurveTable {
 public:
  explicit CurveTable(const LensCurve& curve) : curve_(curve), values_(kSize + 2) {
    for (int i = 0; i <= kSize + 1; ++i) values_[static_cast<std::size_t>(i)] = EvaluateLensCurve(curve, i * kStep);
  }
  double At(double theta) const {
    const double pos = theta * (1.0 / kStep);
    if (!(pos >= 0 && pos < kSize)) return EvaluateLensCurve(curve_, theta);
    const int i = static_cast<int>(pos);
    const double f = pos - i;
    return values_[static_cast<std::size_t>(i)] * (1 - f) + values_[static_cast<std::size_t>(i) + 1] * f;
  }

 private:
  static constexpr int kSize = 1 << 15;
  static constexpr double kStep = kPi / kSize;
  const LensCurve& curve_;
  std::vector<double> values_;
};

// A direction in a lens's frame: theta from the axis, phi the angle in the image
// (0 right, pi / 2 down), with its cosine and sine.
struct LensAngles {
  double theta, phi, cosPhi, sinPhi;
};

// From the direction (a to the image's right, b down, z along the axis): theta the
// arc cosine of z, phi as AzimuthOf gives it.
LensAngles AnglesOf(double a, double b, double z) {
  LensAngles d;
  d.theta = std::acos(std::clamp(z, -1.0, 1.0));
  const double r2 = a * a + b * b;
  if (!(r2 > 0)) return {d.theta, 0.0, 1.0, 0.0};
  d.phi = AzimuthOf(a, b);
  const double inverse = 1.0 / std::sqrt(r2);
  d.cosPhi = a * inverse;  // the cosine and sine of phi
  d.sinPhi = b * inverse;
  return d;
}

// Everything the map of one lens needs.
struct LensMapper {
  const CurveTable* curve;
  const float* factors;
  int factorCount;
  double step;         // radians per output pixel
  double inverseStep;  // 1 / step
  double radiusScale;  // R / curve(fov / 2)
  double cx, cy;       // circle centre in its half
  double maxX, maxY;   // clamp limits inside the half (half size - 2)
  int offsetX, offsetY;  // the half's position in the source
  // Second lens only.
  bool second;
  ParallaxMode parallax;
  double baseline, distance;
  const SeamWarp* warp;
  double originTurn;  // code 2501: radians added to the final angle

  // The entry for a direction in the lens's frame. The second lens's azimuth is
  // corrected for parallax, then both angles go through the seam warp; the radius
  // is the curve's at theta times the factor of phi's column.
  StitchMapEntry Entry(LensAngles d) const {
    bool trig = true;  // d.cosPhi and d.sinPhi still belong to d.phi
    if (second) {
      if (parallax != ParallaxMode::Uniform) {
        d.phi = ParallaxAzimuth(parallax, d.phi * 180.0 / kPi, baseline, distance) * kPi / 180.0;
        trig = false;
      }
      if (warp->Active()) {
        float t, p;
        warp->Map(d.theta, d.phi, &t, &p);
        d.theta = t;
        d.phi = p;
        trig = false;
      }
    }
    if (originTurn != 0) trig = false;
    if (!trig) {
      d.cosPhi = std::cos(d.phi + originTurn);
      d.sinPhi = std::sin(d.phi + originTurn);
    }
    const double kf = (kPi + d.phi) * inverseStep + 0.5;
    const int k = std::isnan(kf) ? 0 : static_cast<int>(std::clamp(kf, 0.0, static_cast<double>(factorCount - 1)));
    const double rad = curve->At(d.theta) * radiusScale * factors[k];
    // The lens model gives positions in the picture's continuous coordinates, where
    // pixel i spans [i, i + 1) (as the player's textures take them); the entry holds
    // the pixel index, whose centre lies half a pixel further on.
    const double x = Inside(cx + rad * d.cosPhi - 0.5, maxX);
    const double y = Inside(cy + rad * d.sinPhi - 0.5, maxY);
    StitchMapEntry e;
    const int ix = static_cast<int>(x), iy = static_cast<int>(y);
    const int wx1 = static_cast<int>((x - ix) * 255 + 0.5), wy1 = static_cast<int>((y - iy) * 255 + 0.5);
    e.x = static_cast<std::int16_t>(ix + offsetX);
    e.weightX1 = static_cast<std::uint8_t>(wx1);
    e.weightX = static_cast<std::uint8_t>(255 - wx1);
    e.y = static_cast<std::int16_t>(iy + offsetY);
    e.weightY1 = static_cast<std::uint8_t>(wy1);
    e.weightY = static_cast<std::uint8_t>(255 - wy1);
    return e;
  }
};

// The angles of a direction and of its mirror images: the direction (a, b, z) with
// the signs of a and b turned. theta stays; phi is AzimuthOf's angle of (+-a, +-b).
class MirroredAngles {
 public:
  MirroredAngles(double a, double b, double z) : theta_(std::acos(std::clamp(z, -1.0, 1.0))) {
    const double r2 = a * a + b * b;
    if (!(r2 > 0)) return;
    const double inverse = 1.0 / std::sqrt(r2);
    base_ = std::atan2(std::fabs(b), std::fabs(a));
    cos_ = std::fabs(a) * inverse;
    sin_ = std::fabs(b) * inverse;
  }
  // The angles of (signA |a|, signB |b|, z); a sign of +1 stands for a value of 0.
  LensAngles With(int signA, int signB) const {
    const double t = signB * base_;
    double phi = signA > 0 ? t : kPi - t;
    if (phi >= kPi) phi -= 2 * kPi;
    if (phi < -kPi) phi += 2 * kPi;
    return {theta_, phi, signA * cos_, signB * sin_};
  }

 private:
  double theta_;
  double base_ = 0, cos_ = 1, sin_ = 0;
};

// Rotations 0 and 180: row r of a region has polar angle beta = pi - (r + 0.5) x step,
// column c longitude lambda = -(width x step) / 2 + (c + 0.5) x step, in the lens's
// frame: each pixel looks through its centre, so no row lies on a pole (where every
// pixel of the row would take the same source point) and a half-turn of the region is
// exact. Both lenses' regions see the same directions, and the region is symmetric:
// column regionWidth - 1 - c lies at the opposite longitude of column c and row
// regionHeight - 1 - r at the opposite height of row r, the same direction with a or b
// of the other sign. So each direction is worked out once for a group of up to four
// pixels of each map. Rows [rowBegin, rowEnd) lie in the upper half,
// [0, (regionHeight + 1) / 2); each brings its mirror row along.
void BuildUprightRows(const LensMapper lenses[2], int regionWidth, int regionHeight, int rowBegin, int rowEnd,
                      const std::vector<double>& sinLambda, const std::vector<double>& cosLambda,
                      StitchMapEntry* first, StitchMapEntry* second) {
  auto put = [&](int r, int c, const LensAngles& d) {
    const std::size_t i = static_cast<std::size_t>(r) * regionWidth + c;
    first[i] = lenses[0].Entry(d);
    second[i] = lenses[1].Entry(d);
  };
  for (int r = rowBegin; r < rowEnd; ++r) {
    const double beta = kPi - (r + 0.5) * lenses[0].step;
    const double sinBeta = Guard(std::sin(beta)), cosBeta = std::cos(beta);
    const int mirrorRow = regionHeight - 1 - r;
    const bool hasMirrorRow = mirrorRow != r;
    const int signB = cosBeta < 0 ? -1 : 1;
    for (int c = 0; c < (regionWidth + 1) / 2; ++c) {
      const double a = sinBeta * sinLambda[static_cast<std::size_t>(c)];
      const MirroredAngles d(a, cosBeta, sinBeta * cosLambda[static_cast<std::size_t>(c)]);
      const int signA = a < 0 ? -1 : 1;
      const int mirrorColumn = regionWidth - 1 - c;
      const bool hasMirrorColumn = mirrorColumn != c;
      put(r, c, d.With(signA, signB));
      if (hasMirrorColumn) put(r, mirrorColumn, d.With(-signA, signB));
      if (hasMirrorRow) {
        put(mirrorRow, c, d.With(signA, -signB));
        if (hasMirrorColumn) put(mirrorRow, mirrorColumn, d.With(-signA, -signB));
      }
    }
  }
}

// Rotations 90 and 270: the region's pixels are output pixels (row `firstRow` + r),
// given in world directions (north, east, up) and turned into the camera's frame.
void BuildTippedRows(const LensMapper& lens, int rotation, int firstRow, int regionWidth,
                     int rowBegin, int rowEnd, const std::vector<double>& sinAzimuth,
                     const std::vector<double>& cosAzimuth, StitchMapEntry* map) {
  for (int r = rowBegin; r < rowEnd; ++r) {
    const double polar = (firstRow + r + 0.5) * lens.step;
    const double sp = std::sin(polar), up = std::cos(polar);
    // The camera's axes seen from the world: at 90 its front axis points down and its
    // top north; at 270 its front axis points up and its top south.
    const double camNorth = rotation == 90 ? -up : up;
    const double camUpFromNorth = rotation == 90 ? 1.0 : -1.0;
    StitchMapEntry* out = map + static_cast<std::size_t>(r) * regionWidth;
    for (int c = 0; c < regionWidth; ++c) {
      const double north = sp * cosAzimuth[static_cast<std::size_t>(c)];
      const double camEast = sp * sinAzimuth[static_cast<std::size_t>(c)];
      const double camUp = camUpFromNorth * north;
      // The first lens looks along the camera's north, the second along its south
      // (its image right is the camera's west); image y runs down.
      out[c] = lens.Entry(lens.second ? AnglesOf(-camEast, -camUp, -camNorth) : AnglesOf(camEast, -camUp, camNorth));
    }
  }
}

// The placement of every output column (rotations 0 and 180): the first lens in the
// middle between the seams at one and three quarters of the width, its region's
// centre on the middle column; the second lens on the outer quarters, its region's
// centre on column 0, wrapping around; bands of blendWidth columns centred on the
// seams mix the two. A column the preferred lens does not reach takes the other.
std::vector<StitchPlacement> PlaceUpright(const Stitcher& s) {
  const int wo = s.outputWidth, ho = s.outputHeight, wr = s.regionWidth, b = s.blendWidth;
  const int band1 = ho / 2 - b / 2, band2 = 3 * ho / 2 - b / 2;
  std::vector<StitchPlacement> plan(static_cast<std::size_t>(wo));
  for (int j = 0; j < wo; ++j) {
    const int c1 = j - (ho - wr / 2);
    const int c2 = j < wo - wr / 2 ? j + wr / 2 : j - (wo - wr / 2);
    const bool has1 = c1 >= 0 && c1 < wr, has2 = c2 >= 0 && c2 < wr;
    StitchPlacement& p = plan[static_cast<std::size_t>(j)];
    if (has1 && has2 && j >= band1 && j < band1 + b) {
      p = {1, c2, 0, c1, static_cast<int>((j - band1) * 255.0 / b)};  // second lens on the left
    } else if (has1 && has2 && j >= band2 && j < band2 + b) {
      p = {0, c1, 1, c2, static_cast<int>((j - band2) * 255.0 / b)};  // first lens on the left
    } else {
      const bool middle = j >= band1 + b && j < band2;
      const int lens = (middle ? has1 || !has2 : !has2 && has1) ? 0 : 1;
      const bool has = lens == 0 ? has1 : has2;
      p = has ? StitchPlacement{lens, lens == 0 ? c1 : c2} : StitchPlacement{};
    }
  }
  return plan;
}

// The placement of every output row (rotations 90 and 270): the lens looking up
// covers rows [0, hr), the other rows [ho - hr, ho); a band of blendWidth rows
// centred on the horizon mixes the two.
std::vector<StitchPlacement> PlaceTipped(const Stitcher& s) {
  const int ho = s.outputHeight, hr = s.regionHeight, b = s.blendWidth;
  const int top = s.rotation == 90 ? 1 : 0, bottom = 1 - top;
  const int band = ho / 2 - b / 2;
  std::vector<StitchPlacement> plan(static_cast<std::size_t>(ho));
  for (int i = 0; i < ho; ++i) {
    const int rTop = i, rBottom = i - (ho - hr);
    const bool hasTop = rTop < hr, hasBottom = rBottom >= 0;
    StitchPlacement& p = plan[static_cast<std::size_t>(i)];
    if (hasTop && hasBottom && i >= band && i < band + b) {
      p = {top, rTop, bottom, rBottom, static_cast<int>((i - band) * 255.0 / b)};
    } else {
      const bool upper = (i < ho / 2 ? hasTop || !hasBottom : !hasBottom && hasTop);
      const bool has = upper ? hasTop : hasBottom;
      p = has ? StitchPlacement{upper ? top : bottom, upper ? rTop : rBottom} : StitchPlacement{};
    }
  }
  return plan;
}

// Consecutive columns that take the same lenses from consecutive region columns,
// joined into runs: a row of a run reads consecutive map entries.
std::vector<StitchColumnRun> ColumnRuns(const std::vector<StitchPlacement>& plan) {
  std::vector<StitchColumnRun> runs;
  for (int j = 0; j < static_cast<int>(plan.size()); ++j) {
    const StitchPlacement& p = plan[static_cast<std::size_t>(j)];
    if (!runs.empty()) {
      StitchColumnRun& r = runs.back();
      const int k = j - r.begin;
      const bool continues = p.lensA == r.first.lensA && p.lensB == r.first.lensB &&
                             (p.lensA < 0 || p.indexA == r.first.indexA + k) &&
                             (p.lensB < 0 || p.indexB == r.first.indexB + k);
      if (continues) {
        r.end = j + 1;
        continue;
      }
    }
    runs.push_back({j, j + 1, p});
  }
  return runs;
}

// Where a direction takes its samples in the layout of the stitcher's rotation: one
// lens's entry, or in a band both lenses' with the weight of lens B.
struct LayoutSample {
  int lensA = -1, lensB = -1;
  int alpha = 0;
  StitchMapEntry a{}, b{};
};

// The quarter-turn layout (PlaceUpright or PlaceTipped with the region maps) read at
// any direction instead of at pixel centres: a turned output samples, at each of its
// pixels, the direction of the unturned output the turn brings that pixel to.
// Directions are (x east, y up, z front).
class QuarterTurnLayout {
 public:
  QuarterTurnLayout(const Stitcher& s, const LensMapper lenses[2]) : s_(s), lenses_(lenses) {}

  LayoutSample At(double x, double y, double z) const {
    const bool tipped = s_.rotation == 90 || s_.rotation == 270;
    return tipped ? Tipped(x, y, z) : Upright(x, y, z);
  }

 private:
  // A weight of lens B from the position in a band, as the placements give it.
  int Alpha(double position) const {
    return std::clamp(static_cast<int>(position * 255.0 / s_.blendWidth), 0, 254);
  }

  LayoutSample Upright(double x, double y, double z) const {
    if (s_.rotation == 180) {  // a half-turn about the first lens's axis
      x = -x;
      y = -y;
    }
    const int wo = s_.outputWidth, ho = s_.outputHeight, wr = s_.regionWidth, b = s_.blendWidth;
    // The column the direction falls in, continuous (column j's centre at j).
    const double j = (std::atan2(x, z) + kPi) * lenses_[0].inverseStep - 0.5;
    const bool has0 = j >= ho - wr / 2 - 0.5 && j < ho + wr / 2 - 0.5;
    const bool has1 = j < wr / 2 - 0.5 || j >= wo - wr / 2 - 0.5;
    const int band1 = ho / 2 - b / 2, band2 = 3 * ho / 2 - b / 2;
    LayoutSample out;
    if (has0 && has1 && j >= band1 && j < band1 + b) {
      out.lensA = 1;
      out.lensB = 0;
      out.alpha = Alpha(j - band1);
    } else if (has0 && has1 && j >= band2 && j < band2 + b) {
      out.lensA = 0;
      out.lensB = 1;
      out.alpha = Alpha(j - band2);
    } else {
      const bool middle = j >= band1 + b && j < band2;
      const int lens = (middle ? has0 || !has1 : !has1 && has0) ? 0 : 1;
      if (lens == 0 ? has0 : has1) out.lensA = lens;
    }
    // The first lens looks to the front, the second to the back (its image's right
    // is the west).
    auto entry = [&](int lens) {
      return lens == 0 ? lenses_[0].Entry(AnglesOf(x, -y, z)) : lenses_[1].Entry(AnglesOf(-x, -y, -z));
    };
    if (out.lensA >= 0) out.a = entry(out.lensA);
    if (out.lensB >= 0) out.b = entry(out.lensB);
    return out;
  }

  LayoutSample Tipped(double x, double y, double z) const {
    const int ho = s_.outputHeight, hr = s_.regionHeight, b = s_.blendWidth;
    const int top = s_.rotation == 90 ? 1 : 0, bottom = 1 - top;
    // The row the direction falls in, continuous (row i's centre at i).
    const double i = std::acos(std::clamp(y, -1.0, 1.0)) * lenses_[0].inverseStep - 0.5;
    const bool hasTop = i < hr - 0.5, hasBottom = i >= ho - hr - 0.5;
    const int band = ho / 2 - b / 2;
    LayoutSample out;
    if (hasTop && hasBottom && i >= band && i < band + b) {
      out.lensA = top;
      out.lensB = bottom;
      out.alpha = Alpha(i - band);
    } else {
      const bool upper = i < ho / 2 - 0.5 ? hasTop || !hasBottom : !hasBottom && hasTop;
      if (upper ? hasTop : hasBottom) out.lensA = upper ? top : bottom;
    }
    // As BuildTippedRows: at 90 the camera's front axis points down and its top to
    // the front; at 270 its front axis points up and its top to the back.
    const double camNorth = s_.rotation == 90 ? -y : y, camUp = s_.rotation == 90 ? z : -z;
    auto entry = [&](int lens) {
      return lens == 0 ? lenses_[0].Entry(AnglesOf(x, -camUp, camNorth))
                       : lenses_[1].Entry(AnglesOf(-x, -camUp, -camNorth));
    };
    if (out.lensA >= 0) out.a = entry(out.lensA);
    if (out.lensB >= 0) out.b = entry(out.lensB);
    return out;
  }

  const Stitcher& s_;
  const LensMapper* lenses_;
};

// One output row of a turned stitcher: its spans and its band pixels' lens B entries
// and weights (the band indices still counted from the row's first).
struct TurnedRow {
  std::vector<StitchSpan> spans;
  std::vector<StitchMapEntry> band;
  std::vector<std::uint8_t> alpha;
};

// A turned stitcher's maps are worked out exactly at the corners and the middle of
// cells of kCell x kCell output pixels. Where all five take one lens and no band, and
// the middle lies within kCellTolerance of a pixel from where the corners put it, the
// mapping is smooth over the cell and its positions come from the corners (bilinear);
// other cells (seams, bands, a lens's edge) are worked out pixel by pixel. A turned
// 5376 x 2688 photo's maps cost about what the unturned ones do, instead of several
// times that.
constexpr int kCell = 8;
constexpr double kCellTolerance = 0.06;

// The source position an entry stands for, and back.
double PositionX(const StitchMapEntry& e) { return e.x + e.weightX1 / 255.0; }
double PositionY(const StitchMapEntry& e) { return e.y + e.weightY1 / 255.0; }
StitchMapEntry EntryAt(double x, double y) {
  StitchMapEntry e;
  const int ix = static_cast<int>(x), iy = static_cast<int>(y);  // positions are never negative
  const int wx1 = static_cast<int>((x - ix) * 255 + 0.5), wy1 = static_cast<int>((y - iy) * 255 + 0.5);
  e.x = static_cast<std::int16_t>(ix);
  e.weightX1 = static_cast<std::uint8_t>(wx1);
  e.weightX = static_cast<std::uint8_t>(255 - wx1);
  e.y = static_cast<std::int16_t>(iy);
  e.weightY1 = static_cast<std::uint8_t>(wy1);
  e.weightY = static_cast<std::uint8_t>(255 - wy1);
  return e;
}

// Output rows [rowBegin, rowEnd) of a turned stitcher (rowBegin a multiple of kCell):
// each pixel's direction (it looks through its centre) turned by m and sampled in the
// layout.
void BuildTurnedRows(const Stitcher& s, const QuarterTurnLayout& layout, const double m[3][3], int rowBegin,
                     int rowEnd, const std::vector<double>& sinLon, const std::vector<double>& cosLon,
                     StitchMapEntry* pixelMap, std::vector<TurnedRow>* rows) {
  const int wo = s.outputWidth;
  const double step = kPi / s.outputHeight;
  auto at = [&](int i, int j) {
    const double colat = (i + 0.5) * step;
    const double sc = std::sin(colat), up = std::cos(colat);
    const double o[3] = {sc * sinLon[static_cast<std::size_t>(j)], up, sc * cosLon[static_cast<std::size_t>(j)]};
    return layout.At(m[0][0] * o[0] + m[0][1] * o[1] + m[0][2] * o[2], m[1][0] * o[0] + m[1][1] * o[1] + m[1][2] * o[2],
                     m[2][0] * o[0] + m[2][1] * o[1] + m[2][2] * o[2]);
  };
  std::vector<LayoutSample> block(static_cast<std::size_t>(kCell) * wo);
  for (int i0 = rowBegin; i0 < rowEnd; i0 += kCell) {
    const int i1 = std::min(i0 + kCell, rowEnd);
    auto cell = [&](int i, int j) -> LayoutSample& { return block[static_cast<std::size_t>(i - i0) * wo + j]; };
    for (int j0 = 0; j0 < wo; j0 += kCell) {
      const int j1 = std::min(j0 + kCell, wo);
      const LayoutSample c[4] = {at(i0, j0), at(i0, j1 - 1), at(i1 - 1, j0), at(i1 - 1, j1 - 1)};
      const int im = (i0 + i1 - 1) / 2, jm = (j0 + j1 - 1) / 2;
      const LayoutSample mid = at(im, jm);
      bool smooth = mid.lensA >= 0 && mid.lensB < 0;
      for (const LayoutSample& k : c) smooth = smooth && k.lensA == mid.lensA && k.lensB < 0;
      const double di = i1 - 1 > i0 ? 1.0 / (i1 - 1 - i0) : 0.0, dj = j1 - 1 > j0 ? 1.0 / (j1 - 1 - j0) : 0.0;
      const double x[4] = {PositionX(c[0].a), PositionX(c[1].a), PositionX(c[2].a), PositionX(c[3].a)};
      const double y[4] = {PositionY(c[0].a), PositionY(c[1].a), PositionY(c[2].a), PositionY(c[3].a)};
      // Bilinear between the corners: at row fraction ti, column fraction tj.
      auto between = [](const double v[4], double ti, double tj) {
        const double top = v[0] + (v[1] - v[0]) * tj, bottom = v[2] + (v[3] - v[2]) * tj;
        return top + (bottom - top) * ti;
      };
      if (smooth) {
        const double ti = (im - i0) * di, tj = (jm - j0) * dj;
        smooth = std::fabs(between(x, ti, tj) - PositionX(mid.a)) <= kCellTolerance &&
                 std::fabs(between(y, ti, tj) - PositionY(mid.a)) <= kCellTolerance;
      }
      for (int i = i0; i < i1; ++i) {
        LayoutSample* p = &cell(i, j0);
        if (!smooth) {
          for (int j = j0; j < j1; ++j, ++p) *p = at(i, j);
          continue;
        }
        // Along the row the positions step evenly from the cell's left edge.
        const double ti = (i - i0) * di;
        const double xl = x[0] + (x[2] - x[0]) * ti, xr = x[1] + (x[3] - x[1]) * ti;
        const double yl = y[0] + (y[2] - y[0]) * ti, yr = y[1] + (y[3] - y[1]) * ti;
        const double sx = (xr - xl) * dj, sy = (yr - yl) * dj;
        for (int k = 0; k < j1 - j0; ++k, ++p) {
          p->lensA = mid.lensA;
          p->lensB = -1;
          p->a = EntryAt(xl + sx * k, yl + sy * k);
        }
      }
    }
    for (int i = i0; i < i1; ++i) {
      TurnedRow& row = (*rows)[static_cast<std::size_t>(i)];
      StitchMapEntry* out = pixelMap + static_cast<std::size_t>(i) * wo;
      for (int j = 0; j < wo; ++j) {
        const LayoutSample& p = cell(i, j);
        out[j] = p.a;
        if (row.spans.empty() || row.spans.back().lensA != p.lensA || row.spans.back().lensB != p.lensB) {
          row.spans.push_back({j, j + 1, p.lensA, p.lensB, static_cast<std::uint32_t>(row.band.size())});
        } else {
          row.spans.back().end = j + 1;
        }
        if (p.lensB >= 0) {
          row.band.push_back(p.b);
          row.alpha.push_back(static_cast<std::uint8_t>(p.alpha));
        }
      }
    }
  }
}

// The overlap pairs: directions within 50 degrees of the camera's horizon and within
// four fifths of the overlap's reach of either seam (the circles' very edges are the
// softest and darkest parts of a lens's picture), every half degree or closer.
void BuildOverlap(Stitcher* s, const LensMapper lenses[2]) {
  constexpr double kDegree = kPi / 180;
  const double reach = 0.8 * (s->fov / 2.0 - 90.0) * kDegree;
  if (!(reach > 0)) return;
  s->overlap.sourceWidth = s->sourceWidth;
  s->overlap.sourceHeight = s->sourceHeight;
  const double lonStep = std::min(0.5 * kDegree, reach / 4);
  const int lonSteps = static_cast<int>(reach / lonStep);
  for (int row = -100; row <= 100; ++row) {
    const double lat = row * 0.5 * kDegree;
    for (double seam : {-kPi / 2, kPi / 2}) {
      for (int k = -lonSteps; k <= lonSteps; ++k) {
        const double lon = seam + k * lonStep;
        const double x = std::cos(lat) * std::sin(lon), y = std::sin(lat), z = std::cos(lat) * std::cos(lon);
        s->overlap.pairs.push_back({{lenses[0].Entry(AnglesOf(x, -y, z)), lenses[1].Entry(AnglesOf(-x, -y, -z))}});
      }
    }
  }
}

// The maps of a turned stitcher.
bool BuildTurned(Stitcher* s, const LensMapper lenses[2], const StitchTurn& turn) {
  double m[3][3];
  TurnMatrix(turn, m);
  const int wo = s->outputWidth, ho = s->outputHeight;
  std::vector<TurnedRow> rows;
  std::vector<double> sinLon(static_cast<std::size_t>(wo)), cosLon(static_cast<std::size_t>(wo));
  try {
    s->pixelMap.resize(static_cast<std::size_t>(wo) * ho);
    rows.resize(static_cast<std::size_t>(ho));
    for (int j = 0; j < wo; ++j) {
      const double lon = (j + 0.5) * kPi / ho - kPi;
      sinLon[static_cast<std::size_t>(j)] = std::sin(lon);
      cosLon[static_cast<std::size_t>(j)] = std::cos(lon);
    }
    const QuarterTurnLayout layout(*s, lenses);
    ForEachRowRange(ho, kCell, [&](int begin, int end) {
      BuildTurnedRows(*s, layout, m, begin, end, sinLon, cosLon, s->pixelMap.data(), &rows);
    });
    std::size_t spans = 0, band = 0;
    for (const TurnedRow& r : rows) {
      spans += r.spans.size();
      band += r.band.size();
    }
    s->spans.reserve(spans);
    s->bandMap.reserve(band);
    s->bandAlpha.reserve(band);
    s->rowSpans.reserve(static_cast<std::size_t>(ho) + 1);
    s->rowSpans.push_back(0);
    for (TurnedRow& r : rows) {
      const std::uint32_t first = static_cast<std::uint32_t>(s->bandMap.size());
      for (StitchSpan span : r.spans) {
        span.band += first;
        s->spans.push_back(span);
      }
      s->rowSpans.push_back(static_cast<std::uint32_t>(s->spans.size()));
      s->bandMap.insert(s->bandMap.end(), r.band.begin(), r.band.end());
      s->bandAlpha.insert(s->bandAlpha.end(), r.alpha.begin(), r.alpha.end());
      r = TurnedRow();
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  s->turned = true;
  return true;
}

}  // namespace

void StitchRegionSize(float fov, int outputWidth, int outputHeight, int rotation, int* width, int* height) {
  auto even = [](long v) { return static_cast<int>(v % 2 ? v - 1 : v); };
  if (rotation == 90 || rotation == 270) {
    *width = even(outputWidth);
    *height = even(static_cast<long>(static_cast<double>(outputHeight) * fov / 360.0));
  } else {
    *width = even(static_cast<long>(static_cast<double>(outputHeight) * fov / 180.0));
    *height = outputHeight;
  }
}

std::size_t StitcherMapBytes(float fov, int outputWidth, int outputHeight, int rotation, bool turned) {
  if (turned) {
    // An entry per output pixel, and a second one with its weight for about one in ten.
    const std::size_t pixels = static_cast<std::size_t>(std::max(outputWidth, 0)) * std::max(outputHeight, 0);
    return pixels * sizeof(StitchMapEntry) + pixels / 10 * (sizeof(StitchMapEntry) + 1);
  }
  int w = 0, h = 0;
  StitchRegionSize(fov, outputWidth, outputHeight, rotation, &w, &h);
  if (w <= 0 || h <= 0) return 0;
  return 2 * static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * sizeof(StitchMapEntry);
}

namespace {

// What a stitcher needs: with overlapOnly, its lenses' overlap pairs alone.
Stitcher* BuildStitcher(const DoubleFisheyeCameraPara* record, int sourceWidth, int sourceHeight, int outputWidth,
                        int outputHeight, int pixelFormat, int rotation, bool highModel, const StitchTurn& turn,
                        bool overlapOnly) {
  if (!record || !DoubleRecordUsable(*record)) return nullptr;
  StitchTurn normalized = turn;
  if (!NormalizeTurn(&normalized)) return nullptr;
  if (outputHeight <= 0 || outputWidth != 2 * outputHeight || outputWidth > kMaxSourceSide) return nullptr;
  if (pixelFormat != kStitchFormatI420) return nullptr;
  if (rotation != 0 && rotation != 90 && rotation != 180 && rotation != 270) return nullptr;
  if (sourceWidth <= 0 || sourceHeight <= 0 || sourceWidth > kMaxSourceSide || sourceHeight > kMaxSourceSide)
    return nullptr;
  // Each circle lives in its own half: left and right, or upper and lower when the
  // source is taller than wide.
  const bool vertical = sourceHeight > sourceWidth;
  const int halfWidth = vertical ? sourceWidth : sourceWidth / 2;
  const int halfHeight = vertical ? sourceHeight / 2 : sourceHeight;
  if (halfWidth < 2 || halfHeight < 2) return nullptr;

  std::unique_ptr<Stitcher> s(new (std::nothrow) Stitcher);
  if (!s) return nullptr;
  s->pixelFormat = pixelFormat;
  s->sourceWidth = sourceWidth;
  s->sourceHeight = sourceHeight;
  s->outputWidth = outputWidth;
  s->outputHeight = outputHeight;
  s->lensModel = record->lLensModel;
  s->fov = record->fFov;
  s->rotation = rotation;
  s->pointNum = record->lPointNum;
  std::memcpy(s->seamDestination, record->mstPf1, sizeof s->seamDestination);
  std::memcpy(s->seamSource, record->mstPf2, sizeof s->seamSource);
  const LensModel model = LensModelFor(record->lLensModel, highModel, LensConsumer::Stitcher);
  s->curve = model.curve;
  s->circles = ScaleDoubleRecordForStitcher(*record, sourceWidth, sourceHeight);
  s->baseFactor = record->fRatio + model.ratioOffset;
  StitchRegionSize(s->fov, outputWidth, outputHeight, rotation, &s->regionWidth, &s->regionHeight);
  const int overlap = rotation == 90 || rotation == 270 ? 2 * s->regionHeight - outputHeight
                                                        : s->regionWidth - outputHeight;
  s->blendWidth = std::clamp(overlap, 0, kMaxBlendWidth);

  const LensCurve& lensCurve = GetLensCurve(s->curve);
  const double edge = EvaluateLensCurve(lensCurve, s->fov / 2.0 * kPi / 180.0);
  const std::size_t entries = static_cast<std::size_t>(s->regionWidth) * std::max(s->regionHeight, 0);
  if (entries == 0 || !(edge > 0) || !std::isfinite(edge)) return nullptr;
  std::unique_ptr<CurveTable> curve;
  const bool turned = normalized.IsTurned();
  try {
    s->factors.resize(static_cast<std::size_t>(outputWidth));
    if (!turned && !overlapOnly) {
      s->maps[0].resize(entries);
      s->maps[1].resize(entries);
    }
    curve.reset(new CurveTable(lensCurve));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  {
    float ring[kFactorRingSamples + 1];
    BuildRadiusFactorRing(s->baseFactor, model.variant, ring);
    ColumnRadiusFactors(ring, outputWidth, s->factors.data());
  }

  const SeamWarp warp(*record);
  const double originTurn = TurnsAzimuthOrigin(record->lLensModel) ? kPi / 2 : 0.0;
  LensMapper lenses[2];
  for (int i = 0; i < 2; ++i) {
    const ScaledCircle& c = i == 0 ? s->circles.first : s->circles.second;
    LensMapper& m = lenses[i];
    m.curve = curve.get();
    m.factors = s->factors.data();
    m.factorCount = outputWidth;
    m.step = kPi / outputHeight;
    m.inverseStep = outputHeight / kPi;
    m.radiusScale = c.r / edge;
    m.cx = c.x;
    m.cy = c.y;
    m.maxX = halfWidth - 2;
    m.maxY = halfHeight - 2;
    m.offsetX = i == 1 && !vertical ? halfWidth : 0;
    m.offsetY = i == 1 && vertical ? halfHeight : 0;
    m.second = i == 1;
    m.parallax = model.parallax;
    m.baseline = ParallaxBaseline(record->lLensModel);
    m.distance = SceneDistance(highModel);
    m.warp = &warp;
    // Code 2501 turns the first lens's image a quarter turn one way and the
    // second's the other, as the player's grids do.
    m.originTurn = i == 0 ? -originTurn : originTurn;
  }

  try {
    BuildOverlap(s.get(), lenses);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (overlapOnly) return s.release();
  if (turned) return BuildTurned(s.get(), lenses, normalized) ? s.release() : nullptr;

  const int wr = s->regionWidth, hr = s->regionHeight;
  if (rotation == 90 || rotation == 270) {
    const int top = rotation == 90 ? 1 : 0;  // the lens looking up
    std::vector<double> sinAzimuth(static_cast<std::size_t>(wr)), cosAzimuth(static_cast<std::size_t>(wr));
    for (int c = 0; c < wr; ++c) {
      sinAzimuth[static_cast<std::size_t>(c)] = std::sin((c + 0.5) * kPi / outputHeight - kPi);
      cosAzimuth[static_cast<std::size_t>(c)] = std::cos((c + 0.5) * kPi / outputHeight - kPi);
    }
    ForEachRowRange(2 * hr, 1, [&](int begin, int end) {
      for (int lens = 0; lens < 2; ++lens) {
        const int b = std::max(begin - lens * hr, 0), e = std::min(end - lens * hr, hr);
        if (b >= e) continue;
        const int firstRow = lens == top ? 0 : outputHeight - hr;
        BuildTippedRows(lenses[lens], rotation, firstRow, wr, b, e, sinAzimuth, cosAzimuth, s->maps[lens].data());
      }
    });
  } else {
    std::vector<double> sinLambda(static_cast<std::size_t>(wr)), cosLambda(static_cast<std::size_t>(wr));
    const double step = kPi / outputHeight;
    for (int c = 0; c < wr; ++c) {
      const double lambda = -(wr * step) / 2 + (c + 0.5) * step;
      sinLambda[static_cast<std::size_t>(c)] = std::sin(lambda);
      cosLambda[static_cast<std::size_t>(c)] = Guard(std::cos(lambda));
    }
    ForEachRowRange((hr + 1) / 2, 1, [&](int begin, int end) {
      BuildUprightRows(lenses, wr, hr, begin, end, sinLambda, cosLambda, s->maps[0].data(), s->maps[1].data());
    });
    // Upside down: a half-turn of each region.
    if (rotation == 180)
      for (std::vector<StitchMapEntry>& map : s->maps) std::reverse(map.begin(), map.end());
  }
  try {
    s->placements = rotation == 90 || rotation == 270 ? PlaceTipped(*s) : PlaceUpright(*s);
    if (rotation == 0 || rotation == 180) {
      s->columnRuns = ColumnRuns(s->placements);
      s->columnAlpha.reserve(s->placements.size());
      for (const StitchPlacement& p : s->placements) s->columnAlpha.push_back(static_cast<std::uint8_t>(p.alpha));
    }
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return s.release();
}

}  // namespace

Stitcher* CreateStitcher(const DoubleFisheyeCameraPara* record, int sourceWidth, int sourceHeight,
                         int outputWidth, int outputHeight, int pixelFormat, int rotation,
                         bool highModel, const StitchTurn& turn) {
  return BuildStitcher(record, sourceWidth, sourceHeight, outputWidth, outputHeight, pixelFormat, rotation, highModel,
                       turn, false);
}

bool CreateLensOverlap(const DoubleFisheyeCameraPara* record, int sourceWidth, int sourceHeight, bool highModel,
                       LensOverlap* overlap) {
  *overlap = LensOverlap();
  const int outputWidth = std::max(sourceWidth, sourceHeight) & ~3;
  std::unique_ptr<Stitcher> s(BuildStitcher(record, sourceWidth, sourceHeight, outputWidth, outputWidth / 2,
                                            kStitchFormatI420, 0, highModel, StitchTurn(), true));
  if (!s) return false;
  *overlap = std::move(s->overlap);
  return true;
}

void DestroyStitcher(Stitcher* stitcher) { delete stitcher; }

}  // namespace kv
