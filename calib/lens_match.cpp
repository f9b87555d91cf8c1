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
  return lumaGain[0] == 1.0 && lumaGain[1] == 1.0 && chromaOffset[0][0] == 0.0 && chromaOffset[0][1] == 0.0 &&
         chromaOffset[1][0] == 0.0 && chromaOffset[1][1] == 0.0;
}

LensMatch EstimateLensMatch(const LensOverlap& overlap, const YuvPlanes& src, int black) {
  LensMatch match;
  if (overlap.pairs.empty() || !IsI420Of(src, overlap.sourceWidth, overlap.sourceHeight)) return match;
  const int white = black == kBlackLimited ? 235 : 255;
  const stitch::ChromaSource chroma{src.plane[1], src.plane[2], src.stride[1], src.stride[2], src.width[1] - 1,
                                    src.height[1] - 1};
  std::vector<double> ratio, du, dv;
  ratio.reserve(overlap.pairs.size());
  du.reserve(overlap.pairs.size());
  dv.reserve(overlap.pairs.size());
  for (const LensOverlapPair& p : overlap.pairs) {
    const int y0 = stitch::BilinearSample(src.plane[0], src.stride[0], p.lens[0]);
    const int y1 = stitch::BilinearSample(src.plane[0], src.stride[0], p.lens[1]);
    if (std::min(y0, y1) < black + kClipMargin || std::max(y0, y1) > white - kClipMargin) continue;
    int u0, v0, u1, v1;
    stitch::ChromaSample(chroma, p.lens[0], &u0, &v0);
    stitch::ChromaSample(chroma, p.lens[1], &u1, &v1);
    ratio.push_back(std::log(static_cast<double>(y0 - black) / (y1 - black)));
    du.push_back(u0 - u1);
    dv.push_back(v0 - v1);
  }
  if (ratio.size() < kFewestPairs) return match;
  // Each lens goes half the way, so that neither is taken as the right one.
  const double r = OutsideDeadZone(Median(&ratio), kLumaDeadZone);
  const double u = OutsideDeadZone(Median(&du), kChromaDeadZone);
  const double v = OutsideDeadZone(Median(&dv), kChromaDeadZone);
  match.lumaGain[0] = r == 0 ? 1.0 : std::exp(-r / 2);
  match.lumaGain[1] = r == 0 ? 1.0 : std::exp(r / 2);
  match.chromaOffset[0][0] = -u / 2;
  match.chromaOffset[1][0] = u / 2;
  match.chromaOffset[0][1] = -v / 2;
  match.chromaOffset[1][1] = v / 2;
  match.samples = static_cast<int>(ratio.size());
  return match;
}

LensMatch BlendLensMatch(const LensMatch& a, const LensMatch& b, double t) {
  LensMatch m;
  for (int lens = 0; lens < 2; ++lens) {
    m.lumaGain[lens] = a.lumaGain[lens] + (b.lumaGain[lens] - a.lumaGain[lens]) * t;
    for (int c = 0; c < 2; ++c)
      m.chromaOffset[lens][c] = a.chromaOffset[lens][c] + (b.chromaOffset[lens][c] - a.chromaOffset[lens][c]) * t;
  }
  m.samples = std::min(a.samples, b.samples);
  return m;
}

void BuildLensTables(const LensMatch& match, int black, LensTables* tables) {
  for (int lens = 0; lens < 2; ++lens) {
    for (int v = 0; v < 256; ++v) {
      tables->plane[lens][0][v] = Level(black + (v - black) * match.lumaGain[lens]);
      tables->plane[lens][1][v] = Level(v + match.chromaOffset[lens][0]);
      tables->plane[lens][2][v] = Level(v + match.chromaOffset[lens][1]);
    }
  }
}

}  // namespace kv
