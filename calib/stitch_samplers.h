#pragma once
// The stitcher's fixed-point samplers, shared by its plain and vector loops (inside
// calib only).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "calib/photo_stitcher.h"

namespace kv::stitch {

// The bilinear sample of a map entry. The weights of each axis sum to 255, so the
// products are divided by 255 x 255 (not shifted by 16 bits, which would darken every
// pixel).
inline std::uint8_t BilinearSample(const std::uint8_t* plane, std::ptrdiff_t stride, const StitchMapEntry& e) {
  const std::uint8_t* p = plane + e.y * stride + e.x;
  const unsigned top = p[0] * e.weightX + p[1] * e.weightX1;
  const unsigned bottom = p[stride] * e.weightX + p[stride + 1] * e.weightX1;
  return static_cast<std::uint8_t>((top * e.weightY + bottom * e.weightY1 + 32512u) / 65025u);
}

// Catmull-Rom taps for a position t = w / 255 past a pixel, in 1/128ths, each set
// summing to exactly 128; indexed by the weight w of the next pixel.
struct CubicTaps {
  std::int16_t w[256][4];
};

// The shared table of taps (built at first use).
const CubicTaps& CubicTapTable();

// The half of the source one lens's circle lives in.
struct LensBounds {
  int x0, x1, y0, y1;  // inclusive
};

// Each lens's half of the stitcher's source.
void LensBoundsOf(const Stitcher& s, LensBounds bounds[2]);

// The bicubic sample of a map entry from the 4 x 4 pixels around its position, the
// outer ones clamped to the lens's half so that the other circle never bleeds in.
inline std::uint8_t BicubicSample(const std::uint8_t* plane, std::ptrdiff_t stride, const StitchMapEntry& e,
                                  const LensBounds& b, const CubicTaps& taps) {
  const std::int16_t* wx = taps.w[e.weightX1];
  const std::int16_t* wy = taps.w[e.weightY1];
  int sum = 0;
  if (e.x - 1 >= b.x0 && e.x + 2 <= b.x1 && e.y - 1 >= b.y0 && e.y + 2 <= b.y1) {
    const std::uint8_t* p = plane + (e.y - 1) * stride + (e.x - 1);
    for (int r = 0; r < 4; ++r, p += stride)
      sum += wy[r] * (wx[0] * p[0] + wx[1] * p[1] + wx[2] * p[2] + wx[3] * p[3]);
  } else {
    int xs[4];
    for (int k = 0; k < 4; ++k) xs[k] = std::clamp(e.x - 1 + k, b.x0, b.x1);
    for (int r = 0; r < 4; ++r) {
      const std::uint8_t* p = plane + std::clamp(e.y - 1 + r, b.y0, b.y1) * stride;
      sum += wy[r] * (wx[0] * p[xs[0]] + wx[1] * p[xs[1]] + wx[2] * p[xs[2]] + wx[3] * p[xs[3]]);
    }
  }
  return static_cast<std::uint8_t>(std::clamp((sum + 8192) >> 14, 0, 255));
}

// The chroma planes of a source.
struct ChromaSource {
  const std::uint8_t* u;
  const std::uint8_t* v;
  std::ptrdiff_t strideU, strideV;
  int maxX, maxY;  // last chroma column and row
};

// The chroma pair at half the luma position, bilinear with weights summing to 255.
inline void ChromaSample(const ChromaSource& c, const StitchMapEntry& e, int* u, int* v) {
  const int cx = e.x >> 1, cy = e.y >> 1;
  const unsigned wx1 = (static_cast<unsigned>(e.x & 1) * 255 + e.weightX1) >> 1, wx0 = 255 - wx1;
  const unsigned wy1 = (static_cast<unsigned>(e.y & 1) * 255 + e.weightY1) >> 1, wy0 = 255 - wy1;
  const int cx1 = std::min(cx + 1, c.maxX), cy1 = std::min(cy + 1, c.maxY);
  const std::uint8_t* u0 = c.u + cy * c.strideU;
  const std::uint8_t* u1 = c.u + cy1 * c.strideU;
  const std::uint8_t* v0 = c.v + cy * c.strideV;
  const std::uint8_t* v1 = c.v + cy1 * c.strideV;
  const unsigned ut = u0[cx] * wx0 + u0[cx1] * wx1, ub = u1[cx] * wx0 + u1[cx1] * wx1;
  const unsigned vt = v0[cx] * wx0 + v0[cx1] * wx1, vb = v1[cx] * wx0 + v1[cx1] * wx1;
  *u = static_cast<int>((ut * wy0 + ub * wy1 + 32512u) / 65025u);
  *v = static_cast<int>((vt * wy0 + vb * wy1 + 32512u) / 65025u);
}

// Luma of out[0..n) from the entries a[0..n).
inline void LumaRun(const std::uint8_t* plane, std::ptrdiff_t stride, const StitchMapEntry* a, std::uint8_t* out,
                    int n) {
  for (int k = 0; k < n; ++k) out[k] = BilinearSample(plane, stride, a[k]);
}

// Chroma of u[0..n), v[0..n) from the entries a[0], a[2], ..., a[2n - 2].
inline void ChromaRun(const ChromaSource& c, const StitchMapEntry* a, std::uint8_t* u, std::uint8_t* v, int n) {
  for (int k = 0; k < n; ++k) {
    int su, sv;
    ChromaSample(c, a[2 * k], &su, &sv);
    u[k] = static_cast<std::uint8_t>(su);
    v[k] = static_cast<std::uint8_t>(sv);
  }
}

// Eight neighbouring samples of one plane, as a stitch plan stores them: the
// positions lie in a window of 16 columns and up to five rows from a corner, so that
// a vector loop reads them with a few row loads and byte shuffles. Positions spread
// wider are kept in the plan's far list instead.
constexpr int kGroupSize = 8;
constexpr int kMaxGroupRows = 4;  // largest row offset + 1
struct SampleGroup {
  std::int16_t x, y;       // the window's corner
  std::uint8_t rows;       // 1 + the largest row offset; 0: the positions are in the far list
  std::uint8_t unused[3];
  std::uint8_t at[8];      // per sample: column offset (0..14) | row offset << 4; or, for a far
                           // group, the index of its first far position (32 bits)
  std::uint8_t wx[8];      // weight of column x + 1 (column x takes 255 minus it)
  std::uint8_t wy[8];      // weight of row y + 1
};
static_assert(sizeof(SampleGroup) == 32, "32-byte groups");

struct FarPosition {
  std::int16_t x, y;
};

inline std::uint32_t FarIndex(const SampleGroup& g) {
  std::uint32_t index;
  std::memcpy(&index, g.at, sizeof index);
  return index;
}

// Sample q's position.
inline void GroupPosition(const SampleGroup& g, const FarPosition* far, int q, int* x, int* y) {
  if (g.rows == 0) {
    const FarPosition& p = far[FarIndex(g) + static_cast<std::uint32_t>(q)];
    *x = p.x;
    *y = p.y;
  } else {
    *x = g.x + (g.at[q] & 15);
    *y = g.y + (g.at[q] >> 4);
  }
}

// The bilinear sample q of a group, as BilinearSample computes it. A neighbour whose
// weight is 0 is not read (a chroma sample in the last column or row has its
// neighbour's weight set to 0 rather than the neighbour clamped, with the same sum).
inline std::uint8_t GroupSample(const std::uint8_t* plane, std::ptrdiff_t stride, const SampleGroup& g,
                                const FarPosition* far, int q) {
  int x, y;
  GroupPosition(g, far, q, &x, &y);
  const std::uint8_t* p = plane + y * stride + x;
  const unsigned wx1 = g.wx[q], wx0 = 255 - wx1, wy1 = g.wy[q], wy0 = 255 - wy1;
  const unsigned top = p[0] * wx0 + (wx1 ? p[1] * wx1 : 0u);
  const unsigned bottom = wy1 ? p[stride] * wx0 + (wx1 ? p[stride + 1] * wx1 : 0u) : 0u;
  return static_cast<std::uint8_t>((top * wy0 + bottom * wy1 + 32512u) / 65025u);
}

// Samples out[0..n) from the groups g[0..(n + 7) / 8).
inline void GroupRun(const std::uint8_t* plane, std::ptrdiff_t stride, const SampleGroup* g, const FarPosition* far,
                     std::uint8_t* out, int n) {
  for (int k = 0; k < n; ++k) out[k] = GroupSample(plane, stride, g[k / kGroupSize], far, k % kGroupSize);
}

// Maps out[0..n) through a lens's table of one plane.
inline void MapThrough(const std::uint8_t* table, std::uint8_t* out, int n) {
  for (int k = 0; k < n; ++k) out[k] = table[out[k]];
}

// Whether runs may use the vector loops (SetStitchVectorLoops).
bool VectorLoopsOn();

// The same with the processor's 256-bit vector instructions (AVX2), with identical
// results; only call when Avx2Available(). plane bytes: the plane's size from its
// first row to the end of its last (stride x (rows - 1) + width), so that no read
// passes it.
bool Avx2Available();
void LumaRunAvx2(const std::uint8_t* plane, std::ptrdiff_t stride, std::size_t planeBytes, const StitchMapEntry* a,
                 std::uint8_t* out, int n);
void ChromaRunAvx2(const ChromaSource& c, std::size_t planeBytesU, std::size_t planeBytesV, const StitchMapEntry* a,
                   std::uint8_t* u, std::uint8_t* v, int n);
void GroupRunAvx2(const std::uint8_t* plane, std::ptrdiff_t stride, std::size_t planeBytes, const SampleGroup* g,
                  const FarPosition* far, std::uint8_t* out, int n);
// Two planes of the same size (the chroma planes) through the same groups.
struct GroupPlane {
  const std::uint8_t* plane;
  std::ptrdiff_t stride;
  std::size_t bytes;
};
void GroupPairRunAvx2(const GroupPlane& a, const GroupPlane& b, const SampleGroup* g, const FarPosition* far,
                      std::uint8_t* outA, std::uint8_t* outB, int n);

}  // namespace kv::stitch
