#include "calib/lens_match.h"

#include <algorithm>
#include <cmath>

#include "calib/stitch_samplers.h"

namespace kv {
namespace {

// Differences below these are left alone: nobody sees them, and noise or the
// resampling of two lenses that agree must not change their pictures.
const double kLumaDeadZone = std::log(1.015);
constexpr double kChromaDeadZone = 1.5;
constexpr double kChromaSlopeDeadZone = 0.03;
// Chroma slopes outside [kLowestChromaSlope, 1 / kLowestChromaSlope] are no white
// balance but a failed fit (a grey scene), and are left alone.
constexpr double kLowestChromaSlope = 0.5;
// Two pairs' chroma this far apart tell a slope (levels).
constexpr double kChromaLeverage = 8.0;
// Fewer usable pairs than this (a dark or burnt-out overlap) give no estimate.
constexpr std::size_t kFewestPairs = 100;
// Luma this close to black or white is clipped, or nearly: its ratio says nothing.
constexpr int kClipMargin = 12;

double Median(std::vector<double>* values) {
  auto middle = values->begin() + static_cast<std::ptrdiff_t>(values->size() / 2);
  std::nth_element(values->begin(), middle, values->end());
  return *middle;
}

double OutsideDeadZone(double value, double zone) { return std::fabs(value) < zone ? 0.0 : value; }

std::uint8_t Level(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

bool LensMatch::IsIdentity() const {
  for (int lens = 0; lens < 2; ++lens)
    for (int c = 0; c < 3; ++c)
      if (gain[lens][c] != 1.0 || offset[lens][c] != 0.0) return false;
  return true;
}

bool LensMatch::Differs(const LensMatch& other) const {
  for (int lens = 0; lens < 2; ++lens)
    for (int c = 0; c < 3; ++c)
      if (std::fabs(gain[lens][c] - other.gain[lens][c]) > 1e-4 || std::fabs(offset[lens][c] - other.offset[lens][c]) > 0.01)
        return true;
  return false;
}

namespace {

// A line c1 = slope x c0 + intercept through pairs of values, robustly: the median of
// the slopes between pairs of pairs far enough apart to tell one (a fixed sample of
// them), then the median of what is left over.
bool FitLine(const std::vector<double>& c0, const std::vector<double>& c1, double* slope, double* intercept) {
  std::vector<double> slopes;
  std::uint32_t seed = 2463534242u;
  auto next = [&] {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
  };
  const std::size_t n = c0.size();
  for (int k = 0; k < 20000 && slopes.size() < 4000; ++k) {
    const std::size_t i = next() % n, j = next() % n;
    const double d = c0[i] - c0[j];
    if (std::fabs(d) >= kChromaLeverage) slopes.push_back((c1[i] - c1[j]) / d);
  }
  if (slopes.size() < kFewestPairs) return false;
  *slope = Median(&slopes);
  std::vector<double> rest(n);
  for (std::size_t i = 0; i < n; ++i) rest[i] = c1[i] - *slope * c0[i];
  *intercept = Median(&rest);
  return true;
}

}  // namespace

LensMatch EstimateLensMatch(const LensOverlap& overlap, const YuvPlanes& src, int black) {
  LensMatch match;
  if (overlap.pairs.empty() || !IsI420Of(src, overlap.sourceWidth, overlap.sourceHeight)) return match;
  const int white = black == kBlackLimited ? 235 : 255;
  const stitch::ChromaSource chroma{src.plane[1], src.plane[2], src.stride[1], src.stride[2], src.width[1] - 1,
                                    src.height[1] - 1};
  std::vector<double> ratio, c0[2], c1[2];
  for (const LensOverlapPair& p : overlap.pairs) {
    const int y0 = stitch::BilinearSample(src.plane[0], src.stride[0], p.lens[0]);
    const int y1 = stitch::BilinearSample(src.plane[0], src.stride[0], p.lens[1]);
    if (std::min(y0, y1) < black + kClipMargin || std::max(y0, y1) > white - kClipMargin) continue;
    int u0, v0, u1, v1;
    stitch::ChromaSample(chroma, p.lens[0], &u0, &v0);
    stitch::ChromaSample(chroma, p.lens[1], &u1, &v1);
    ratio.push_back(std::log(static_cast<double>(y0 - black) / (y1 - black)));
    c0[0].push_back(u0 - 128.0);
    c1[0].push_back(u1 - 128.0);
    c0[1].push_back(v0 - 128.0);
    c1[1].push_back(v1 - 128.0);
  }
  if (ratio.size() < kFewestPairs) return match;
  // Each lens goes half the way, so that neither is taken as the right one. Luma:
  // lens 0 times exp(-r / 2), lens 1 times exp(r / 2), about black.
  const double r = OutsideDeadZone(Median(&ratio), kLumaDeadZone);
  for (int lens = 0; lens < 2; ++lens) {
    const double g = r == 0 ? 1.0 : std::exp(lens == 0 ? -r / 2 : r / 2);
    match.gain[lens][0] = g;
    match.offset[lens][0] = black * (1 - g);
  }
  // Chroma, centred on grey: lens 1 sees c1 = a c0 + b where lens 0 sees c0; both
  // are taken to the middle, (c0 + c1) / 2: lens 0 by ((1 + a) c + b) / 2, lens 1 by
  // ((1 + 1 / a) c - b / a) / 2.
  for (int plane = 0; plane < 2; ++plane) {
    double a = 1, b = 0;
    const bool sloped = FitLine(c0[plane], c1[plane], &a, &b) && a > kLowestChromaSlope &&
                        a < 1 / kLowestChromaSlope && std::fabs(a - 1) >= kChromaSlopeDeadZone;
    if (!sloped) {
      // No slope to tell (a grey overlap) or none worth it: a shift alone.
      std::vector<double> shift(c0[plane].size());
      for (std::size_t i = 0; i < shift.size(); ++i) shift[i] = c1[plane][i] - c0[plane][i];
      a = 1;
      b = OutsideDeadZone(Median(&shift), kChromaDeadZone);
      if (b == 0) continue;
    }
    const double g0 = (1 + a) / 2, o0 = b / 2, g1 = (1 + 1 / a) / 2, o1 = -b / (2 * a);
    match.gain[0][plane + 1] = g0;
    match.offset[0][plane + 1] = 128 * (1 - g0) + o0;
    match.gain[1][plane + 1] = g1;
    match.offset[1][plane + 1] = 128 * (1 - g1) + o1;
  }
  match.samples = static_cast<int>(ratio.size());
  return match;
}

LensMatch BlendLensMatch(const LensMatch& a, const LensMatch& b, double t) {
  LensMatch m;
  for (int lens = 0; lens < 2; ++lens) {
    for (int c = 0; c < 3; ++c) {
      m.gain[lens][c] = a.gain[lens][c] + (b.gain[lens][c] - a.gain[lens][c]) * t;
      m.offset[lens][c] = a.offset[lens][c] + (b.offset[lens][c] - a.offset[lens][c]) * t;
    }
  }
  m.samples = std::min(a.samples, b.samples);
  return m;
}

void BuildLensTables(const LensMatch& match, LensTables* tables) {
  for (int lens = 0; lens < 2; ++lens)
    for (int c = 0; c < 3; ++c)
      for (int v = 0; v < 256; ++v) tables->plane[lens][c][v] = Level(match.gain[lens][c] * v + match.offset[lens][c]);
}

}  // namespace kv
