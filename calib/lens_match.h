#pragma once
// Matching the two lenses of a double-fisheye camera: each exposes and balances its
// own picture (the sun on one side, another white balance), and the stitch shows the
// difference as two halves of different brightness with a ramp across each seam.
// Where both lenses see the same directions (the overlap beyond 180 degrees) their
// pictures are compared, and each lens gets a gain and an offset per plane that meet
// half-way: luma scaled about black (an exposure), each chroma plane scaled about
// grey and moved (a white balance, which in YUV scales and moves chroma unevenly over
// the colours). Applied through a table per lens and plane as the stitch samples.
#include <cstdint>
#include <vector>

#include "calib/photo_stitcher.h"
#include "calib/yuv_planes.h"

namespace kv {

// Per lens and plane (Y, U, V): a value v becomes gain x v + offset (levels).
struct LensMatch {
  double gain[2][3] = {{1.0, 1.0, 1.0}, {1.0, 1.0, 1.0}};
  double offset[2][3] = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
  int samples = 0;  // the pairs the estimate rests on (0: none, the identity)

  bool IsIdentity() const;
  // Whether two matches differ by more than a table could show.
  bool Differs(const LensMatch& other) const;
};

// Luma of black in a picture: 16 for limited-range video, 0 for full range (JPEG).
constexpr int kBlackLimited = 16;
constexpr int kBlackFull = 0;

// The match of one I420 picture of the overlap's source size from its pairs (a
// stitcher's). Pairs where either lens is clipped (near black or white) count for
// nothing, and the medians of the rest ignore the few where the lenses see different
// things (the camera's body, a near object): luma by the median of the ratios, each
// chroma plane by a line through the pairs (the median of slopes between pairs of
// pairs, then the median offset). Differences smaller than anyone sees (1.5 % of
// luma, 3 % or 1.5 levels of chroma) give the identity, so that lenses that agree are
// left exactly as they are.
LensMatch EstimateLensMatch(const LensOverlap& overlap, const YuvPlanes& source, int black);

// Channel by channel, between two matches: a + (b - a) x t.
LensMatch BlendLensMatch(const LensMatch& a, const LensMatch& b, double t);

// The tables a run maps each lens's samples through, per plane.
struct LensTables {
  std::uint8_t plane[2][3][256];
};
void BuildLensTables(const LensMatch& match, LensTables* tables);

}  // namespace kv
